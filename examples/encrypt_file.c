/*
 * encrypt_file: encrypts a file with a freshly generated AES key, saves the
 * key as a cipher state blob, and later restores it to decrypt.
 *
 *   encrypt_file encrypt PLAIN CIPHER STATE   new key; writes CIPHER and STATE
 *   encrypt_file decrypt CIPHER PLAIN STATE   restores the key from STATE
 *
 * The module has no entropy source: this program seeds an RNG context with
 * entropy and a nonce from the operating system (getrandom), draws the key
 * through CryptoCipherGenerateKey and a random IV through CryptoRngGenerate.
 * The cipher is AES-128 in CFB128 mode, so any file length works. CIPHER is
 * the 16-byte IV followed by the ciphertext.
 *
 * Each cipher call is complete in itself: a long file is processed in pieces
 * of a multiple of 16 bytes, the IV of each piece being the last ciphertext
 * block of the one before.
 *
 * STATE holds the raw key (state blobs are not protected): keep it as secret
 * as the key itself.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>

#include "zqmod.h"

#define PIECE 65536u

static int failed(ZQ_RESULT r, const char *what) {
    if (ZQ_SUCCEEDED(r)) return 0;
    fprintf(stderr, "encrypt_file: %s failed: 0x%08X\n", what, (unsigned)r);
    return 1;
}

/* A wipe the compiler may not drop. */
static void wipe(void *p, size_t n) {
    volatile uint8_t *v = (volatile uint8_t *)p;
    while (n-- > 0) *v++ = 0;
}

static int system_random(void *out, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t got = getrandom((uint8_t *)out + done, n - done, 0);
        if (got <= 0) return 0;
        done += (size_t)got;
    }
    return 1;
}

static uint8_t *read_file(const char *path, size_t *length) {
    FILE *f = fopen(path, "rb");
    uint8_t *data = NULL;
    size_t used = 0, capacity = 0;
    if (f == NULL) {
        perror(path);
        return NULL;
    }
    for (;;) {
        size_t n;
        if (used == capacity) {
            uint8_t *grown = realloc(data, capacity = capacity * 2 + 4096);
            if (grown == NULL) {
                free(data);
                fclose(f);
                return NULL;
            }
            data = grown;
        }
        n = fread(data + used, 1, capacity - used, f);
        if (n == 0) break;
        used += n;
    }
    if (ferror(f)) {
        perror(path);
        free(data);
        data = NULL;
    }
    fclose(f);
    *length = used;
    return data;
}

static int write_file(const char *path, const uint8_t *a, size_t na, const uint8_t *b, size_t nb) {
    FILE *f = fopen(path, "wb");
    int ok;
    if (f == NULL) {
        perror(path);
        return 0;
    }
    ok = (na == 0 || fwrite(a, 1, na, f) == na) && (nb == 0 || fwrite(b, 1, nb, f) == nb);
    if (fclose(f) != 0) ok = 0;
    if (!ok) fprintf(stderr, "encrypt_file: cannot write %s\n", path);
    return ok;
}

/* Runs the whole input through the context in pieces, chaining the IV. */
static int process(const CryptoExportTable *t, ZqCipherContext *ctx, int encrypt, const uint8_t *in, size_t length,
                   const uint8_t iv0[16], uint8_t *out) {
    uint8_t iv[16];
    size_t at = 0;
    memcpy(iv, iv0, 16);
    while (at < length) {
        uint32_t n = length - at < PIECE ? (uint32_t)(length - at) : PIECE;
        uint32_t written = n;
        ZQ_RESULT r = encrypt ? t->CryptoCipherEncrypt(ctx, in + at, n, iv, 16, out + at, &written)
                              : t->CryptoCipherDecrypt(ctx, in + at, n, iv, 16, out + at, &written);
        if (failed(r, encrypt ? "CryptoCipherEncrypt" : "CryptoCipherDecrypt")) return 0;
        /* The next IV is the last ciphertext block of this piece. */
        if (n == PIECE) memcpy(iv, (encrypt ? out : in) + at + n - 16, 16);
        at += n;
    }
    return 1;
}

