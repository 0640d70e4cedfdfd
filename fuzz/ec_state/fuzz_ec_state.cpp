// Fuzzes CryptoEcImportState on arbitrary bytes (a copy of exactly the
// input's length, so any read beyond it is caught), with the key object at
// a shifting address. Whatever imports must answer the output slots
// consistently and export a blob that imports again and exports the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ec/zq_ec_slots.h"
#include "zq_module_state.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

uint32_t Le(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }

// The export type that writes the parts a key holds.
uint32_t TypeFor(bool pub, bool priv) {
    // Holding neither part also gives PRIVATE, so the caller must know that the key holds at least
    // one.
    return pub && priv ? ZQ_KEY_EXPORT_FULL : pub ? ZQ_KEY_EXPORT_PUBLIC : ZQ_KEY_EXPORT_PRIVATE;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (zq::module::CoreInitialize() != ZQ_S_OK) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 12) return 0;
    const uint32_t length = static_cast<uint32_t>(size);
    std::vector<uint8_t> blob(data, data + size);
    // An empty input goes in as a null pointer with length zero, so that pairing is tested too.
    const uint8_t* p = blob.empty() ? nullptr : blob.data();

    // With 8-byte pointers the object takes 16 bytes. At the largest shift, 7, it covers bytes 7
    // to 22 and leaves 17 guard bytes behind it.
    alignas(8) uint8_t storage[40];
    std::memset(storage, 0xCC, sizeof storage);
    uint8_t* buffer = storage + (size % 8);
    uint32_t objectSize = 0;
    ZqEcKey* key = nullptr;
    // A null buffer asks for the object size only. Nothing is written to storage yet, so the 0xCC
    // fill stays whole for the guard check below.
    const ZQ_RESULT probe = CryptoEcImportState(p, length, nullptr, &objectSize, &key);
    if (probe != ZQ_E_BUFFER_TOO_SMALL) {
        Check(probe == ZQ_E_INVALID_ARG);
        return 0;
    }
    Check(objectSize == sizeof(void*) + 8);
    uint32_t used = objectSize;
    const ZQ_RESULT r = CryptoEcImportState(p, length, buffer, &used, &key);
    Check(used == objectSize);
    // The bytes before and after the object must still hold the fill, whether the import succeeded
    // or failed.
    for (size_t i = 0; i < sizeof storage; ++i)
        if (storage + i < buffer || storage + i >= buffer + objectSize) Check(storage[i] == 0xCC);
    if (r != ZQ_S_OK) {
        Check(r == ZQ_E_INVALID_ARG || r == ZQ_E_UNEXPECTED);
        // A failed import must leave the pointer in the object's second half null, so no
        // half-built key stays behind. memcpy is used because buffer + 8 is often misaligned.
        void* pointer;
        std::memcpy(&pointer, buffer + 8, sizeof pointer);
        Check(pointer == nullptr);
        return 0;
    }
    Check(key == reinterpret_cast<ZqEcKey*>(buffer));
    // Little-endian words at bytes 44 and 52 say which parts the blob carries. Reading them relies
    // on the import having accepted the blob.
    const bool hasPub = Le(data + 44) != 0, hasPriv = Le(data + 52) != 0;

    uint8_t out[128];
    uint32_t n = sizeof out;
    const ZQ_RESULT pub = CryptoEcGetPublicKey(key, out, &n);
    Check(hasPub ? pub == ZQ_S_OK : pub == ZQ_E_CRYPTO_FAILED);
    std::vector<uint8_t> point(out, out + (pub == ZQ_S_OK ? n : 0));
    // n is both capacity in and length out, so it must be set back after the public key call.
    n = sizeof out;
    const ZQ_RESULT priv = CryptoEcGetPrivateKey(key, out, &n);
    Check(hasPriv ? priv == ZQ_S_OK : priv == ZQ_E_CRYPTO_FAILED);
    if (hasPub && hasPriv) {
        uint8_t secret[64];
        n = sizeof secret;
        const ZQ_RESULT d = CryptoEcDeriveSecret(key, point.data(), static_cast<uint32_t>(point.size()), secret, &n);
        Check(d == ZQ_S_OK || d == ZQ_E_INVALID_ARG);  // the point times the scalar may be infinity
    }

    const uint32_t type = TypeFor(hasPub, hasPriv);
    uint32_t exported = 0;
    // The first call only reports the length, which sizes the vector for the second.
    Check(CryptoEcExportState(key, type, nullptr, &exported) == ZQ_E_BUFFER_TOO_SMALL);
    std::vector<uint8_t> again(exported);
    Check(CryptoEcExportState(key, type, again.data(), &exported) == ZQ_S_OK);
    alignas(8) uint8_t second[24];
    uint32_t secondSize = sizeof second;
    ZqEcKey* reloaded = nullptr;
    Check(CryptoEcImportState(again.data(), exported, second + 1, &secondSize, &reloaded) == ZQ_S_OK);
    std::vector<uint8_t> third(exported);
    uint32_t thirdLength = exported;
    Check(CryptoEcExportState(reloaded, type, third.data(), &thirdLength) == ZQ_S_OK);
    // Comparing the two exports, not the export with the input, allows an accepted blob to differ
    // from the form the exporter writes.
    Check(thirdLength == exported && third == again);
    Check(CryptoEcKeyDestroy(reloaded) == ZQ_S_OK);
    Check(CryptoEcKeyDestroy(key) == ZQ_S_OK);
    return 0;
}
