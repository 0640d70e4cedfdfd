// The quadratic non-residue that Tonelli-Shanks needs for p = 1 (mod 8).
#pragma once

#include <openssl/bn.h>

namespace zq {
namespace ec {

// z = a quadratic non-residue modulo the odd prime p: the small numbers 2 to
// 21 first, then pseudo-random numbers of p's size from an internal
// generator created for this search and released before returning; 80
// candidates in all. 1 found, 0 not found or a failure.
int FindNonResidue(BIGNUM* z, const BIGNUM* p, BN_CTX* ctx);

}  // namespace ec
}  // namespace zq
