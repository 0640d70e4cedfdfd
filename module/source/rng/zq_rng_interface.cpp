// The RNG-context adapter's operations and the algorithm layer's draw rule.
// The adapter adds nothing of its own: what a draw costs the caller's
// generator (one generate call, the reseed counter advanced) is exactly what
// CryptoRngGenerate costs.
#include "zq_rng_interface.h"

#include <cstdint>
#include <ctime>

#include "zq_result.h"
#include "zq_rng_slots.h"
#include "zq_wipe.h"

namespace {

RngContextAdapter* AdapterOf(RngInterface* rng) {
    return rng == nullptr ? nullptr : static_cast<RngContextAdapter*>(rng->context);
}

int AdapterSeed(RngInterface*, const void*, int) { return -1; }

int AdapterBytes(RngInterface* rng, unsigned char* out, int length) {
    RngContextAdapter* a = AdapterOf(rng);
    if (a == nullptr || length < 0) return -1;
    // A zero length is refused by the generate slot and so fails here too.
    const ZQ_RESULT r = CryptoRngGenerate(a->handle, nullptr, 0, static_cast<uint32_t>(length), out, nullptr);
    return zq::Succeeded(r) ? 1 : -1;
}

int AdapterCleanup(RngInterface* rng) {
    RngContextAdapter* a = AdapterOf(rng);
    if (a == nullptr) return -1;
    // The record only; the handle stays the caller's.
    ZQ_wipe(&a->rng, sizeof a->rng);
    return 1;
}

int AdapterAdd(RngInterface* rng, const void*, int, double) { return AdapterOf(rng) == nullptr ? -1 : 1; }

int AdapterStatus(RngInterface* rng) { return AdapterOf(rng) == nullptr ? -1 : 1; }

}  // namespace

void RngContextAdapterSetUp(RngContextAdapter* adapter, ZqRngContext* handle) {
    adapter->handle = handle;
    adapter->rng.context = adapter;
    adapter->rng.Seed = AdapterSeed;
    adapter->rng.Bytes = AdapterBytes;
    adapter->rng.Cleanup = AdapterCleanup;
    adapter->rng.Add = AdapterAdd;
    adapter->rng.PseudoBytes = AdapterBytes;
    adapter->rng.Status = AdapterStatus;
}

int ZQ_rng_draw(RngInterface* rng, ZqRngDrawKind kind, unsigned char* out, int length) {
    if (rng == nullptr) return 0;
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    const int added = rng->Add != nullptr ? rng->Add(rng, &now, static_cast<int>(sizeof now), 0.0) : -1;
    if (added <= 0) return 0;
    RngBytesFn fill = kind == kZqRngStrong ? rng->Bytes : rng->PseudoBytes;
    const int drawn = fill != nullptr ? fill(rng, out, length) : -1;
    return drawn > 0 ? 1 : 0;
}
