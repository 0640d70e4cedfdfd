// Fuzzes the cipher state blob slots: CryptoCipherGetStateInfo and
// CryptoCipherImportState on arbitrary bytes (in a buffer of exactly the
// input's length, so any read beyond it is caught). Whatever imports must
// work as a context and export to the same blob it came from.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "symmetric/zq_cipher_slots.h"
#include "symmetric/zq_cipher_state.h"
#include "zq_module_state.h"
#include "zq_state_blob.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (zq::module::CoreInitialize() != ZQ_S_OK) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const uint32_t length = static_cast<uint32_t>(size);
    std::vector<uint8_t> blob(data, data + size);
    const uint8_t* p = blob.empty() ? nullptr : blob.data();

    uint32_t alg = 0, mode = 0, bits = 0, payload = 0;
    const ZQ_RESULT info = CryptoCipherGetStateInfo(p, length, &alg, &mode, &bits, &payload);
    uint32_t payloadOnly = 0;
    if (CryptoCipherGetStateInfo(p, length, nullptr, nullptr, nullptr, &payloadOnly) != info) std::abort();
    if (info == ZQ_S_OK && (payloadOnly != payload || uint64_t{payload} + zq::blob::kFrameSize > size)) std::abort();

    // Size negotiation first, then a buffer of exactly the announced size.
    uint32_t need = 0;
    ZqCipherContext* ctx = nullptr;
    const ZQ_RESULT probe = CryptoCipherImportState(p, length, nullptr, &need, &ctx);
    if (probe != ZQ_E_BUFFER_TOO_SMALL) {
        if (probe == ZQ_S_OK || (info == ZQ_S_OK && probe == ZQ_E_INVALID_ARG && need != 0)) std::abort();
        return 0;
    }
    if (info != ZQ_S_OK || need == 0 || need > 1024) std::abort();
    std::vector<uint64_t> buffer(need / 8 + 1);
    uint32_t used = need;
    if (CryptoCipherImportState(p, length, buffer.data(), &used, &ctx) != ZQ_S_OK) return 0;
    if (used != need) std::abort();

    uint8_t in[64] = {}, out[64], iv[16] = {};
    uint32_t n = sizeof out;
    const ZQ_RESULT enc = CryptoCipherEncrypt(ctx, in, mode == ZQ_CIPHER_MODE_XTS ? 17 : 32, iv,
                                              mode == ZQ_CIPHER_MODE_ECB ? 0 : 16, out, &n);
    if (enc != ZQ_S_OK) std::abort();

    uint32_t exported = 0;
    if (CryptoCipherExportState(ctx, nullptr, &exported) != ZQ_E_BUFFER_TOO_SMALL) std::abort();
    std::vector<uint8_t> again(exported);
    if (CryptoCipherExportState(ctx, again.data(), &exported) != ZQ_S_OK) std::abort();
    if (exported > size || std::memcmp(again.data(), blob.data(), exported) != 0) std::abort();
    if (CryptoCipherDestroy(ctx) != ZQ_S_OK) std::abort();
    return 0;
}
