// AES in CBC mode (NIST SP 800-38A, 6.2), chained from the call's IV over the
// whole length; the caller's IV is never written.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <cstring>

#include <openssl/modes.h>

#include "zq_aes_block.h"
#include "zq_aes_ciphers.h"
#include "zq_aes_kernels.h"

namespace zq {
namespace symmetric {
namespace aes {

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

}  // namespace aes
}  // namespace symmetric
}  // namespace zq
