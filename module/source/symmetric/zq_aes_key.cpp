// AES key schedules for the cipher objects, the recovery of a key from its
// encryption schedule (the objects keep no copy of the raw key), and the key
// handling of the ECB and CBC objects, which hold both schedules of one key.
//
// The AES-NI schedule stores one round less than the cipher has. The raw key
// is the first words of the encryption schedule; how those words hold its
// bytes depends on the portable code the library was built with (the C
// reference loads them big-endian into host-order words, the x86 assembly
// keeps them as they came), so the portable order is read off a probe key.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <cstring>

#include "zq_aes_block.h"
#include "zq_aes_ciphers.h"
#include "zq_ct_compare.h"
#include "zq_ossl_aesni.h"
#include "zq_wipe.h"

namespace zq {
namespace symmetric {
namespace aes {

namespace {

// True when the portable schedule keeps the key's bytes in memory order.
bool PortableScheduleKeepsBytes() {
    static const unsigned char probe[16] = {1};
    AES_KEY s;
    AES_set_encrypt_key(probe, 128, &s);
    const bool raw = reinterpret_cast<const unsigned char*>(&s.rd_key[0])[0] == 1;
    ZQ_wipe(&s, sizeof s);
    return raw;
}

}  // namespace

ZQ_RESULT ZQ_aes_set_key(const uint8_t* key, uint32_t length, AES_KEY* enc, AES_KEY* dec) {
    if (key == nullptr) return ZQ_E_INVALID_ARG;
    if (length != 16 && length != 24 && length != 32) return ZQ_E_INVALID_ARG;
    const int bits = static_cast<int>(length * 8);
    const bool ni = UseAesNi();
    if ((ni ? aesni_set_encrypt_key(key, bits, enc) : AES_set_encrypt_key(key, bits, enc)) != 0)
        return ZQ_E_UNEXPECTED;
    if (dec != nullptr && (ni ? aesni_set_decrypt_key(key, bits, dec) : AES_set_decrypt_key(key, bits, dec)) != 0)
        return ZQ_E_UNEXPECTED;
    return ZQ_S_OK;
}

ZQ_RESULT RecoverKey(const AES_KEY& enc, MutableSpan out) {
    const bool ni = UseAesNi();
    const int rounds = enc.rounds + (ni ? 1 : 0);
    uint32_t length;
    switch (rounds) {
        case 10: length = 16; break;
        case 12: length = 24; break;
        case 14: length = 32; break;
        default: return ZQ_E_UNEXPECTED;
    }
    if (out.data == nullptr || out.size != length) return ZQ_E_INVALID_ARG;
    if (ni || PortableScheduleKeepsBytes()) {
        std::memcpy(out.data, enc.rd_key, length);
        return ZQ_S_OK;
    }
    for (uint32_t i = 0; i < length / 4; ++i) {
        const uint32_t w = enc.rd_key[i];
        out.data[4 * i] = static_cast<uint8_t>(w >> 24);
        out.data[4 * i + 1] = static_cast<uint8_t>(w >> 16);
        out.data[4 * i + 2] = static_cast<uint8_t>(w >> 8);
        out.data[4 * i + 3] = static_cast<uint8_t>(w);
    }
    return ZQ_S_OK;
}

ZQ_RESULT KeyPairCipherBase::SetKeyImpl(ConstSpan key) { return ZQ_aes_set_key(key.data, key.size, &enc_, &dec_); }

ZQ_RESULT KeyPairCipherBase::GetKeyImpl(MutableSpan out) const { return RecoverKey(enc_, out); }

void KeyPairCipherBase::ClearKeyImpl() {
    ZQ_wipe(&enc_, sizeof enc_);
    ZQ_wipe(&dec_, sizeof dec_);
}

bool KeyPairCipherBase::IsEqualImpl(const ICipher& other) const {
    const auto& o = static_cast<const KeyPairCipherBase&>(other);
    if (HasKey() != o.HasKey()) return false;
    if (!HasKey()) return true;
    return (ZQ_ct_equal(&enc_, &o.enc_, sizeof enc_) & ZQ_ct_equal(&dec_, &o.dec_, sizeof dec_)) != 0;
}

}  // namespace aes
}  // namespace symmetric
}  // namespace zq