/* An RNG context (HMAC_DRBG with SHA-256) seeded from the operating system. */
static ZqRngContext *create_rng(const CryptoExportTable *t, void **buffer) {
    RngLimits limits;
    uint8_t entropy[256], nonce[128];
    static const char pers[] = "encrypt_file example";
    uint32_t size = 0;
    ZqRngContext *rng = NULL;
    ZQ_RESULT r;
    if (failed(t->CryptoRngGetLimits(ZQ_RNG_HMAC_SHA2, 256, &limits), "CryptoRngGetLimits")) return NULL;
    if (limits.minEntropy > sizeof entropy || limits.minNonce > sizeof nonce ||
        !system_random(entropy, limits.minEntropy) || !system_random(nonce, limits.minNonce)) {
        fprintf(stderr, "encrypt_file: no entropy from the system\n");
        return NULL;
    }
    r = t->CryptoRngCreate(ZQ_RNG_HMAC_SHA2, 256, entropy, limits.minEntropy, nonce, limits.minNonce, pers,
                           sizeof pers - 1, NULL, &size, &rng);
    if (r == ZQ_E_BUFFER_TOO_SMALL && (*buffer = malloc(size)) != NULL) {
        r = t->CryptoRngCreate(ZQ_RNG_HMAC_SHA2, 256, entropy, limits.minEntropy, nonce, limits.minNonce, pers,
                               sizeof pers - 1, *buffer, &size, &rng);
    } else if (ZQ_SUCCEEDED(r)) {
        r = ZQ_E_UNEXPECTED;
    }
    wipe(entropy, sizeof entropy);
    if (failed(r, "CryptoRngCreate")) return NULL;
    return rng;
}

static int do_encrypt(const CryptoExportTable *t, const char *inPath, const char *outPath, const char *statePath) {
    void *rngBuffer = NULL, *cipherBuffer = NULL;
    uint8_t key[16], iv[16], *in = NULL, *out = NULL, *blob = NULL;
    size_t length = 0;
    uint32_t keyLength = sizeof key, size = 0, blobSize = 0;
    ZqRngContext *rng;
    ZqCipherContext *ctx = NULL;
    int ok = 0;

    in = read_file(inPath, &length);
    if (in == NULL) return 0;
    out = malloc(length + 1);
    rng = create_rng(t, &rngBuffer);
    if (rng == NULL || out == NULL) goto done;
    /* The key keeps 56 random bits (the flavour's limit); the IV is random too. */
    if (failed(t->CryptoCipherGenerateKey(ZQ_CIPHER_AES, ZQ_CIPHER_MODE_CFB128, 128, rng, key, &keyLength),
               "CryptoCipherGenerateKey") ||
        failed(t->CryptoRngGenerate(rng, NULL, 0, sizeof iv, iv, NULL), "CryptoRngGenerate"))
        goto done;
    if (t->CryptoCipherCreate(ZQ_CIPHER_AES, ZQ_CIPHER_MODE_CFB128, 128, NULL, 0, NULL, &size, &ctx) !=
            ZQ_E_BUFFER_TOO_SMALL ||
        (cipherBuffer = malloc(size)) == NULL) {
        fprintf(stderr, "encrypt_file: cannot size the cipher context\n");
        goto done;
    }
    if (failed(t->CryptoCipherCreate(ZQ_CIPHER_AES, ZQ_CIPHER_MODE_CFB128, 128, key, keyLength, cipherBuffer, &size,
                                     &ctx),
               "CryptoCipherCreate")) {
        ctx = NULL;
        goto done;
    }
    if (!process(t, ctx, 1, in, length, iv, out)) goto done;
    /* Save the key as a state blob: ask for its size, then export. */
    if (t->CryptoCipherExportState(ctx, NULL, &blobSize) != ZQ_E_BUFFER_TOO_SMALL || (blob = malloc(blobSize)) == NULL) {
        fprintf(stderr, "encrypt_file: cannot size the state blob\n");
        goto done;
    }
    if (failed(t->CryptoCipherExportState(ctx, blob, &blobSize), "CryptoCipherExportState")) goto done;
    ok = write_file(outPath, iv, sizeof iv, out, length) && write_file(statePath, blob, blobSize, NULL, 0);

done:
    if (ctx != NULL && failed(t->CryptoCipherDestroy(ctx), "CryptoCipherDestroy")) ok = 0;
    if (rng != NULL && failed(t->CryptoRngDestroy(rng), "CryptoRngDestroy")) ok = 0;
    wipe(key, sizeof key);
    if (blob != NULL) wipe(blob, blobSize);
    free(blob);
    free(cipherBuffer);
    free(rngBuffer);
    free(in);
    free(out);
    return ok;
}

