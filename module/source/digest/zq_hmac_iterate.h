// The PBKDF2 inner loop (RFC 8018, 5.2, step 3: U_j = PRF(P, U_{j-1}),
// T ^= U_j) straight on the compression function, from the keyed inner and
// outer states of an HMAC record. The record is read, never written.
#pragma once

#include <cstdint>

#include "zq_hmac.h"

// u: U_1 on entry (md_size bytes), U_c on return; t: the n first bytes of the
// block, XORed with each further U. rounds = iterations - 1. 1 on success, 0
// when the record's method has no direct form (the caller then runs the MAC).
int ZQ_hmac_iterate(const ZQ_HMAC_CTX* h, unsigned char* u, unsigned char* t, uint32_t n, uint32_t rounds);
