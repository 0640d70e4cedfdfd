/*
 * ecdh: two parties each generate an EC key pair on one curve, swap their
 * public points and derive the same ECDH shared secret.
 *
 *   ecdh [secp192k1|secp224k1|secp384r1]     the curve, secp384r1 by default
 *
 * The module has no entropy source: each party's key comes from an RNG
 * context seeded from the operating system (getrandom). A public point
 * travels as SEC 1 octets in compressed form (0x02 or 0x03, then x); the
 * shared secret is the x-coordinate of the shared point, one field element,
 * with no key derivation applied: feed it to a KDF before using it as a key.
 *
 * Prints both public points, the shared secret in hex and "shared secret:
 * agreed" when both sides derived the same bytes.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>

#include "zqmod.h"

static int failed(ZQ_RESULT r, const char *what) {
    if (ZQ_SUCCEEDED(r)) return 0;
    fprintf(stderr, "ecdh: %s failed: 0x%08X\n", what, (unsigned)r);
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

static void print_hex(const char *label, const uint8_t *p, uint32_t n) {
    uint32_t i;
    printf("%s: ", label);
    for (i = 0; i < n; ++i) printf("%02x", p[i]);
    printf("\n");
}

/* One side of the exchange: its generator, its key and its public point. */
struct party {
    void *rngBuffer;
    ZqRngContext *rng;
    uint64_t keyBuffer[2]; /* an EC key object is 16 bytes (12 in a 32-bit process) */
    ZqEcKey *key;
    uint8_t point[128];
    uint32_t pointLength;
};

/* An RNG context (HMAC_DRBG with SHA-256) seeded from the operating system. */
static int create_rng(const CryptoExportTable *t, struct party *p) {
    RngLimits limits;
    uint8_t entropy[256], nonce[128];
    uint32_t size = 0;
    ZQ_RESULT r;
    if (failed(t->CryptoRngGetLimits(ZQ_RNG_HMAC_SHA2, 256, &limits), "CryptoRngGetLimits")) return 0;
    if (limits.minEntropy > sizeof entropy || limits.minNonce > sizeof nonce ||
        !system_random(entropy, limits.minEntropy) || !system_random(nonce, limits.minNonce)) {
        fprintf(stderr, "ecdh: no entropy from the system\n");
        return 0;
    }
    r = t->CryptoRngCreate(ZQ_RNG_HMAC_SHA2, 256, entropy, limits.minEntropy, nonce, limits.minNonce, NULL, 0, NULL,
                           &size, &p->rng);
    if (r == ZQ_E_BUFFER_TOO_SMALL && (p->rngBuffer = malloc(size)) != NULL) {
        r = t->CryptoRngCreate(ZQ_RNG_HMAC_SHA2, 256, entropy, limits.minEntropy, nonce, limits.minNonce, NULL, 0,
                               p->rngBuffer, &size, &p->rng);
    } else if (ZQ_SUCCEEDED(r)) {
        r = ZQ_E_UNEXPECTED;
    }
    wipe(entropy, sizeof entropy);
    if (failed(r, "CryptoRngCreate")) {
        p->rng = NULL;
        return 0;
    }
    return 1;
}

/* Generates the party's key on the curve and reads its public point. */
static int make_key(const CryptoExportTable *t, const ZqEcParams *params, struct party *p) {
    uint32_t size = sizeof p->keyBuffer;
    if (!create_rng(t, p)) return 0;
    if (failed(t->CryptoEcGenerateKey(params, p->rng, p->keyBuffer, &size, &p->key), "CryptoEcGenerateKey")) {
        p->key = NULL;
        return 0;
    }
    p->pointLength = sizeof p->point;
    return !failed(t->CryptoEcGetPublicKey(p->key, p->point, &p->pointLength), "CryptoEcGetPublicKey");
}

static int release(const CryptoExportTable *t, struct party *p) {
    int ok = 1;
    if (p->key != NULL && failed(t->CryptoEcKeyDestroy(p->key), "CryptoEcKeyDestroy")) ok = 0;
    if (p->rng != NULL && failed(t->CryptoRngDestroy(p->rng), "CryptoRngDestroy")) ok = 0;
    free(p->rngBuffer);
    return ok;
}

