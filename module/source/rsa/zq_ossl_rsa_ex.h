// The module's own RSA encryption pieces next to the library's: the
// encoders of PKCS#1 v1.5 block type 2 and of RSAES-OAEP (SHA-1, MGF1 with
// SHA-1, empty label; RFC 8017 7.1.1), both on random bytes the caller
// supplies, and the public-key operation that encodes and encrypts one
// block. They return 1 on success and 0 on failure, in the library's style.
#pragma once

#include <openssl/types.h>

#include <cstdint>

// Library padding numbers the module hands on (the decryption side passes
// them to the library's private operation).
constexpr int ZQ_RSA_LIB_PKCS1 = 1;
constexpr int ZQ_RSA_LIB_NONE = 3;
constexpr int ZQ_RSA_LIB_OAEP = 4;
constexpr int ZQ_RSA_LIB_X931 = 5;
constexpr int ZQ_RSA_LIB_PSS = 6;

constexpr uint32_t ZQ_RSA_OAEP_SEED_LENGTH = 20;

// EM = 00 02 PS 00 M in em[0..k), PS = the random bytes with every zero
// byte replaced by 01. flen <= k - 11 and rlen == k - flen - 3 exactly.
int ZqEx_RSA_padding_add_PKCS1_type_2(uint8_t* em, uint32_t k, const uint8_t* from, uint32_t flen,
                                      const uint8_t* random, uint32_t rlen);

// EM = 00 maskedSeed maskedDB with the caller's 20 seed bytes; flen <= k - 42.
int ZqEx_RSA_padding_add_PKCS1_OAEP(uint8_t* em, uint32_t k, const uint8_t* from, uint32_t flen,
                                    const uint8_t* seed, uint32_t seedLength);

// Encodes one block with the library padding number and writes
// c = m^e mod n as exactly k = bytes of n big-endian bytes to `to`. Refuses
// moduli above 16384 bits, n <= e, and e above 64 bits with n above 3072
// bits, and an encoded value not below n. `mont` holds the Montgomery values
// of n, only read; null has the exponentiation make them for this block.
int ZqEx_RSA_public_encrypt(const BIGNUM* n, const BIGNUM* e, BN_MONT_CTX* mont, int padding, const uint8_t* from,
                            uint32_t flen, const uint8_t* random, uint32_t rlen, uint8_t* to);
