/* A stand-in library for the selftest's own test: it hands out the table of
 * the real library with CryptoDigestFinal replaced by one that flips a bit of
 * every digest. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zqmod.h"

static CryptoExportTable g_table;
static PFN_CryptoDigestFinal g_final;

static ZQ_RESULT SpoiltFinal(ZqDigestContext *ctx, void *out, uint32_t outLength) {
    ZQ_RESULT r = g_final(ctx, out, outLength);
    if (ZQ_SUCCEEDED(r) && out != NULL && outLength > 0) ((uint8_t *)out)[0] ^= 1;
    return r;
}

__attribute__((visibility("default"))) const CryptoExportTable *CryptoGetExportTable(void) {
    if (g_final == NULL) {
        void *h = dlopen(ZQ_REAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        PFN_CryptoGetExportTable get;
        if (h == NULL) abort();
        *(void **)(&get) = dlsym(h, "CryptoGetExportTable");
        if (get == NULL) abort();
        memcpy(&g_table, get(), sizeof g_table);
        g_final = g_table.CryptoDigestFinal;
        g_table.CryptoDigestFinal = SpoiltFinal;
    }
    return &g_table;
}
