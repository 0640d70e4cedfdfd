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

//                                       alg mode bits key maxIv minIv gran minData maxData
const CipherTraits Ecb128CipherTraits = {2, 1, 128, 16, 0, 0, 16, 16, 0};
const CipherTraits Ecb256CipherTraits = {2, 1, 256, 32, 0, 0, 16, 16, 0};
const CipherTraits Cbc128CipherTraits = {2, 2, 128, 16, 16, 16, 16, 16, 0};
const CipherTraits Cbc256CipherTraits = {2, 2, 256, 32, 16, 16, 16, 16, 0};
const CipherTraits Cfb128_128CipherTraits = {2, 3, 128, 16, 16, 16, 1, 1, 0};
const CipherTraits Cfb128_256CipherTraits = {2, 3, 256, 32, 16, 16, 1, 1, 0};
const CipherTraits Xts128CipherTraits = {2, 6, 128, 32, 16, 1, 1, 16, 16777216};
const CipherTraits Xts256CipherTraits = {2, 6, 256, 64, 16, 1, 1, 16, 16777216};
const CipherTraits Cfb8_128CipherTraits = {2, 18, 128, 16, 16, 16, 1, 1, 0};
const CipherTraits Cfb8_256CipherTraits = {2, 18, 256, 32, 16, 16, 1, 1, 0};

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