static int do_decrypt(const CryptoExportTable *t, const char *inPath, const char *outPath, const char *statePath) {
    uint8_t *in = NULL, *out = NULL, *blob = NULL;
    size_t length = 0, blobLength = 0;
    uint32_t size = 0;
    void *buffer = NULL;
    ZqCipherContext *ctx = NULL;
    int ok = 0;

    blob = read_file(statePath, &blobLength);
    in = read_file(inPath, &length);
    if (blob == NULL || in == NULL) goto done;
    if (length < 16) {
        fprintf(stderr, "encrypt_file: %s is too short to hold an IV\n", inPath);
        goto done;
    }
    out = malloc(length - 16 + 1);
    /* The blob says which cipher it is; importing creates the context. */
    if (out == NULL ||
        t->CryptoCipherImportState(blob, (uint32_t)blobLength, NULL, &size, &ctx) != ZQ_E_BUFFER_TOO_SMALL ||
        (buffer = malloc(size)) == NULL) {
        fprintf(stderr, "encrypt_file: %s is no cipher state blob\n", statePath);
        goto done;
    }
    if (failed(t->CryptoCipherImportState(blob, (uint32_t)blobLength, buffer, &size, &ctx),
               "CryptoCipherImportState")) {
        ctx = NULL;
        goto done;
    }
    if (!process(t, ctx, 0, in + 16, length - 16, in, out)) goto done;
    ok = write_file(outPath, out, length - 16, NULL, 0);

done:
    if (ctx != NULL && failed(t->CryptoCipherDestroy(ctx), "CryptoCipherDestroy")) ok = 0;
    if (blob != NULL) wipe(blob, blobLength);
    free(blob);
    free(buffer);
    free(in);
    free(out);
    return ok;
}

int main(int argc, char **argv) {
    const CryptoExportTable *t;
    int encrypt, ok;
    if (argc != 5 || (strcmp(argv[1], "encrypt") != 0 && strcmp(argv[1], "decrypt") != 0)) {
        fprintf(stderr, "usage: encrypt_file encrypt|decrypt IN OUT STATE\n");
        return 2;
    }
    encrypt = strcmp(argv[1], "encrypt") == 0;
    t = CryptoGetExportTable();
    if (t->version != ZQ_EXPORT_TABLE_VERSION || t->size < sizeof(CryptoExportTable)) {
        fprintf(stderr, "encrypt_file: not the export table this program knows\n");
        return 1;
    }
    if (failed(t->CryptoInitialize(), "CryptoInitialize")) return 1;
    ok = encrypt ? do_encrypt(t, argv[2], argv[3], argv[4]) : do_decrypt(t, argv[2], argv[3], argv[4]);
    if (failed(t->CryptoUninitialize(), "CryptoUninitialize")) ok = 0;
    return ok ? 0 : 1;
}
