// Fuzzes CryptoRsaBlobParse on arbitrary bytes (in a buffer of exactly the
// input's length). Whatever parses must point inside the blob, and building
// a blob from the parsed record must reproduce its header and components.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rsa/zq_asym_slots.h"
#include "zq_module_state.h"
#include "zq_ossl_services.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zq::ossl::InstallServices();
    if (zq::module::CoreInitialize() != ZQ_S_OK) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    std::vector<uint8_t> blob(data, data + size);
    RsaKeyComponents c;
    const ZQ_RESULT r = CryptoRsaBlobParse(CryptoBuffer{blob.empty() ? nullptr : blob.data(),
                                                         static_cast<uint32_t>(size)}, &c);
    if (r != ZQ_S_OK) {
        if (r != ZQ_E_INVALID_ARG) std::abort();
        return 0;
    }
    const RsaKeyComponent* pairs[8] = {&c.publicExponent, &c.privateExponent, &c.modulus,   &c.prime1,
                                       &c.prime2,         &c.exponent1,       &c.exponent2, &c.coefficient};
    uint64_t total = 56;
    for (const RsaKeyComponent* p : pairs) {
        const uint8_t* d = p->data;
        const uint32_t n = p->length;
        if ((d == nullptr) != (n == 0)) std::abort();
        if (n != 0 && (d < blob.data() + 56 || d + n > blob.data() + size)) std::abort();
        total += n;
    }
    uint32_t need = 0;
    if (CryptoRsaBlobBuild(&c, CryptoBuffer{nullptr, 0}, &need) != ZQ_E_BUFFER_TOO_SMALL || need != total)
        std::abort();
    std::vector<uint8_t> again(need);
    if (CryptoRsaBlobBuild(&c, CryptoBuffer{again.data(), need}, nullptr) != ZQ_S_OK) std::abort();
    // Header words other than payloadSize, and the component bytes, agree.
    if (std::memcmp(again.data(), blob.data(), 12) != 0 || std::memcmp(again.data() + 16, blob.data() + 16, 40) != 0)
        std::abort();
    if (std::memcmp(again.data() + 56, blob.data() + 56, need - 56) != 0) std::abort();
    return 0;
}
