/*
 * rsa_roundtrip: generates an RSA key pair, encrypts a message with OAEP
 * under it and decrypts it again.
 *
 *   rsa_roundtrip [BITS [MESSAGE]]     BITS defaults to 512, MESSAGE to a short text
 *
 * The RSA key-context slots are switched off until a client sets the module
 * parameter ZQ_PARAM_RSA_ENABLE to 1, which this program does (and puts the
 * old value back). The module has no entropy source: key generation draws
 * from an RNG context seeded from the operating system (getrandom), and
 * OAEP's random seed bytes (20 per block) are the caller's, drawn here from
 * the same RNG context. Moduli are at most 512 bits in this flavour; asking
 * for more gives a 512-bit key whose nominal size is the one asked for.
 *
 * Prints the modulus size, the ciphertext in hex and "round trip: ok" when the
 * decrypted text equals the message.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>

#include "zqmod.h"

static int failed(ZQ_RESULT r, const char *what) {
    if (ZQ_SUCCEEDED(r)) return 0;
    fprintf(stderr, "rsa_roundtrip: %s failed: 0x%08X\n", what, (unsigned)r);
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

/* An RNG context (HMAC_DRBG with SHA-256) seeded from the operating system. */
static ZqRngContext *create_rng(const CryptoExportTable *t, void **buffer) {
    RngLimits limits;
    uint8_t entropy[256], nonce[128];
    uint32_t size = 0;
    ZqRngContext *rng = NULL;
    ZQ_RESULT r;
    if (failed(t->CryptoRngGetLimits(ZQ_RNG_HMAC_SHA2, 256, &limits), "CryptoRngGetLimits")) return NULL;
    if (limits.minEntropy > sizeof entropy || limits.minNonce > sizeof nonce ||
        !system_random(entropy, limits.minEntropy) || !system_random(nonce, limits.minNonce)) {
        fprintf(stderr, "rsa_roundtrip: no entropy from the system\n");
        return NULL;
    }
    r = t->CryptoRngCreate(ZQ_RNG_HMAC_SHA2, 256, entropy, limits.minEntropy, nonce, limits.minNonce, NULL, 0, NULL,
                           &size, &rng);
    if (r == ZQ_E_BUFFER_TOO_SMALL && (*buffer = malloc(size)) != NULL) {
        r = t->CryptoRngCreate(ZQ_RNG_HMAC_SHA2, 256, entropy, limits.minEntropy, nonce, limits.minNonce, NULL, 0,
                               *buffer, &size, &rng);
    } else if (ZQ_SUCCEEDED(r)) {
        r = ZQ_E_UNEXPECTED;
    }
    wipe(entropy, sizeof entropy);
    if (failed(r, "CryptoRngCreate")) return NULL;
    return rng;
}

static void print_hex(const char *label, const uint8_t *p, uint32_t n) {
    uint32_t i;
    printf("%s: ", label);
    for (i = 0; i < n; ++i) printf("%02x", p[i]);
    printf("\n");
}

