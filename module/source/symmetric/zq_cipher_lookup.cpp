// The ten AES cipher classes, their traits and the factory that builds them
// in caller memory. The object sizes are fixed by the context sizes that
// depend on them, on both word sizes.
#include "zq_cipher_lookup.h"

#include <cstring>
#include <new>

#include "zq_aes_ciphers.h"
#include "zq_cipher_classes.h"
#include "zq_layout.h"

namespace zq {
namespace symmetric {
namespace aes {

namespace {

constexpr uint32_t kBlock = 16;             // the AES block: IV, tweak and ECB/CBC granularity
constexpr uint32_t kNoIv = 0;
constexpr uint32_t kMinXtsTweak = 1;        // shorter tweaks are zero-padded on the right
constexpr uint32_t kAnyLength = 1;          // CFB and XTS take any number of bytes
constexpr uint32_t kNoLimit = 0;
constexpr uint32_t kXtsMaxData = 1u << 24;  // one data unit: 2^20 blocks (IEEE 1619)

// ECB and CBC: whole blocks. CFB: any length, a full IV. XTS: two keys, at
// least one block, a tweak of 1 to 16 bytes.
constexpr CipherTraits BlockMode(uint32_t mode, uint32_t bits, uint32_t iv) {
    return {kAlgorithmAes, mode, bits, bits / 8, iv, iv, kBlock, kBlock, kNoLimit};
}
constexpr CipherTraits CfbMode(uint32_t mode, uint32_t bits) {
    return {kAlgorithmAes, mode, bits, bits / 8, kBlock, kBlock, kAnyLength, kAnyLength, kNoLimit};
}
constexpr CipherTraits XtsMode(uint32_t bits) {
    return {kAlgorithmAes, kModeXts, bits, 2 * (bits / 8), kBlock, kMinXtsTweak, kAnyLength, kBlock, kXtsMaxData};
}

}  // namespace

const CipherTraits Ecb128CipherTraits = BlockMode(kModeEcb, 128, kNoIv);
const CipherTraits Ecb256CipherTraits = BlockMode(kModeEcb, 256, kNoIv);
const CipherTraits Cbc128CipherTraits = BlockMode(kModeCbc, 128, kBlock);
const CipherTraits Cbc256CipherTraits = BlockMode(kModeCbc, 256, kBlock);
const CipherTraits Cfb128_128CipherTraits = CfbMode(kModeCfb128, 128);
const CipherTraits Cfb128_256CipherTraits = CfbMode(kModeCfb128, 256);
const CipherTraits Xts128CipherTraits = XtsMode(128);
const CipherTraits Xts256CipherTraits = XtsMode(256);
const CipherTraits Cfb8_128CipherTraits = CfbMode(kModeCfb8, 128);
const CipherTraits Cfb8_256CipherTraits = CfbMode(kModeCfb8, 256);

static_assert(sizeof(Ecb128Cipher) == layout::kEcbCbcObjectSize, "ECB object size");
static_assert(sizeof(Ecb256Cipher) == layout::kEcbCbcObjectSize, "ECB object size");
static_assert(sizeof(Cbc128Cipher) == layout::kEcbCbcObjectSize, "CBC object size");
static_assert(sizeof(Cbc256Cipher) == layout::kEcbCbcObjectSize, "CBC object size");
static_assert(sizeof(Cfb128_128Cipher) == layout::kCfbObjectSize, "CFB object size");
static_assert(sizeof(Cfb128_256Cipher) == layout::kCfbObjectSize, "CFB object size");
static_assert(sizeof(Cfb8_128Cipher) == layout::kCfbObjectSize, "CFB object size");
static_assert(sizeof(Cfb8_256Cipher) == layout::kCfbObjectSize, "CFB object size");
static_assert(sizeof(Xts128Cipher) == layout::kXtsObjectSize, "XTS object size");
static_assert(sizeof(Xts256Cipher) == layout::kXtsObjectSize, "XTS object size");

}  // namespace aes

namespace {

template <class C>
ZQ_RESULT Construct(void* memory, uint32_t size, ICipher** out) {
    if (memory == nullptr || size != sizeof(C) || out == nullptr) return ZQ_E_INVALID_ARG;
    ICipher* previous = *out;
    ICipher* made = new (memory) C();
    *out = made;
    if (previous != nullptr && previous != made) previous->~ICipher();
    return ZQ_S_OK;
}

template <class C, const CipherTraits& Traits>
constexpr CipherFactoryEntry Entry() {
    return CipherFactoryEntry{&Traits, static_cast<uint32_t>(sizeof(C)), &Construct<C>};
}

using namespace aes;
const CipherFactoryEntry kFactory[] = {
    Entry<Ecb128Cipher, Ecb128CipherTraits>(),         Entry<Ecb256Cipher, Ecb256CipherTraits>(),
    Entry<Cbc128Cipher, Cbc128CipherTraits>(),         Entry<Cbc256Cipher, Cbc256CipherTraits>(),
    Entry<Cfb128_128Cipher, Cfb128_128CipherTraits>(), Entry<Cfb128_256Cipher, Cfb128_256CipherTraits>(),
    Entry<Xts128Cipher, Xts128CipherTraits>(),         Entry<Xts256Cipher, Xts256CipherTraits>(),
    Entry<Cfb8_128Cipher, Cfb8_128CipherTraits>(),     Entry<Cfb8_256Cipher, Cfb8_256CipherTraits>(),
};

static_assert(layout::kXtsObjectSize == kCipherObjectMaxSize, "the longest object");

}  // namespace

const CipherFactoryEntry* ZQ_cipher_identify(const void* image, uint32_t objectSize) {
    const int index = aes::CipherClassOf(image, objectSize);
    return index < 0 ? nullptr : &kFactory[index];
}

const CipherFactoryEntry* ZQ_cipher_lookup(uint32_t algorithm, uint32_t mode, uint32_t keyBits) {
    for (const CipherFactoryEntry& e : kFactory)
        if (e.traits->algorithm == algorithm && e.traits->mode == mode && e.traits->keyBits == keyBits) return &e;
    return nullptr;
}

}  // namespace symmetric
}  // namespace zq
