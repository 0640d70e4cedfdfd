// AES in ECB mode (NIST SP 800-38A, 6.1): every 16-byte block on its own.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "zq_aes_block.h"
#include "zq_aes_ciphers.h"
#include "zq_aes_kernels.h"
#include "zq_ct_compare.h"
#include "zq_wipe.h"

namespace zq {
namespace symmetric {
namespace aes {

ZQ_RESULT EcbCipherBase::SetKeyImpl(ConstSpan key) { return ZQ_aes_set_key(key.data, key.size, &enc_, &dec_); }

ZQ_RESULT EcbCipherBase::GetKeyImpl(MutableSpan out) const { return RecoverKey(enc_, out); }

void EcbCipherBase::ClearKeyImpl() {
    ZQ_wipe(&enc_, sizeof enc_);
    ZQ_wipe(&dec_, sizeof dec_);
}

void EcbCipherBase::ProcessImpl(operation::Type op, ConstSpan in, ConstSpan, MutableSpan out) const {
    if (UseAesNi()) {
        if (op == operation::Encrypt)
            kernels::EcbEncrypt(in.data, out.data, in.size, &enc_);
        else
            kernels::EcbDecrypt(in.data, out.data, in.size, &dec_);
        return;
    }
    for (uint32_t i = 0; i < in.size; i += 16) {
        if (op == operation::Encrypt)
            AES_encrypt(in.data + i, out.data + i, &enc_);
        else
            AES_decrypt(in.data + i, out.data + i, &dec_);
    }
}

bool EcbCipherBase::IsEqualImpl(const ICipher& other) const {
    const auto& o = static_cast<const EcbCipherBase&>(other);
    if (HasKey() != o.HasKey()) return false;
    if (!HasKey()) return true;
    return (ZQ_ct_equal(&enc_, &o.enc_, sizeof enc_) & ZQ_ct_equal(&dec_, &o.dec_, sizeof dec_)) != 0;
}

}  // namespace aes
}  // namespace symmetric
}  // namespace zq