static int roundtrip(const CryptoExportTable *t, uint32_t bits, const char *message) {
    const uint32_t messageLength = (uint32_t)strlen(message);
    void *rngBuffer = NULL, *ctxBuffer = NULL;
    uint8_t *blob = NULL, *random = NULL, *cipher = NULL, *plain = NULL;
    uint32_t blobSize = 0, ctxSize = 0, randomLength = 0, cipherLength = 0, plainLength = 0, keyBits = 0;
    ZqRngContext *rng = NULL;
    ZqAsymContext *ctx = NULL;
    ZQ_RESULT r;
    int ok = 0;

    rng = create_rng(t, &rngBuffer);
    if (rng == NULL) goto done;

    /* Key generation writes the pair as an RsaKeyBlob: ask for the size first. */
    r = t->CryptoAsymGenerateKey(ZQ_ALG_RSA, bits, 65537, rng, NULL, &blobSize);
    if (r != ZQ_E_BUFFER_TOO_SMALL) {
        failed(ZQ_SUCCEEDED(r) ? ZQ_E_UNEXPECTED : r, "CryptoAsymGenerateKey");
        goto done;
    }
    if ((blob = malloc(blobSize)) == NULL) goto done;
    if (failed(t->CryptoAsymGenerateKey(ZQ_ALG_RSA, bits, 65537, rng, blob, &blobSize), "CryptoAsymGenerateKey"))
        goto done;

    /* A key context from the blob, with OAEP as its default padding. */
    r = t->CryptoAsymCreate(ZQ_ALG_RSA, ZQ_RSA_PAD_OAEP, blob, blobSize, NULL, &ctxSize, &ctx);
    if (r != ZQ_E_BUFFER_TOO_SMALL || (ctxBuffer = malloc(ctxSize)) == NULL) {
        fprintf(stderr, "rsa_roundtrip: cannot size the key context\n");
        goto done;
    }
    if (failed(t->CryptoAsymCreate(ZQ_ALG_RSA, ZQ_RSA_PAD_OAEP, blob, blobSize, ctxBuffer, &ctxSize, &ctx),
               "CryptoAsymCreate")) {
        ctx = NULL;
        goto done;
    }
    if (failed(t->CryptoAsymGetInfo(ctx, 0, ZQ_ASYM_INFO_KEY_BITS, &keyBits), "CryptoAsymGetInfo")) goto done;
    printf("key bits: %u\n", keyBits);

    /* One call with no buffers learns both sizes: random bytes and output. */
    r = t->CryptoAsymEncrypt(ctx, ZQ_RSA_PAD_OAEP, message, messageLength, NULL, &randomLength, NULL, &cipherLength);
    if (r != ZQ_E_BUFFER_TOO_SMALL) {
        failed(ZQ_SUCCEEDED(r) ? ZQ_E_UNEXPECTED : r, "CryptoAsymEncrypt");
        goto done;
    }
    if ((random = malloc(randomLength)) == NULL || (cipher = malloc(cipherLength)) == NULL) goto done;
    if (failed(t->CryptoRngGenerate(rng, NULL, 0, randomLength, random, NULL), "CryptoRngGenerate")) goto done;
    if (failed(t->CryptoAsymEncrypt(ctx, ZQ_RSA_PAD_OAEP, message, messageLength, random, &randomLength, cipher,
                                    &cipherLength),
               "CryptoAsymEncrypt"))
        goto done;
    print_hex("ciphertext", cipher, cipherLength);

    /* Decryption produces at most the ciphertext's length. */
    plainLength = cipherLength;
    if ((plain = malloc(plainLength)) == NULL) goto done;
    if (failed(t->CryptoAsymDecrypt(ctx, ZQ_RSA_PAD_OAEP, cipher, cipherLength, plain, &plainLength),
               "CryptoAsymDecrypt"))
        goto done;
    if (plainLength != messageLength || memcmp(plain, message, messageLength) != 0) {
        fprintf(stderr, "rsa_roundtrip: the decrypted text differs from the message\n");
        goto done;
    }
    printf("round trip: ok\n");
    ok = 1;

done:
    if (ctx != NULL && failed(t->CryptoAsymDestroy(ctx), "CryptoAsymDestroy")) ok = 0;
    if (rng != NULL && failed(t->CryptoRngDestroy(rng), "CryptoRngDestroy")) ok = 0;
    if (blob != NULL) wipe(blob, blobSize); /* it holds the private key */
    if (random != NULL) wipe(random, randomLength);
    if (plain != NULL) wipe(plain, plainLength);
    free(blob);
    free(random);
    free(cipher);
    free(plain);
    free(ctxBuffer);
    free(rngBuffer);
    return ok;
}

int main(int argc, char **argv) {
    const CryptoExportTable *t;
    const char *message = "a message for RSA-OAEP";
    unsigned long bits = 512;
    uint32_t oldEnable = 0;
    char *end = NULL;
    int ok;
    if (argc > 3 || (argc > 1 && ((bits = strtoul(argv[1], &end, 10)) == 0 || *end != 0 || bits > 16384))) {
        fprintf(stderr, "usage: rsa_roundtrip [BITS [MESSAGE]]\n");
        return 2;
    }
    if (argc > 2) message = argv[2];
    if (message[0] == 0) {
        fprintf(stderr, "rsa_roundtrip: the message must not be empty\n");
        return 2;
    }
    t = CryptoGetExportTable();
    if (t->version != ZQ_EXPORT_TABLE_VERSION || t->size < sizeof(CryptoExportTable)) {
        fprintf(stderr, "rsa_roundtrip: not the export table this program knows\n");
        return 1;
    }
    if (failed(t->CryptoInitialize(), "CryptoInitialize")) return 1;
    /* The RSA key-context slots answer ZQ_E_DISABLED until this is 1. */
    ok = !failed(t->CryptoGetParameter(ZQ_PARAM_RSA_ENABLE, &oldEnable), "CryptoGetParameter") &&
         !failed(t->CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1), "CryptoSetParameter") &&
         roundtrip(t, (uint32_t)bits, message);
    if (failed(t->CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, oldEnable), "CryptoSetParameter")) ok = 0;
    if (failed(t->CryptoUninitialize(), "CryptoUninitialize")) ok = 0;
    return ok ? 0 : 1;
}
