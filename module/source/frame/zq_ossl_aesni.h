// OpenSSL's internal x86 routines that the static libcrypto makes linkable:
// the capability probe and vector, and the AES-NI key schedules and data
// routines. They have no public header; this is their one declaration.
#pragma once

#include <cstddef>
#include <cstdint>

#include <openssl/aes.h>

extern "C" {
extern unsigned int OPENSSL_ia32cap_P[4];
unsigned long long OPENSSL_ia32_cpuid(unsigned int* cap);

int aesni_set_encrypt_key(const unsigned char* userKey, int bits, AES_KEY* key);
int aesni_set_decrypt_key(const unsigned char* userKey, int bits, AES_KEY* key);
void aesni_encrypt(const unsigned char* in, unsigned char* out, const AES_KEY* key);
void aesni_decrypt(const unsigned char* in, unsigned char* out, const AES_KEY* key);
void aesni_ecb_encrypt(const unsigned char* in, unsigned char* out, size_t length, const AES_KEY* key, int enc);
void aesni_cbc_encrypt(const unsigned char* in, unsigned char* out, size_t length, const AES_KEY* key,
                       unsigned char* ivec, int enc);
void aesni_xts_encrypt(const unsigned char* in, unsigned char* out, size_t length, const AES_KEY* key1,
                       const AES_KEY* key2, const unsigned char iv[16]);
void aesni_xts_decrypt(const unsigned char* in, unsigned char* out, size_t length, const AES_KEY* key1,
                       const AES_KEY* key2, const unsigned char iv[16]);
}
