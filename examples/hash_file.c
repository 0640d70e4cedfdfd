/*
 * hash_file: prints the digest of a file in the format of sha256sum.
 *
 *   hash_file [-a sha1|sha224|sha256|sha384|sha512|sha3-224|sha3-256|sha3-384|sha3-512] FILE
 *
 * The typical road of a digest: obtain the table, initialise, negotiate the
 * size of a digest context, create it in our own memory, feed the file in
 * pieces, finish, destroy (which wipes the buffer), uninitialise.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zqmod.h"

static const struct {
    const char *name;
    uint32_t family;
    uint32_t bits;
} kDigests[] = {
    {"sha1", ZQ_DIGEST_SHA1, 160},     {"sha224", ZQ_DIGEST_SHA2, 224},   {"sha256", ZQ_DIGEST_SHA2, 256},
    {"sha384", ZQ_DIGEST_SHA2, 384},   {"sha512", ZQ_DIGEST_SHA2, 512},   {"sha3-224", ZQ_DIGEST_SHA3, 224},
    {"sha3-256", ZQ_DIGEST_SHA3, 256}, {"sha3-384", ZQ_DIGEST_SHA3, 384}, {"sha3-512", ZQ_DIGEST_SHA3, 512},
};

/* Every slot answers a ZQ_RESULT; a negative one is a failure. */
static int failed(ZQ_RESULT r, const char *what) {
    if (ZQ_SUCCEEDED(r)) return 0;
    fprintf(stderr, "hash_file: %s failed: 0x%08X\n", what, (unsigned)r);
    return 1;
}

int main(int argc, char **argv) {
    const char *algorithm = "sha256";
    const char *path;
    uint32_t family = 0, bits = 0, size = 0;
    size_t i;
    const CryptoExportTable *t;
    ZqDigestContext *ctx = NULL;
    void *buffer = NULL;
    FILE *f;
    uint8_t md[64], chunk[65536];
    int status = 1;

    if (argc == 4 && strcmp(argv[1], "-a") == 0) {
        algorithm = argv[2];
        path = argv[3];
    } else if (argc == 2) {
        path = argv[1];
    } else {
        fprintf(stderr, "usage: hash_file [-a ALGORITHM] FILE\n");
        return 2;
    }
    for (i = 0; i < sizeof kDigests / sizeof kDigests[0]; ++i) {
        if (strcmp(algorithm, kDigests[i].name) == 0) {
            family = kDigests[i].family;
            bits = kDigests[i].bits;
        }
    }
    if (family == 0) {
        fprintf(stderr, "hash_file: unknown algorithm %s\n", algorithm);
        return 2;
    }
    f = fopen(path, "rb");
    if (f == NULL) {
        perror(path);
        return 1;
    }

    t = CryptoGetExportTable();
    if (t->version != ZQ_EXPORT_TABLE_VERSION || t->size < sizeof(CryptoExportTable)) {
        fprintf(stderr, "hash_file: not the export table this program knows\n");
        fclose(f);
        return 1;
    }
    if (failed(t->CryptoInitialize(), "CryptoInitialize")) {
        fclose(f);
        return 1;
    }

    /* A null buffer asks for the size: ZQ_E_BUFFER_TOO_SMALL, size written back. */
    if (t->CryptoDigestCreate(family, bits, NULL, &size, &ctx) != ZQ_E_BUFFER_TOO_SMALL) {
        fprintf(stderr, "hash_file: CryptoDigestCreate did not report a size\n");
        goto done;
    }
    buffer = malloc(size);
    if (buffer == NULL) {
        fprintf(stderr, "hash_file: out of memory\n");
        goto done;
    }
    if (failed(t->CryptoDigestCreate(family, bits, buffer, &size, &ctx), "CryptoDigestCreate")) {
        ctx = NULL;
        goto done;
    }
    for (;;) {
        size_t n = fread(chunk, 1, sizeof chunk, f);
        if (n == 0) break;
        if (failed(t->CryptoDigestUpdate(ctx, chunk, (uint32_t)n), "CryptoDigestUpdate")) goto done;
    }
    if (ferror(f)) {
        perror(path);
        goto done;
    }
    if (failed(t->CryptoDigestFinal(ctx, md, bits / 8), "CryptoDigestFinal")) goto done;
    for (i = 0; i < bits / 8; ++i) printf("%02x", md[i]);
    printf("  %s\n", path);
    status = 0;

done:
    if (ctx != NULL && failed(t->CryptoDigestDestroy(ctx), "CryptoDigestDestroy")) status = 1;
    free(buffer);
    fclose(f);
    if (failed(t->CryptoUninitialize(), "CryptoUninitialize")) status = 1;
    return status;
}
