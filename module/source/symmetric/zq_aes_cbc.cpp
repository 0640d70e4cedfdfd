// AES in CBC mode (NIST SP 800-38A, 6.2), chained from the call's IV over the
// whole length; the caller's IV is never written.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <cstring>

#include <openssl/modes.h>

#include "zq_aes_block.h"
#include "zq_aes_ciphers.h"
#include "zq_aes_kernels.h"
#include "zq_ct_compare.h"
#include "zq_wipe.h"

namespace zq {
namespace symmetric {
namespace aes {

ZQ_RESULT CbcCipherBase::SetKeyImpl(ConstSpan key) { return ZQ_aes_set_key(key.data, key.size, &enc_, &dec_); }

ZQ_RESULT CbcCipherBase::GetKeyImpl(MutableSpan out) const { return RecoverKey(enc_, out); }

void CbcCipherBase::ClearKeyImpl() {
    ZQ_wipe(&enc_, sizeof enc_);
    ZQ_wipe(&dec_, sizeof dec_);
}

void CbcCipherBase::ProcessImpl(operation::Type op, ConstSpan in, ConstSpan iv, MutableSpan out) const {
    unsigned char block[16];
    std::memcpy(block, iv.data, 16);
    if (UseAesNi()) {
        if (op == operation::Encrypt)
            kernels::CbcEncrypt(in.data, out.data, in.size, &enc_, block);
        else
            kernels::CbcDecrypt(in.data, out.data, in.size, &dec_, block);
        return;
    }
    if (op == operation::Encrypt)
        CRYPTO_cbc128_encrypt(in.data, out.data, in.size, &enc_, block, reinterpret_cast<block128_f>(AES_encrypt));
    else
        CRYPTO_cbc128_decrypt(in.data, out.data, in.size, &dec_, block, reinterpret_cast<block128_f>(AES_decrypt));
}

bool CbcCipherBase::IsEqualImpl(const ICipher& other) const {
    const auto& o = static_cast<const CbcCipherBase&>(other);
    if (HasKey() != o.HasKey()) return false;
    if (!HasKey()) return true;
    return (ZQ_ct_equal(&enc_, &o.enc_, sizeof enc_) & ZQ_ct_equal(&dec_, &o.dec_, sizeof dec_)) != 0;
}

}  // namespace aes
}  // namespace symmetric
}  // namespace zq
