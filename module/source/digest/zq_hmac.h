// HMAC (RFC 2104, FIPS 198-1) over the digest method layer: an inner, an
// outer and a working digest state, and the key block kept for restarts.
// The record's method is set once, before the first ZQ_hmac_init.
// Every operation returns 1 on success and 0 on failure.
#pragma once

#include "zq_ossl_utl_md.h"

extern "C" {

struct ZQ_HMAC_CTX {
    const ZQ_MD* md;
    ZQ_MD_CTX md_ctx;  // working state
    ZQ_MD_CTX i_ctx;   // absorbed the inner pad block
    ZQ_MD_CTX o_ctx;   // absorbed the outer pad block
    uint32_t key_length;
    unsigned char key[ZQ_MD_MAX_BLOCK];
};

}  // extern "C"

static_assert(sizeof(ZQ_HMAC_CTX) == zq::layout::kHmacCtxSize, "HMAC state record");

// (family, variant, bits) to the method of the MAC's digest; null when unknown.
const ZQ_MD* ZQ_mac_lookup(uint32_t family, uint32_t variant, uint32_t bits);

// A null key restarts with the stored key block.
int ZQ_hmac_init(ZQ_HMAC_CTX* ctx, const void* key, int keyLength);
// The same as ZQ_hmac_init with a null key on a record whose inner and outer
// states hold the pads of its key block (any record after a successful init):
// the pads are not absorbed again, the working state restarts from the inner one.
int ZQ_hmac_restart(ZQ_HMAC_CTX* ctx);
int ZQ_hmac_update(ZQ_HMAC_CTX* ctx, const void* data, size_t length);
int ZQ_hmac_final(ZQ_HMAC_CTX* ctx, unsigned char* out, uint32_t* outLength);
int ZQ_hmac_cleanup(ZQ_HMAC_CTX* ctx);

#ifdef ZQ_TEST_HOOKS
// Test builds only: the next ZQ_hmac_init fails once the key block is stored.
extern "C" void ZQ_test_fail_next_hmac_init(void);
#endif
