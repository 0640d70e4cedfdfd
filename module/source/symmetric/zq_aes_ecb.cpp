// AES in ECB mode (NIST SP 800-38A, 6.1): every 16-byte block on its own.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "zq_aes_block.h"
#include "zq_aes_ciphers.h"
#include "zq_aes_kernels.h"

namespace zq {
namespace symmetric {
namespace aes {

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

}  // namespace aes
}  // namespace symmetric
}  // namespace zq
