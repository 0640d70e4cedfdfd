/*
 * derive_key: derives key material from a password with PBKDF2-HMAC.
 *
 *   derive_key [-a sha1|sha224|sha256|sha384|sha512] PASSWORD SALT ITERATIONS [LENGTH]
 *
 * PBKDF2 runs on an HMAC context that the caller creates; the context decides
 * the digest. This flavour of the module keeps 56 bits of key material: all but
 * the last 7 bytes of the output are zero, and LENGTH must be at least 8.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zqmod.h"

static int failed(ZQ_RESULT r, const char *what) {
    if (ZQ_SUCCEEDED(r)) return 0;
    fprintf(stderr, "derive_key: %s failed: 0x%08X\n", what, (unsigned)r);
    return 1;
}

static int parse_u32(const char *s, uint32_t *out) {
    char *end = NULL;
    unsigned long v = strtoul(s, &end, 10);
    if (*s == 0 || *end != 0 || v > 0xFFFFFFFFul) return 0;
    *out = (uint32_t)v;
    return 1;
}

int main(int argc, char **argv) {
    static const struct {
        const char *name;
        uint32_t family;
        uint32_t bits;
    } kPrfs[] = {{"sha1", ZQ_DIGEST_SHA1, 160},
                 {"sha224", ZQ_DIGEST_SHA2, 224},
                 {"sha256", ZQ_DIGEST_SHA2, 256},
                 {"sha384", ZQ_DIGEST_SHA2, 384},
                 {"sha512", ZQ_DIGEST_SHA2, 512}};
    const char *algorithm = "sha256";
    uint32_t family = 0, bits = 0, iterations = 0, length = 0, size = 0, i;
    const CryptoExportTable *t;
    ZqMacContext *mac = NULL;
    void *buffer = NULL;
    uint8_t *key = NULL;
    int arg = 1, status = 1;

    if (argc > 2 && strcmp(argv[1], "-a") == 0) {
        algorithm = argv[2];
        arg = 3;
    }
    if (argc - arg != 3 && argc - arg != 4) {
        fprintf(stderr, "usage: derive_key [-a ALGORITHM] PASSWORD SALT ITERATIONS [LENGTH]\n");
        return 2;
    }
    for (i = 0; i < sizeof kPrfs / sizeof kPrfs[0]; ++i) {
        if (strcmp(algorithm, kPrfs[i].name) == 0) {
            family = kPrfs[i].family;
            bits = kPrfs[i].bits;
        }
    }
    length = bits / 8;
    if (family == 0 || !parse_u32(argv[arg + 2], &iterations) ||
        (argc - arg == 4 && !parse_u32(argv[arg + 3], &length)) || length == 0) {
        fprintf(stderr, "derive_key: bad algorithm, iteration count or length\n");
        return 2;
    }

    t = CryptoGetExportTable();
    if (t->version != ZQ_EXPORT_TABLE_VERSION || t->size < sizeof(CryptoExportTable)) {
        fprintf(stderr, "derive_key: not the export table this program knows\n");
        return 1;
    }
    if (failed(t->CryptoInitialize(), "CryptoInitialize")) return 1;

    /* The MAC's key does not matter: PBKDF2 keys it with the password. */
    if (t->CryptoMacCreate(family, ZQ_MAC_VARIANT_HMAC, bits, NULL, 0, NULL, &size, &mac) != ZQ_E_BUFFER_TOO_SMALL) {
        fprintf(stderr, "derive_key: CryptoMacCreate did not report a size\n");
        goto done;
    }
    buffer = malloc(size);
    key = malloc(length);
    if (buffer == NULL || key == NULL) {
        fprintf(stderr, "derive_key: out of memory\n");
        goto done;
    }
    if (failed(t->CryptoMacCreate(family, ZQ_MAC_VARIANT_HMAC, bits, NULL, 0, buffer, &size, &mac),
               "CryptoMacCreate")) {
        mac = NULL;
        goto done;
    }
    /* The password pointer is never null here: a null password means "the
     * MAC context's own key", while "" is the empty password. */
    if (failed(t->CryptoPbkdf2Derive(mac, argv[arg], (uint32_t)strlen(argv[arg]), argv[arg + 1],
                                     (uint32_t)strlen(argv[arg + 1]), iterations, key, length),
               "CryptoPbkdf2Derive"))
        goto done;
    for (i = 0; i < length; ++i) printf("%02x", key[i]);
    printf("\n");
    status = 0;

done:
    if (mac != NULL && failed(t->CryptoMacDestroy(mac), "CryptoMacDestroy")) status = 1;
    free(buffer);
    if (key != NULL) {
        volatile uint8_t *v = key;
        for (i = 0; i < length; ++i) v[i] = 0;
        free(key);
    }
    if (failed(t->CryptoUninitialize(), "CryptoUninitialize")) status = 1;
    return status;
}
