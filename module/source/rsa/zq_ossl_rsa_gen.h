// RSA key derivation from an explicit random source: the two primes from
// ZQ_BN_generate_prime (p first, until gcd(p - 1, e) = 1; then q, redrawn
// while it equals p, at most three draws, until gcd(q - 1, e) = 1), p made
// the larger, then n, d = e^-1 mod (p - 1)(q - 1), d mod (p - 1),
// d mod (q - 1) and q^-1 mod p, the secret values treated as constant-time.
//
// ZQ_RSA_generate_key returns 1 on success and 0 on failure. On success the
// key holds all eight components; a failed derivation leaves it as it was.
#pragma once

#include <openssl/types.h>

#include "rng/zq_rng_interface.h"

int ZQ_RSA_generate_key(RSA* rsa, int bits, const BIGNUM* e, RngInterface* rng);
