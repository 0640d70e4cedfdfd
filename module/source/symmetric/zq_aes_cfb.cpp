// AES in CFB mode with 128-bit and with 8-bit segments (NIST SP 800-38A,
// 6.3). Both run the forward cipher only; a final partial 128-bit segment
// uses the leading keystream bytes.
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

void Cfb128Transform(const unsigned char* in, unsigned char* out, unsigned int length, const AES_KEY& key,
                     unsigned char* iv, int& num, operation::Type op) {
    if (UseAesNi()) {
        if (op == operation::Encrypt)
            kernels::Cfb128Encrypt(in, out, length, &key, iv);
        else
            kernels::Cfb128Decrypt(in, out, length, &key, iv);
        return;
    }
    CRYPTO_cfb128_encrypt(in, out, length, &key, iv, &num, op == operation::Encrypt ? 1 : 0,
                          reinterpret_cast<block128_f>(AES_encrypt));
    // After a partial segment the block holds unused keystream bytes.
    ZQ_wipe(iv, 16);
}

void Cfb8Transform(const unsigned char* in, unsigned char* out, unsigned int length, const AES_KEY& key,
                   unsigned char* iv, int& num, operation::Type op) {
    if (UseAesNi()) {
        if (op == operation::Encrypt)
            kernels::Cfb8Encrypt(in, out, length, &key, iv);
        else
            kernels::Cfb8Decrypt(in, out, length, &key, iv);
        return;
    }
    CRYPTO_cfb128_8_encrypt(in, out, length, &key, iv, &num, op == operation::Encrypt ? 1 : 0,
                            reinterpret_cast<block128_f>(AES_encrypt));
}

ZQ_RESULT CfbCipherBase::SetKeyImpl(ConstSpan key) { return ZQ_aes_set_key(key.data, key.size, &enc_, nullptr); }

ZQ_RESULT CfbCipherBase::GetKeyImpl(MutableSpan out) const { return RecoverKey(enc_, out); }

void CfbCipherBase::ClearKeyImpl() { ZQ_wipe(&enc_, sizeof enc_); }

void CfbCipherBase::ProcessImpl(operation::Type op, ConstSpan in, ConstSpan iv, MutableSpan out) const {
    unsigned char block[16];
    std::memcpy(block, iv.data, 16);
    int num = 0;
    CfbTransform(in.data, out.data, in.size, enc_, block, num, op);
}

bool CfbCipherBase::IsEqualImpl(const ICipher& other) const {
    const auto& o = static_cast<const CfbCipherBase&>(other);
    if (HasKey() != o.HasKey()) return false;
    if (!HasKey()) return true;
    return ZQ_ct_equal(&enc_, &o.enc_, sizeof enc_) != 0;
}

}  // namespace aes
}  // namespace symmetric
}  // namespace zq
