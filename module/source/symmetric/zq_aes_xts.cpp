// AES in XTS mode (IEEE 1619-2007, NIST SP 800-38E): key 1 processes the
// data, key 2 encrypts the tweak; lengths that are not a multiple of 16 use
// ciphertext stealing. The tweak is the caller's 1 to 16 bytes padded with
// zeros, so a data-unit number is passed as its little-endian bytes.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <cstring>

#include <openssl/modes.h>

#include "zq_aes_block.h"
#include "zq_aes_ciphers.h"
#include "zq_aes_kernels.h"
#include "zq_ct_compare.h"
#include "zq_wipe.h"

// The library declares this context only by name; its members are the two
// keys and their block functions, in this order.
struct xts128_context {
    void* key1;
    void* key2;
    block128_f block1;
    block128_f block2;
};

namespace zq {
namespace symmetric {
namespace aes {

ZQ_RESULT XtsCipherBase::SetKeyImpl(ConstSpan key) {
    const uint32_t half = key.size / 2;
    const ZQ_RESULT r = ZQ_aes_set_key(key.data, half, &enc1_, &dec1_);
    if (Failed(r)) return r;
    return ZQ_aes_set_key(key.data + half, half, &enc2_, nullptr);
}

ZQ_RESULT XtsCipherBase::GetKeyImpl(MutableSpan out) const {
    if (out.data == nullptr) return ZQ_E_INVALID_ARG;
    const uint32_t half = out.size / 2;
    const ZQ_RESULT r = RecoverKey(enc1_, MutableSpan(out.data, half));
    if (Failed(r)) return r;
    return RecoverKey(enc2_, MutableSpan(out.data + half, out.size - half));
}

void XtsCipherBase::ClearKeyImpl() {
    ZQ_wipe(&enc1_, sizeof enc1_);
    ZQ_wipe(&dec1_, sizeof dec1_);
    ZQ_wipe(&enc2_, sizeof enc2_);
}

void XtsCipherBase::ProcessImpl(operation::Type op, ConstSpan in, ConstSpan iv, MutableSpan out) const {
    unsigned char tweak[16] = {};
    std::memcpy(tweak, iv.data, iv.size);
    const bool encrypt = op == operation::Encrypt;
    if (UseAesNi()) {
        if (encrypt)
            kernels::XtsEncrypt(in.data, out.data, in.size, &enc1_, &enc2_, tweak);
        else
            kernels::XtsDecrypt(in.data, out.data, in.size, &dec1_, &enc2_, tweak);
        return;
    }
    xts128_context ctx;
    ctx.key1 = const_cast<AES_KEY*>(encrypt ? &enc1_ : &dec1_);
    ctx.key2 = const_cast<AES_KEY*>(&enc2_);
    ctx.block1 = reinterpret_cast<block128_f>(encrypt ? AES_encrypt : AES_decrypt);
    ctx.block2 = reinterpret_cast<block128_f>(AES_encrypt);
    CRYPTO_xts128_encrypt(&ctx, tweak, in.data, out.data, in.size, encrypt ? 1 : 0);
}

bool XtsCipherBase::IsEqualImpl(const ICipher& other) const {
    const auto& o = static_cast<const XtsCipherBase&>(other);
    if (HasKey() != o.HasKey()) return false;
    if (!HasKey()) return true;
    return (ZQ_ct_equal(&enc1_, &o.enc1_, sizeof enc1_) & ZQ_ct_equal(&enc2_, &o.enc2_, sizeof enc2_)) != 0;
}

}  // namespace aes
}  // namespace symmetric
}  // namespace zq
