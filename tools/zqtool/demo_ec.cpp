// Demo step (order 760): two parties generate secp384r1 key pairs from one
// client-seeded generator, exchange compressed public points and derive the
// same ECDH secret; a key is saved as an EC state blob and loaded again.
#include <sys/random.h>

#include <cstring>

#include "zqtool.h"

namespace {

// Runs an ECDH exchange between two generated keys and then a save and load of one of them.
// DemoEcdh brackets the work with CryptoInitialize and CryptoUninitialize, Run makes the calls in
// order, and EcRoad owns the buffers and handles so that an early return from Run still destroys
// the keys and the generator. The generator has to exist before the keys, and both public points
// before either secret. The step succeeds when the two secrets match and the loaded key yields the
// first key's public point.
void Show(const char* call, ZQ_RESULT r) {
    std::printf("  %-44s -> %s (0x%08X)\n", call, ZqResultName(r), static_cast<unsigned>(r));
}

// Slots 0 and 1 of keys and key belong to the two parties, slot 2 to the key loaded from the blob.
// A null handle means there is nothing to destroy.
struct EcRoad {
    std::vector<uint64_t> rngBuffer;
    ZqRngContext* rng = nullptr;
    alignas(8) uint8_t params[8] = {};
    alignas(8) uint8_t keys[3][16] = {};
    ZqEcKey* key[3] = {nullptr, nullptr, nullptr};

