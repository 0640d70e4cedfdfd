/* A stand-in library for the selftest's own test: it hands out the table of
 * the real library with CryptoDigestFinal, CryptoAsymDecrypt and
 * CryptoEcDeriveSecret replaced by ones that flip a bit of every digest,
 * plaintext and shared secret. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zqmod.h"

/* Loads the real library on the first call, copies its table and puts three wrappers into the
   copy. Each wrapper calls the saved original and then flips the lowest bit of the first output
   byte. */
static CryptoExportTable g_table;
static PFN_CryptoDigestFinal g_final;
static PFN_CryptoAsymDecrypt g_decrypt;
static PFN_CryptoEcDeriveSecret g_derive;

/* Failed calls pass through unchanged, so only the digest value is wrong and not the result code. */
static ZQ_RESULT SpoiltFinal(ZqDigestContext *ctx, void *out, uint32_t outLength) {
    ZQ_RESULT r = g_final(ctx, out, outLength);
    if (ZQ_SUCCEEDED(r) && out != NULL && outLength > 0) ((uint8_t *)out)[0] ^= 1;
    return r;
}

static ZQ_RESULT SpoiltDecrypt(ZqAsymContext *ctx, uint32_t padding, const void *in, uint32_t inLength, void *out,
                               uint32_t *outLength) {
    ZQ_RESULT r = g_decrypt(ctx, padding, in, inLength, out, outLength);
    /* A size query with a null buffer has no plaintext to spoil. */
    if (r == ZQ_S_OK && out != NULL && *outLength > 0) ((uint8_t *)out)[0] ^= 1;
    return r;
}

static ZQ_RESULT SpoiltDerive(const ZqEcKey *key, const void *peer, uint32_t peerLength, void *out,
                              uint32_t *length) {
    ZQ_RESULT r = g_derive(key, peer, peerLength, out, length);
    if (r == ZQ_S_OK && out != NULL) ((uint8_t *)out)[0] ^= 1;
    return r;
}

__attribute__((visibility("default"))) const CryptoExportTable *CryptoGetExportTable(void) {
    /* The saved pointer doubles as the mark that the table is ready. */
    if (g_final == NULL) {
        /* Never closed, because the copied table points into this library. */
        void *h = dlopen(ZQ_REAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        PFN_CryptoGetExportTable get;
        if (h == NULL) abort();
        *(void **)(&get) = dlsym(h, "CryptoGetExportTable");
        if (get == NULL) abort();
        memcpy(&g_table, get(), sizeof g_table);
        /* Saved before the slot is overwritten; otherwise the wrapper would call itself. */
        g_final = g_table.CryptoDigestFinal;
        g_table.CryptoDigestFinal = SpoiltFinal;
        g_decrypt = g_table.CryptoAsymDecrypt;
        g_table.CryptoAsymDecrypt = SpoiltDecrypt;
        g_derive = g_table.CryptoEcDeriveSecret;
        g_table.CryptoEcDeriveSecret = SpoiltDerive;
    }
    return &g_table;
}