static int exchange(const CryptoExportTable *t, uint32_t curve) {
    struct party alice, bob;
    uint64_t paramsBuffer[1];
    uint32_t size = sizeof paramsBuffer, fieldBits = 0, secretLength, length;
    ZqEcParams *params = NULL;
    uint8_t secretA[64], secretB[64];
    int ok = 0;

    memset(&alice, 0, sizeof alice);
    memset(&bob, 0, sizeof bob);
    if (failed(t->CryptoEcParamsCreate(ZQ_ALG_EC, curve, paramsBuffer, &size, &params), "CryptoEcParamsCreate"))
        return 0;
    if (!make_key(t, params, &alice) || !make_key(t, params, &bob)) goto done;
    /* A key does not refer to its parameters object, which can go at once. */
    if (failed(t->CryptoEcParamsDestroy(params), "CryptoEcParamsDestroy")) goto done;
    params = NULL;
    print_hex("public A", alice.point, alice.pointLength);
    print_hex("public B", bob.point, bob.pointLength);

    /* The secret is (field bits + 7) / 8 bytes; the in/out length stays as passed. */
    if (failed(t->CryptoEcGetInfo(alice.key, ZQ_EC_INFO_FIELD_BITS, &fieldBits), "CryptoEcGetInfo")) goto done;
    secretLength = (fieldBits + 7) / 8;
    if (secretLength > sizeof secretA) goto done;
    length = sizeof secretA;
    if (failed(t->CryptoEcDeriveSecret(alice.key, bob.point, bob.pointLength, secretA, &length),
               "CryptoEcDeriveSecret"))
        goto done;
    length = sizeof secretB;
    if (failed(t->CryptoEcDeriveSecret(bob.key, alice.point, alice.pointLength, secretB, &length),
               "CryptoEcDeriveSecret"))
        goto done;
    if (memcmp(secretA, secretB, secretLength) != 0) {
        fprintf(stderr, "ecdh: the two sides derived different secrets\n");
        goto done;
    }
    print_hex("shared secret", secretA, secretLength);
    printf("shared secret: agreed\n");
    ok = 1;

done:
    if (params != NULL) t->CryptoEcParamsDestroy(params);
    if (!release(t, &alice)) ok = 0;
    if (!release(t, &bob)) ok = 0;
    wipe(secretA, sizeof secretA);
    wipe(secretB, sizeof secretB);
    return ok;
}

int main(int argc, char **argv) {
    static const struct {
        const char *name;
        uint32_t id;
    } curves[] = {{"secp192k1", ZQ_EC_CURVE_SECP192K1},
                  {"secp224k1", ZQ_EC_CURVE_SECP224K1},
                  {"secp384r1", ZQ_EC_CURVE_SECP384R1}};
    const CryptoExportTable *t;
    uint32_t curve = ZQ_EC_CURVE_SECP384R1;
    size_t i;
    int ok;
    if (argc > 2) {
        fprintf(stderr, "usage: ecdh [secp192k1|secp224k1|secp384r1]\n");
        return 2;
    }
    if (argc == 2) {
        curve = 0;
        for (i = 0; i < sizeof curves / sizeof curves[0]; ++i)
            if (strcmp(argv[1], curves[i].name) == 0) curve = curves[i].id;
        if (curve == 0) {
            fprintf(stderr, "ecdh: unknown curve '%s' (secp192k1, secp224k1 or secp384r1)\n", argv[1]);
            return 2;
        }
    }
    t = CryptoGetExportTable();
    if (t->version != ZQ_EXPORT_TABLE_VERSION || t->size < sizeof(CryptoExportTable)) {
        fprintf(stderr, "ecdh: not the export table this program knows\n");
        return 1;
    }
    if (failed(t->CryptoInitialize(), "CryptoInitialize")) return 1;
    ok = exchange(t, curve);
    if (failed(t->CryptoUninitialize(), "CryptoUninitialize")) ok = 0;
    return ok ? 0 : 1;
}
