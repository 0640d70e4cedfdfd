#include "rsa_fuzz_common.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rsa/zq_asym_slots.h"

namespace {

std::vector<uint8_t> ExportState(ZqAsymContext* ctx, uint32_t type) {
    uint32_t size = 0;
    if (CryptoAsymExportState(ctx, type, nullptr, &size) != ZQ_E_BUFFER_TOO_SMALL) std::abort();
    std::vector<uint8_t> b(size);
    const ZQ_RESULT r = CryptoAsymExportState(ctx, type, b.data(), &size);
    // A key with a modulus but neither exponent cannot be written.
    if (r == ZQ_E_INVALID_ARG) return {};
    if (r != ZQ_S_OK || size != b.size()) std::abort();
    return b;
}

}  // namespace

void ExerciseContext(ZqAsymContext* ctx, void* buffer, uint32_t size) {
    uint32_t bits = 0;
    if (CryptoAsymGetInfo(ctx, 0, ZQ_ASYM_INFO_KEY_BITS, &bits) != ZQ_S_OK) {
        // Only a modulus of value zero (or above the cap) has no answer.
        uint32_t v;
        const ZQ_RESULT r = CryptoAsymGetInfo(ctx, 0, ZQ_ASYM_INFO_KIND3, &v);
        if (r != ZQ_E_UNEXPECTED) std::abort();
    }
    uint8_t in[130] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (uint32_t padding : {ZQ_RSA_PAD_NONE, ZQ_RSA_PAD_PKCS1, ZQ_RSA_PAD_OAEP}) {
        uint32_t rl = 0, ol = 0;
        ZQ_RESULT r = CryptoAsymEncrypt(ctx, padding, in, 100, nullptr, &rl, nullptr, &ol);
        if (r == ZQ_E_BUFFER_TOO_SMALL) {
            // 100 bytes in blocks of at least one byte, at most 64 bytes each out.
            if (rl > 100 * 64 || ol > 100 * 64) std::abort();
            std::vector<uint8_t> random(rl + 1, 0x3C), out(ol);
            const uint32_t cap = ol;
            r = CryptoAsymEncrypt(ctx, padding, in, 100, random.data(), &rl, out.data(), &ol);
            if (ol != cap) std::abort();
        }
        std::vector<uint8_t> out(256);
        uint32_t dl = static_cast<uint32_t>(out.size());
        CryptoAsymDecrypt(ctx, padding, in, sizeof in, out.data(), &dl);
    }
    // Export, import the export: the same key comes out again.
    for (uint32_t type = ZQ_KEY_EXPORT_PUBLIC; type <= ZQ_KEY_EXPORT_FULL; ++type) {
        uint32_t need = 0;
        const ZQ_RESULT k = CryptoAsymExportKey(ctx, type, nullptr, &need);
        if (k != ZQ_E_BUFFER_TOO_SMALL) std::abort();
        const std::vector<uint8_t> state = ExportState(ctx, type);
        if (state.empty()) continue;
        std::vector<uint8_t> other(size + 1);
        uint32_t used = size;
        ZqAsymContext* copy = nullptr;
        if (CryptoAsymImportState(state.data(), static_cast<uint32_t>(state.size()), other.data() + 1, &used,
                                  &copy) == ZQ_S_OK) {
            // Empty: the export held the modulus alone (a private export of a
            // public key), which loads but cannot be written again.
            // Descriptor word 2 (bytes 24 to 27) carries the context's nominal
            // bits as stored, while the body says at least the modulus length,
            // and the import takes the body's: only that word may change.
            std::vector<uint8_t> again = ExportState(copy, type);
            if (!again.empty()) {
                if (again.size() != state.size()) std::abort();
                std::copy(state.begin() + 24, state.begin() + 28, again.begin() + 24);
                if (again != state) std::abort();
            }
            if (CryptoAsymDestroy(copy) != ZQ_S_OK) std::abort();
        }
    }
    if (CryptoAsymDestroy(ctx) != ZQ_S_OK) std::abort();
    const uint8_t* b = static_cast<const uint8_t*>(buffer);
    for (uint32_t i = 0; i < size; ++i)
        if (b[i] != 0) std::abort();
}
