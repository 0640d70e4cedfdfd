// Whole-length AES mode kernels on AES-NI key schedules (the layout that
// aesni_set_encrypt_key and aesni_set_decrypt_key produce), used by the
// cipher objects when the AES-NI path is active. Every kernel gives exactly
// the bytes of the standard mode; the wider vector forms (VAES) are chosen
// inside by the processor's features (zq_cpu_features.h), so callers see one routine per mode.
//
// `iv` is the caller's 16-byte starting block, read only; no chaining state
// survives a call.
#pragma once

#include <cstddef>
#include <cstdint>

#include <openssl/aes.h>

namespace zq {
namespace symmetric {
namespace aes {
namespace kernels {

// length: a multiple of 16.
void EcbEncrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc);
void EcbDecrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* dec);
void CbcEncrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]);
void CbcDecrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* dec, const uint8_t iv[16]);
// Any length; a final partial segment uses the leading keystream bytes.
void Cfb128Encrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]);
void Cfb128Decrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]);
void Cfb8Encrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]);
void Cfb8Decrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]);
// length >= 16; lengths that are not a multiple of 16 use ciphertext stealing.
// key1 is the data key (encryption or decryption schedule), key2 the tweak
// key's encryption schedule, tweak the full 16-byte tweak block.
void XtsEncrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* key1, const AES_KEY* key2,
                const uint8_t tweak[16]);
void XtsDecrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* key1, const AES_KEY* key2,
                const uint8_t tweak[16]);

}  // namespace kernels
}  // namespace aes
}  // namespace symmetric
}  // namespace zq
