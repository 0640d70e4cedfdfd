// The fixed description of each AES cipher class (algorithm, mode, key and
// data limits) and the operation selector of Process. The traits objects are
// constants; a cipher object reports its own through GetTraits.
#pragma once

#include <cstdint>

#include "zqmod.h"

namespace zq {
namespace symmetric {

namespace operation {
enum Type : uint32_t { Encrypt = 1, Decrypt = 2 };
}  // namespace operation

struct CipherTraits {
    uint32_t algorithm;
    uint32_t mode;
    uint32_t keyBits;          // bits of each AES key (XTS has two)
    uint32_t keySize;          // bytes of key material in all
    uint32_t maxIvSize;
    uint32_t minIvSize;
    uint32_t dataGranularity;  // the data length is a multiple of it
    uint32_t minDataSize;
    uint32_t maxDataSize;      // 0: no limit
};
static_assert(sizeof(CipherTraits) == 36, "nine u32 fields");

constexpr uint32_t kAlgorithmAes = ZQ_CIPHER_AES;
constexpr uint32_t kModeEcb = ZQ_CIPHER_MODE_ECB;
constexpr uint32_t kModeCbc = ZQ_CIPHER_MODE_CBC;
constexpr uint32_t kModeCfb128 = ZQ_CIPHER_MODE_CFB128;
constexpr uint32_t kModeXts = ZQ_CIPHER_MODE_XTS;
constexpr uint32_t kModeCfb8 = ZQ_CIPHER_MODE_CFB8;

// Key pieces for the strength rule: one per AES key.
constexpr uint32_t KeyPieces(const CipherTraits& t) { return t.keySize / (t.keyBits / 8); }

namespace aes {

extern const CipherTraits Ecb128CipherTraits;
extern const CipherTraits Ecb256CipherTraits;
extern const CipherTraits Cbc128CipherTraits;
extern const CipherTraits Cbc256CipherTraits;
extern const CipherTraits Cfb128_128CipherTraits;
extern const CipherTraits Cfb128_256CipherTraits;
extern const CipherTraits Xts128CipherTraits;
extern const CipherTraits Xts256CipherTraits;
extern const CipherTraits Cfb8_128CipherTraits;
extern const CipherTraits Cfb8_256CipherTraits;

}  // namespace aes
}  // namespace symmetric
}  // namespace zq
