// Fuzzes CryptoAsymImportState on arbitrary bytes (in a buffer of exactly
// the input's length, the context at an odd address). Whatever imports is
// used through every slot, exported, re-imported and destroyed.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "rsa/zq_asym_slots.h"
#include "rsa_fuzz_common.h"
#include "zq_module_state.h"
#include "zq_ossl_services.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zq::ossl::InstallServices();
    if (zq::module::CoreInitialize() != ZQ_S_OK || CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1) != ZQ_S_OK)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    std::vector<uint8_t> blob(data, data + size);
    const uint8_t* p = blob.empty() ? nullptr : blob.data();
    const uint32_t length = static_cast<uint32_t>(size);
    uint32_t need = 0;
    ZqAsymContext* ctx = nullptr;
    const ZQ_RESULT probe = CryptoAsymImportState(p, length, nullptr, &need, &ctx);
    if (probe != ZQ_E_BUFFER_TOO_SMALL) {
        if (probe == ZQ_S_OK) std::abort();
        return 0;
    }
    std::vector<uint8_t> buffer(need + 1, 0x55);
    uint32_t used = need;
    if (CryptoAsymImportState(p, length, buffer.data() + 1, &used, &ctx) != ZQ_S_OK) return 0;
    ExerciseContext(ctx, buffer.data() + 1, need);
    return 0;
}