    // The body runs before the members are destroyed, so the buffers still exist while the module
    // destroys the objects placed in them.
    ~EcRoad() {
        const CryptoExportTable& t = zqtool::Table();
        for (ZqEcKey*& k : key)
            if (k != nullptr) t.CryptoEcKeyDestroy(k);
        if (rng != nullptr) t.CryptoRngDestroy(rng);
    }
};

bool Run(EcRoad& road) {
    const CryptoExportTable& t = zqtool::Table();
    RngLimits l;
    ZQ_RESULT r = t.CryptoRngGetLimits(ZQ_RNG_HMAC_SHA2, 256, &l);
    if (ZQ_FAILED(r)) return zqtool::Check(r, "CryptoRngGetLimits");
    zqtool::Bytes entropy(l.minEntropy), nonce(l.minNonce);
    // A short read counts as failure, because a partly filled vector would leave zero bytes in the
    // seed.
    if (getrandom(entropy.data(), entropy.size(), 0) != static_cast<ssize_t>(entropy.size()) ||
        getrandom(nonce.data(), nonce.size(), 0) != static_cast<ssize_t>(nonce.size()))
        return false;
    uint32_t size = 0;
    t.CryptoRngCreate(ZQ_RNG_HMAC_SHA2, 256, entropy.data(), l.minEntropy, nonce.data(), l.minNonce, nullptr, 0,
                      nullptr, &size, &road.rng);
    // Rounds up to whole 64-bit words with some room to spare: size 100 gives 13 words, or 104
    // bytes, and size 96 gives 13 words as well. The word type also gives the buffer 8-byte
    // alignment.
    road.rngBuffer.assign(size / 8 + 1, 0);
    r = t.CryptoRngCreate(ZQ_RNG_HMAC_SHA2, 256, entropy.data(), l.minEntropy, nonce.data(), l.minNonce, nullptr, 0,
                          road.rngBuffer.data(), &size, &road.rng);
    // Cleared before the result is tested, so the entropy is wiped on failure too.
    std::fill(entropy.begin(), entropy.end(), 0);
    Show("CryptoRngCreate(HMAC_SHA2, 256)", r);
    if (ZQ_FAILED(r)) {
        // Keeps the destructor from destroying a context that was not created.
        road.rng = nullptr;
        return false;
    }
    size = sizeof road.params;
    ZqEcParams* params = nullptr;
    Show("CryptoEcParamsCreate(EC, secp384r1)",
         r = t.CryptoEcParamsCreate(ZQ_ALG_EC, ZQ_EC_CURVE_SECP384R1, road.params, &size, &params));
    if (ZQ_FAILED(r)) return false;
    size = 0;
    Show("CryptoEcGenerateKey(null)", t.CryptoEcGenerateKey(params, road.rng, nullptr, &size, &road.key[0]));
    std::printf("      key object size %u\n", size);
    for (int i = 0; i < 2; ++i) {
        // The length is passed by address and may be changed by the call, so it is set to the full
        // capacity again in each round.
        size = sizeof road.keys[i];
        Show(i == 0 ? "CryptoEcGenerateKey(alice)" : "CryptoEcGenerateKey(bob)",
             r = t.CryptoEcGenerateKey(params, road.rng, road.keys[i], &size, &road.key[i]));
        if (ZQ_FAILED(r)) {
            road.key[i] = nullptr;
            return false;
        }
    }
    Show("CryptoEcParamsDestroy()", t.CryptoEcParamsDestroy(params));

    uint8_t pub[2][64];
    // Each length goes in as the capacity, 64, and comes out as the number of bytes used, which
    // the later calls and the comparison rely on.
    uint32_t pubLength[2] = {sizeof pub[0], sizeof pub[1]};
    for (int i = 0; i < 2; ++i) {
        Show(i == 0 ? "CryptoEcGetPublicKey(alice)" : "CryptoEcGetPublicKey(bob)",
             r = t.CryptoEcGetPublicKey(road.key[i], pub[i], &pubLength[i]));
        if (ZQ_FAILED(r)) return false;
        std::printf("      %s\n", zqtool::Hex(pub[i], pubLength[i]).c_str());
    }
    uint8_t secret[2][64];
    uint32_t secretLength[2] = {sizeof secret[0], sizeof secret[1]};
    Show("CryptoEcDeriveSecret(alice, bob's point)",
         r = t.CryptoEcDeriveSecret(road.key[0], pub[1], pubLength[1], secret[0], &secretLength[0]));
    if (ZQ_FAILED(r)) return false;
    Show("CryptoEcDeriveSecret(bob, alice's point)",
         r = t.CryptoEcDeriveSecret(road.key[1], pub[0], pubLength[0], secret[1], &secretLength[1]));
    if (ZQ_FAILED(r)) return false;
    // A secp384r1 shared secret is one field element: 384 / 8 = 48 bytes. The comparison has to
    // come before the buffers are cleared.
    const bool same = std::memcmp(secret[0], secret[1], 48) == 0;
    std::printf("      both sides hold %s 48-byte secret\n", same ? "the same" : "DIFFERENT");
    std::memset(secret, 0, sizeof secret);

    uint32_t blobLength = 0;
    Show("CryptoEcExportState(alice, full, null)",
         t.CryptoEcExportState(road.key[0], ZQ_KEY_EXPORT_FULL, nullptr, &blobLength));
    zqtool::Bytes blob(blobLength);
    Show("CryptoEcExportState(alice, full, blob)",
         r = t.CryptoEcExportState(road.key[0], ZQ_KEY_EXPORT_FULL, blob.data(), &blobLength));
    if (ZQ_FAILED(r)) return false;
    std::printf("      EC state blob of %u bytes\n", blobLength);
    size = sizeof road.keys[2];
    Show("CryptoEcImportState(blob)",
         r = t.CryptoEcImportState(blob.data(), blobLength, road.keys[2], &size, &road.key[2]));
    // The blob holds a full key export, so it is cleared whether or not the import succeeded.
    std::fill(blob.begin(), blob.end(), 0);
    if (ZQ_FAILED(r)) {
        road.key[2] = nullptr;
        return false;
    }
    uint8_t again[64];
    uint32_t againLength = sizeof again;
    Show("CryptoEcGetPublicKey(loaded)", r = t.CryptoEcGetPublicKey(road.key[2], again, &againLength));
    // The order of the tests matters: after a failed call or with a different length, the bytes in
    // again are not compared.
    const bool loaded = ZQ_SUCCEEDED(r) && againLength == pubLength[0] && std::memcmp(again, pub[0], againLength) == 0;
    std::printf("      the loaded key %s alice's\n", loaded ? "is" : "IS NOT");
    // The loop variable is a reference so that the null reaches the array; otherwise the
    // destructor would destroy the same keys a second time. The generator is left to the
    // destructor.
    for (ZqEcKey*& k : road.key) {
        Show("CryptoEcKeyDestroy()", t.CryptoEcKeyDestroy(k));
        k = nullptr;
    }
    return same && loaded;
}

bool DemoEcdh() {
    const CryptoExportTable& t = zqtool::Table();
    ZQ_RESULT r;
    Show("CryptoInitialize()", r = t.CryptoInitialize());
    if (ZQ_FAILED(r)) return false;
    bool ok;
    {
        // The inner block ends the life of road before CryptoUninitialize, so its destructor still
        // works with an initialized module.
        EcRoad road;
        ok = Run(road);
    }
    Show("CryptoUninitialize()", t.CryptoUninitialize());
    return ok;
}

ZQTOOL_DEMO_STEP(760, "ECDH between two generated secp384r1 keys", DemoEcdh);

}  // namespace
