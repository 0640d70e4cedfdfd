// The internal pseudo-random generator. Its inputs are fixed by design: the
// square-root search needs numbers that are merely spread out, never secret,
// and a reproducible stream keeps that search the same in every process.
#include "zq_drbg_pseudo_rng.h"

#include <atomic>
#include <new>

#include "zq_platform.h"
#include "zq_rng_slots.h"
#include "zq_wipe.h"

namespace zq {
namespace {

// Outside test mode the first half is the entropy test's reference block
// and the second half what the mechanism receives, so the halves differ.
constexpr uint8_t kEntropy[64] = {
    0x5A, 0x51, 0x2D, 0x70, 0x73, 0x65, 0x75, 0x64, 0x6F, 0x2D, 0x72, 0x6E, 0x67, 0x2D, 0x68, 0x61,
    0x6C, 0x66, 0x2D, 0x31, 0x3A, 0x9E, 0x37, 0x79, 0xB9, 0x7F, 0x4A, 0x7C, 0x15, 0xF3, 0x9C, 0xC0,
    0x60, 0x5C, 0xED, 0xC8, 0x34, 0x10, 0x82, 0x27, 0x6B, 0xF3, 0xA2, 0x72, 0x39, 0x61, 0xD4, 0x2E,
    0x5A, 0x51, 0x2D, 0x68, 0x61, 0x6C, 0x66, 0x2D, 0x32, 0xC3, 0xA5, 0x3C, 0x96, 0x0F, 0x1E, 0x87,
};
static_assert(sizeof kEntropy == 64, "64 bytes of entropy input");

// Being constexpr, this runs inside the static_assert below: byte i is compared with byte 32 + i,
// and one differing pair is enough.
constexpr bool HalvesDiffer(const uint8_t* e) {
    for (int i = 0; i < 32; ++i)
        if (e[i] != e[32 + i]) return true;
    return false;
}
static_assert(HalvesDiffer(kEntropy), "the two halves of the entropy input differ");

// The text with its terminating zero: 49 bytes.
constexpr char kPersonalization[] = "zq::`anonymous-namespace'::DrbgPseudoRng::Create";
// The sizes passed to CryptoRngCreate are sizeof values, so the terminating zero is part of the
// input; dropping it would change the whole output stream.
static_assert(sizeof kPersonalization == 49, "49-byte personalisation string");

constexpr uint32_t kRngType = ZQ_RNG_HASH_SHA2;
constexpr uint32_t kRngBits = 256;

// Process-wide, shared by every thread: fetch_add hands out distinct values.
std::atomic<uint64_t> g_nonceCounter{0};

class DrbgPseudoRng {
public:
    static ZQ_RESULT Create(DrbgPseudoRng** out);
    static void Destroy(DrbgPseudoRng* object);
    int PseudoBytes(unsigned char* out, int length);

private:
    // Private, so objects come only from Create, which hands over ownership of both the buffer and
    // the handle.
    DrbgPseudoRng(uint8_t* buffer, uint32_t size, ZqRngContext* handle)
        : buffer_(buffer), size_(size), handle_(handle) {}
    uint8_t* buffer_;
    // Kept because Destroy must know how many bytes of buffer_ to wipe.
    uint32_t size_;
    ZqRngContext* handle_;
};

ZQ_RESULT DrbgPseudoRng::Create(DrbgPseudoRng** out) {
    if (out == nullptr) return ZQ_E_INVALID_ARG;
    // Adding 1 makes the first nonce 1. Relaxed order is enough, since only distinct values
    // matter, and a number is used up even if creation fails later.
    const uint64_t n = g_nonceCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    uint8_t nonce[16] = {};
    // Low byte first, with the upper eight bytes left zero: n = 258 gives 02 01 00 and so on.
    for (unsigned i = 0; i < 8; ++i) nonce[i] = static_cast<uint8_t>(n >> (8 * i));

    uint32_t size = 0;
    ZqRngContext* handle = nullptr;
    ZQ_RESULT r = CryptoRngCreate(kRngType, kRngBits, kEntropy, sizeof kEntropy, nonce, sizeof nonce,
                                  kPersonalization, sizeof kPersonalization, nullptr, &size, &handle);
    // With a null buffer this first call only asks for the size, so "buffer too small" is the one
    // expected answer. A success would leave nothing to allocate by and is turned into an error.
    if (r != ZQ_E_BUFFER_TOO_SMALL) return Succeeded(r) ? ZQ_E_UNEXPECTED : r;
    auto* buffer = static_cast<uint8_t*>(ZQ_platform_alloc(size));
    if (buffer == nullptr) return ZQ_E_OUT_OF_MEMORY;
    // The inputs must match those of the size query, nonce included; the counter is not advanced
    // again.
    r = CryptoRngCreate(kRngType, kRngBits, kEntropy, sizeof kEntropy, nonce, sizeof nonce, kPersonalization,
                        sizeof kPersonalization, buffer, &size, &handle);
    if (Failed(r)) {
        ZQ_wipe(buffer, size);
        ZQ_platform_free(buffer);
        return r;
    }
    // The object comes from the platform allocator, hence the placement new here and the explicit
    // destructor call in Destroy.
    void* memory = ZQ_platform_alloc(sizeof(DrbgPseudoRng));
    if (memory == nullptr) {
        CryptoRngDestroy(handle);
        ZQ_platform_free(buffer);
        return ZQ_E_OUT_OF_MEMORY;
    }
    *out = new (memory) DrbgPseudoRng(buffer, size, handle);
    return ZQ_S_OK;
}

// The order matters: the handle is destroyed while its buffer still exists, then the buffer is
// wiped and freed, and the object that holds both pointers goes last. Null is accepted.
void DrbgPseudoRng::Destroy(DrbgPseudoRng* object) {
    if (object == nullptr) return;
    if (object->handle_ != nullptr) {
        CryptoRngDestroy(object->handle_);  // uninstantiates and wipes the context
        object->handle_ = nullptr;
    }
    ZQ_wipe(object->buffer_, object->size_);
    ZQ_platform_free(object->buffer_);
    object->~DrbgPseudoRng();
    ZQ_platform_free(object);
}

int DrbgPseudoRng::PseudoBytes(unsigned char* out, int length) {
    // Must precede the cast, which would turn -1 into a request for 4294967295 bytes.
    if (length < 0) return -1;
    const ZQ_RESULT r = CryptoRngGenerate(handle_, nullptr, 0, static_cast<uint32_t>(length), out, nullptr);
    return Succeeded(r) ? 1 : -1;
}

DrbgPseudoRng* ObjectOf(RngInterface* rng) {
    return rng == nullptr ? nullptr : static_cast<DrbgPseudoRng*>(rng->context);
}

int RecordPseudoBytes(RngInterface* rng, unsigned char* out, int length) {
    DrbgPseudoRng* o = ObjectOf(rng);
    return o == nullptr ? -1 : o->PseudoBytes(out, length);
}

// Ignores the data, so the stream stays reproducible, yet reports 1 because ZQ_rng_draw gives up
// when Add returns zero or less.
int RecordAdd(RngInterface* rng, const void*, int, double) { return ObjectOf(rng) == nullptr ? -1 : 1; }

int RecordCleanup(RngInterface* rng) {
    DrbgPseudoRng* o = ObjectOf(rng);
    if (o == nullptr) return -1;
    DrbgPseudoRng::Destroy(o);
    // Clears context and the function pointers together, so the record must not be called through
    // again until it is refilled.
    ZQ_wipe(rng, sizeof *rng);
    return 1;
}

}  // namespace
}  // namespace zq

ZQ_RESULT ZQ_drbg_pseudo_rng_create(RngInterface* rng) {
    if (rng == nullptr) return ZQ_E_INVALID_ARG;
    zq::DrbgPseudoRng* object = nullptr;
    const ZQ_RESULT r = zq::DrbgPseudoRng::Create(&object);
    // On failure the caller's record is left untouched.
    if (zq::Failed(r)) return r;
    rng->context = object;
    rng->Seed = nullptr;
    // With Bytes null, a kZqRngStrong draw through ZQ_rng_draw fails instead of receiving
    // predictable output.
    rng->Bytes = nullptr;
    rng->Cleanup = zq::RecordCleanup;
    rng->Add = zq::RecordAdd;
    rng->PseudoBytes = zq::RecordPseudoBytes;
    rng->Status = nullptr;
    return ZQ_S_OK;
}

int ZQ_drbg_pseudo_rng_new(RngInterface* rng) { return zq::Succeeded(ZQ_drbg_pseudo_rng_create(rng)) ? 1 : -1; }

// Includes creations that failed after taking a number, but not calls with a null record, which
// return before Create.
uint64_t ZQ_drbg_pseudo_rng_count() { return zq::g_nonceCounter.load(std::memory_order_relaxed); }
