// The module's own pieces next to the library's EC code, in the library's
// style (1 success, 0 failure): the modular square root, point decoding that
// goes through it for compressed octets, and key generation that draws its
// scalar through an RngInterface.
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>

#include <cstddef>

// r = a square root of a modulo the odd prime p (r^2 = a mod p), 0 when a is
// no square. p = 3 (mod 4) and p = 5 (mod 8) take no random numbers; for
// p = 1 (mod 8) the non-residue search tries 2 to 21, then pseudo-random
// candidates from an internal generator created on first need, 80 in all.
int ZqEx_BN_mod_sqrt(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, BN_CTX* ctx);

// Decodes SEC 1 point octets into point, refusing anything that is not a
// finite point of the group. Compressed octets are solved with
// ZqEx_BN_mod_sqrt; uncompressed and hybrid ones go to the library.
int ZqEx_EC_POINT_oct2point(const EC_GROUP* group, EC_POINT* point, const unsigned char* buf, size_t len,
                            BN_CTX* ctx);

struct RngInterface;

// Generates the key pair on the key's group: the private scalar in
// [1, order) drawn with strong draws through rng (bn_rand_range, again while
// it is zero), the public point scalar x generator. The scalar is held in
// cleared memory only.
int ZqEx_EC_KEY_generate_key(EC_KEY* key, RngInterface* rng);
