/*
 * zqmod.h - the public interface of the cryptographic module.
 *
 * A client reaches every service through one table of function pointers,
 * obtained from the only export of the library, CryptoGetExportTable().
 *
 * Conventions, said once here:
 *  - Every slot returns a ZQ_RESULT. Success is a non-negative value
 *    (ZQ_S_OK or ZQ_S_FALSE); test with ZQ_SUCCEEDED(), never against 0.
 *  - Lengths are 32-bit. A pointer may be null only when its length is 0.
 *  - Sizes are negotiated through an in/out u32: a null or short output
 *    answers ZQ_E_BUFFER_TOO_SMALL and the needed length is written back.
 *  - Contexts live in caller buffers; a context handle is the address of
 *    its buffer and is valid only at the address where it was created.
 *    A buffer may lie at any address: no alignment is asked for.
 *  - A context is accepted only as the module wrote it: a moved, copied,
 *    resized, relabelled or otherwise damaged context answers
 *    ZQ_E_INVALID_ARG and is left as it is.
 *  - Aliasing. No output of a call may lie inside the context it works on,
 *    and no input either, except for encryption and decryption, which only
 *    read their context (their data and IV may come from it). For a create
 *    or an import, neither inputs nor outputs may lie inside the bytes of
 *    the buffer the new context takes (the first `*size` bytes it asks for).
 *    Such a call answers ZQ_E_INVALID_ARG and changes nothing. A cipher's
 *    input and output may be the same buffer (in place) or apart; when they
 *    overlap shifted against each other, encryption and decryption answer
 *    ZQ_E_INVALID_ARG. CryptoRngGenerate's output may not overlap its
 *    additional input (ZQ_E_INVALID_ARG). CryptoPbkdf2Derive's output may
 *    overlap the password and the salt: both are read before any output
 *    is written. Any other inputs may overlap each other freely.
 *  - The module has no entropy source: generators are seeded by the caller.
 *  - No slot is thread-safe on one context; different contexts may be used
 *    from different threads at once.
 *
 * This header compiles as C99 and as C++ and exposes no internal type.
 */
#ifndef ZQMOD_H
#define ZQMOD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef ZQ_CALL
#define ZQ_CALL
#endif

/* ---- Result codes ------------------------------------------------------ */

typedef int32_t ZQ_RESULT;

#define ZQ_SUCCEEDED(r) ((ZQ_RESULT)(r) >= 0)
#define ZQ_FAILED(r) ((ZQ_RESULT)(r) < 0)

#define ZQ_S_OK ((ZQ_RESULT)0x00000000)
#define ZQ_S_FALSE ((ZQ_RESULT)0x00000001)

#define ZQ_E_UNEXPECTED ((ZQ_RESULT)0x80000040u)
#define ZQ_E_OUT_OF_MEMORY ((ZQ_RESULT)0x80000041u)
#define ZQ_E_NOT_SUPPORTED ((ZQ_RESULT)0x80000042u)
#define ZQ_E_NOT_IMPLEMENTED ((ZQ_RESULT)0x80000043u)
#define ZQ_E_BUFFER_TOO_SMALL ((ZQ_RESULT)0x80000044u)
#define ZQ_E_ACCESS_DENIED ((ZQ_RESULT)0x80000045u)
#define ZQ_E_INVALID_ARG ((ZQ_RESULT)0x80000046u)
#define ZQ_E_NO_MATCH ((ZQ_RESULT)0x8000004Au)
#define ZQ_E_CRYPTO_FAILED ((ZQ_RESULT)0x8000004Bu)
#define ZQ_E_OVERFLOW ((ZQ_RESULT)0x80000062u)
#define ZQ_E_INVALID_STATE ((ZQ_RESULT)0x8000006Au)
#define ZQ_E_NOT_INITIALIZED ((ZQ_RESULT)0x8000006Bu)
#define ZQ_E_DISABLED ((ZQ_RESULT)0x8000006Cu)

#define ZQ_E_MODULE_ERROR_STATE ((ZQ_RESULT)0xA1F00001u)
#define ZQ_E_DRBG_ENTROPY_STUCK ((ZQ_RESULT)0xA1F00002u)
#define ZQ_E_DRBG_REQUEST_TOO_LARGE ((ZQ_RESULT)0xA1F00003u)
#define ZQ_E_DRBG_ENTROPY_TOO_SHORT ((ZQ_RESULT)0xA1F00004u)
#define ZQ_E_DRBG_ENTROPY_TOO_LONG ((ZQ_RESULT)0xA1F00005u)
#define ZQ_E_DRBG_NONCE_TOO_SHORT ((ZQ_RESULT)0xA1F00006u)
#define ZQ_E_DRBG_NONCE_TOO_LONG ((ZQ_RESULT)0xA1F00007u)
#define ZQ_E_DRBG_PERS_TOO_LONG ((ZQ_RESULT)0xA1F00008u)
#define ZQ_E_DRBG_ADIN_TOO_LONG ((ZQ_RESULT)0xA1F00009u)
#define ZQ_E_DRBG_RESEED_REQUIRED ((ZQ_RESULT)0xA1F0000Au)

/* Reserved: no slot returns these, but they belong to the same code space. */
#define ZQ_E_NOT_FOUND ((ZQ_RESULT)0x8000004Cu)
#define ZQ_E_ALREADY_REGISTERED ((ZQ_RESULT)0x8000004Du)
#define ZQ_E_CANCELLED ((ZQ_RESULT)0x80000051u)
#define ZQ_E_INVALID_REQUEST ((ZQ_RESULT)0x80000057u)
#define ZQ_E_IO_ERROR ((ZQ_RESULT)0x80000059u)
#define ZQ_E_INVALID_SIGNATURE ((ZQ_RESULT)0x8000005Au)
#define ZQ_E_REVISION_MISMATCH ((ZQ_RESULT)0x8000005Bu)
#define ZQ_E_INVALID_BUFFER_SIZE ((ZQ_RESULT)0x8000005Cu)
#define ZQ_E_TYPE_MISMATCH ((ZQ_RESULT)0x8000005Du)
#define ZQ_E_INVALID_PARAMETER ((ZQ_RESULT)0x8000005Eu)
#define ZQ_E_NOT_READY ((ZQ_RESULT)0x80000063u)
#define ZQ_E_QUOTA_TOO_LOW ((ZQ_RESULT)0x80000064u)
#define ZQ_E_DATA_TOO_LARGE ((ZQ_RESULT)0x80000065u)
#define ZQ_E_ALREADY_COMMITTED ((ZQ_RESULT)0x80000067u)
#define ZQ_E_BAD_SIGNATURE ((ZQ_RESULT)0x80000071u)
#define ZQ_E_PROTOCOL_ERROR ((ZQ_RESULT)0x80000073u)
#define ZQ_E_TOO_LATE ((ZQ_RESULT)0x80000221u)

/* ---- Module parameters (slots 5 and 6) ---------------------------------- */

#define ZQ_PARAM_RSA_ENABLE 1u /* 0 off (initial), 1 on */
#define ZQ_PARAM_RNG_MODE 2u   /* 1 test mode for new generators, 2 normal (initial) */
#define ZQ_PARAM_FLAVOUR 3u    /* read-only: 3 */

#define ZQ_RNG_MODE_TEST 1u
#define ZQ_RNG_MODE_NORMAL 2u
#define ZQ_FLAVOUR_WEAK 3u

/* ---- Context states (digest and MAC) ------------------------------------ */

#define ZQ_CTX_FRESH 1u
#define ZQ_CTX_UPDATED 2u
#define ZQ_CTX_FINISHED 3u

/* ---- Digests and MACs ----------------------------------------------------- */

#define ZQ_DIGEST_SHA1 2u /* bits 160 */
#define ZQ_DIGEST_SHA2 3u /* bits 224, 256, 384, 512 */
#define ZQ_DIGEST_SHA3 4u /* bits 224, 256, 384, 512 (not for MACs) */

#define ZQ_MAC_VARIANT_HMAC 0u

#define ZQ_DIGEST_INFO_BITS 2u
#define ZQ_DIGEST_INFO_FAMILY 3u

#define ZQ_MAC_INFO_FAMILY 1u
#define ZQ_MAC_INFO_VARIANT 2u
#define ZQ_MAC_INFO_BITS 3u

/* ---- Symmetric ciphers ---------------------------------------------------- */

#define ZQ_CIPHER_AES 2u

#define ZQ_CIPHER_MODE_ECB 1u
#define ZQ_CIPHER_MODE_CBC 2u
#define ZQ_CIPHER_MODE_CFB128 3u
#define ZQ_CIPHER_MODE_XTS 6u
#define ZQ_CIPHER_MODE_CFB8 18u

#define ZQ_CIPHER_INFO_MIN_DATA 1u
#define ZQ_CIPHER_INFO_DATA_GRANULARITY 2u
#define ZQ_CIPHER_INFO_MAX_IV 3u
#define ZQ_CIPHER_INFO_ALGORITHM 5u
#define ZQ_CIPHER_INFO_MODE 6u
#define ZQ_CIPHER_INFO_KEY_BITS 7u
#define ZQ_CIPHER_INFO_MAX_DATA 8u
#define ZQ_CIPHER_INFO_MIN_IV 9u

/* ---- Random bit generators ------------------------------------------------ */

#define ZQ_RNG_HASH_SHA1 1u   /* bits 160 */
#define ZQ_RNG_HASH_SHA2 2u   /* bits 224, 256, 384, 512 */
#define ZQ_RNG_HMAC_SHA1 3u   /* bits 160 */
#define ZQ_RNG_HMAC_SHA2 4u   /* bits 224, 256, 384, 512 */
#define ZQ_RNG_CTR_AES 5u     /* bits 128, 256; no derivation function */
#define ZQ_RNG_CTR_AES_DF 6u  /* bits 128, 256; with derivation function */

#define ZQ_RNG_INFO_STRENGTH 3u
#define ZQ_RNG_INFO_RESEED_INTERVAL 4u
#define ZQ_RNG_INFO_RESEED_COUNTER 5u
#define ZQ_RNG_INFO_MIN_ENTROPY 6u
#define ZQ_RNG_INFO_MAX_ENTROPY 7u
#define ZQ_RNG_INFO_MIN_NONCE 8u
#define ZQ_RNG_INFO_MAX_NONCE 9u
#define ZQ_RNG_INFO_MAX_PERS 10u
#define ZQ_RNG_INFO_MAX_ADIN 11u
#define ZQ_RNG_INFO_BLOCK_LENGTH 12u

/* ---- Asymmetric keys (RSA) and elliptic curves --------------------------- */

#define ZQ_ALG_RSA 1u
#define ZQ_ALG_EC 1u

#define ZQ_RSA_PAD_NONE 1u
#define ZQ_RSA_PAD_PKCS1 2u
#define ZQ_RSA_PAD_OAEP 4u
#define ZQ_RSA_PAD_X931 5u
#define ZQ_RSA_PAD_PSS 6u

#define ZQ_KEY_EXPORT_PUBLIC 1u
#define ZQ_KEY_EXPORT_PRIVATE 2u
#define ZQ_KEY_EXPORT_PAIR 3u
#define ZQ_KEY_EXPORT_FULL 4u

#define ZQ_ASYM_INFO_MAX_INPUT 1u
#define ZQ_ASYM_INFO_KEY_BITS 2u
#define ZQ_ASYM_INFO_KIND3 3u
#define ZQ_ASYM_INFO_DEFAULT_PADDING 4u

#define ZQ_EC_CURVE_SECP192K1 1u
#define ZQ_EC_CURVE_SECP224K1 2u
#define ZQ_EC_CURVE_SECP384R1 3u

#define ZQ_EC_INFO_FIELD_BITS 1u

#define ZQ_RSA_BLOB_MAGIC 0x5253414Bu /* 'RSAK' */

/* ---- Records that cross the table ----------------------------------------- */

#pragma pack(push, 1)
/* Slot 2. 22 bytes in the 64-bit library, 18 in the 32-bit one. */
typedef struct CryptoModuleInfo {
    uint32_t size; /* set by the caller to the length of its record */
    uint16_t major;
    uint16_t minor;
    uint16_t build;
    uint16_t revision;
    uint16_t flavour; /* 3 */
    const char *name; /* "Weak" */
} CryptoModuleInfo;
#pragma pack(pop)

/* A byte range passed by value. */
typedef struct CryptoBuffer {
    void *data;
    uint32_t size;
} CryptoBuffer;

/* Slot 34: seven u32, effective entropy bounds first. */
typedef struct RngLimits {
    uint32_t minEntropy;
    uint32_t maxEntropy;
    uint32_t minNonce;
    uint32_t maxNonce;
    uint32_t maxPersonalization;
    uint32_t maxAdditionalInput;
    uint32_t blockLength;
} RngLimits;

#pragma pack(push, 4)
typedef struct RsaKeyComponent {
    const uint8_t *data;
    uint32_t length;
} RsaKeyComponent;

/* Slots 50 and 51: 100 bytes in the 64-bit library, 68 in the 32-bit one. */
typedef struct RsaKeyComponents {
    uint32_t bitLength;
    RsaKeyComponent publicExponent;
    RsaKeyComponent privateExponent;
    RsaKeyComponent modulus;
    RsaKeyComponent prime1;
    RsaKeyComponent prime2;
    RsaKeyComponent exponent1;
    RsaKeyComponent exponent2;
    RsaKeyComponent coefficient;
} RsaKeyComponents;
#pragma pack(pop)

/* ---- Context handles: opaque, the addresses of the caller's buffers ------ */

typedef struct ZqDigestContext ZqDigestContext;
typedef struct ZqMacContext ZqMacContext;
typedef struct ZqCipherContext ZqCipherContext;
typedef struct ZqRngContext ZqRngContext;
typedef struct ZqAsymContext ZqAsymContext;
typedef struct ZqEcParams ZqEcParams;
typedef struct ZqEcKey ZqEcKey;

/* ---- Slot function types --------------------------------------------------- */

typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoGetVersion)(uint16_t *major, uint16_t *minor, uint16_t *build,
                                                 uint16_t *revision);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoGetModuleInfo)(CryptoModuleInfo *info);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoInitialize)(void);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoUninitialize)(void);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoSetParameter)(uint32_t selector, uint32_t value);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoGetParameter)(uint32_t selector, uint32_t *value);

typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoCipherCreate)(uint32_t algorithm, uint32_t mode, uint32_t keyBits,
                                                   const void *key, uint32_t keyLength, void *buffer,
                                                   uint32_t *size, ZqCipherContext **out);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoCipherDestroy)(ZqCipherContext *ctx);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoCipherClearKey)(ZqCipherContext *ctx);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoCipherEncrypt)(ZqCipherContext *ctx, const void *in, uint32_t inLength,
                                                    const void *iv, uint32_t ivLength, void *out,
                                                    uint32_t *outLength);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoCipherDecrypt)(ZqCipherContext *ctx, const void *in, uint32_t inLength,
                                                    const void *iv, uint32_t ivLength, void *out,
                                                    uint32_t *outLength);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoCipherSetKey)(ZqCipherContext *ctx, const void *key, uint32_t keyLength);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoCipherGetStateInfo)(const void *blob, uint32_t blobLength,
                                                         uint32_t *algorithm, uint32_t *mode,
                                                         uint32_t *keyBits, uint32_t *payloadLength);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoCipherImportState)(const void *blob, uint32_t blobLength, void *buffer,
                                                        uint32_t *size, ZqCipherContext **out);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoCipherExportState)(ZqCipherContext *ctx, void *blob, uint32_t *size);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoCipherGetKey)(ZqCipherContext *ctx, void *out, uint32_t *length);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoCipherCompare)(ZqCipherContext *a, ZqCipherContext *b);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoCipherGenerateKey)(uint32_t algorithm, uint32_t mode, uint32_t keyBits,
                                                        ZqRngContext *rng, void *out, uint32_t *length);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoCipherGetInfo)(ZqCipherContext *ctx, uint32_t selector, uint32_t *value);

typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoPbkdf2Derive)(ZqMacContext *mac, const void *password,
                                                   uint32_t passwordLength, const void *salt,
                                                   uint32_t saltLength, uint32_t iterations, void *out,
                                                   uint32_t outLength);

typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoMacCreate)(uint32_t family, uint32_t variant, uint32_t bits,
                                                const void *key, uint32_t keyLength, void *buffer,
                                                uint32_t *size, ZqMacContext **out);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoMacInit)(ZqMacContext *ctx, const void *key, uint32_t keyLength);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoMacDestroy)(ZqMacContext *ctx);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoMacUpdate)(ZqMacContext *ctx, const void *data, uint32_t length);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoMacFinal)(ZqMacContext *ctx, void *out, uint32_t outLength);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoMacGetInfo)(ZqMacContext *ctx, uint32_t selector, uint32_t *value);

typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoDigestCreate)(uint32_t family, uint32_t bits, void *buffer,
                                                   uint32_t *size, ZqDigestContext **out);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoDigestReset)(ZqDigestContext *ctx);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoDigestDestroy)(ZqDigestContext *ctx);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoDigestUpdate)(ZqDigestContext *ctx, const void *data, uint32_t length);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoDigestFinal)(ZqDigestContext *ctx, void *out, uint32_t outLength);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoDigestGetInfo)(ZqDigestContext *ctx, uint32_t selector, uint32_t *value);

typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoRngCreate)(uint32_t rngType, uint32_t bits, const void *entropy,
                                                uint32_t entropyLength, const void *nonce,
                                                uint32_t nonceLength, const void *personalization,
                                                uint32_t personalizationLength, void *buffer,
                                                uint32_t *size, ZqRngContext **out);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoRngGetLimits)(uint32_t rngType, uint32_t bits, RngLimits *limits);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoRngReseed)(ZqRngContext *ctx, const void *entropy, uint32_t entropyLength,
                                                const void *additionalInput, uint32_t additionalInputLength);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoRngDestroy)(ZqRngContext *ctx);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoRngGenerate)(ZqRngContext *ctx, const void *additionalInput,
                                                  uint32_t additionalInputLength, uint32_t outLength,
                                                  void *out, uint32_t *remaining);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoRngGetInfo)(ZqRngContext *ctx, uint32_t selector, uint32_t *value);

typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoAsymGenerateKey)(uint32_t algorithm, uint32_t bits,
                                                      uint32_t publicExponent, ZqRngContext *rng,
                                                      void *out, uint32_t *size);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoAsymCreate)(uint32_t algorithm, uint32_t defaultPadding,
                                                 const void *keyBlob, uint32_t keyBlobLength, void *buffer,
                                                 uint32_t *size, ZqAsymContext **out);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoAsymDestroy)(ZqAsymContext *ctx);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoAsymExportKey)(ZqAsymContext *ctx, uint32_t exportType, void *out,
                                                    uint32_t *size);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoAsymEncrypt)(ZqAsymContext *ctx, uint32_t padding, const void *in,
                                                  uint32_t inLength, const void *random,
                                                  uint32_t *randomLength, void *out, uint32_t *outLength);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoAsymDecrypt)(ZqAsymContext *ctx, uint32_t padding, const void *in,
                                                  uint32_t inLength, void *out, uint32_t *outLength);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoAsymExportState)(ZqAsymContext *ctx, uint32_t exportType, void *out,
                                                      uint32_t *size);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoAsymImportState)(const void *blob, uint32_t blobLength, void *buffer,
                                                      uint32_t *size, ZqAsymContext **out);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoAsymGetInfo)(ZqAsymContext *ctx, uint32_t padding, uint32_t kind,
                                                  uint32_t *value);

typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoRsaBlobBuild)(const RsaKeyComponents *components, CryptoBuffer out,
                                                   uint32_t *requiredSize);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoRsaBlobParse)(CryptoBuffer blob, RsaKeyComponents *components);

typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoEcParamsCreate)(uint32_t algorithm, uint32_t curveId, void *buffer,
                                                     uint32_t *size, ZqEcParams **out);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoEcGenerateKey)(const ZqEcParams *params, ZqRngContext *rng, void *buffer,
                                                    uint32_t *size, ZqEcKey **out);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoEcGetInfo)(const ZqEcKey *key, uint32_t selector, uint32_t *value);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoEcExportState)(const ZqEcKey *key, uint32_t exportType, void *out,
                                                    uint32_t *size);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoEcImportState)(const void *blob, uint32_t blobLength, void *buffer,
                                                    uint32_t *size, ZqEcKey **out);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoEcGetPublicKey)(const ZqEcKey *key, void *out, uint32_t *length);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoEcGetPrivateKey)(const ZqEcKey *key, void *out, uint32_t *length);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoEcDeriveSecret)(const ZqEcKey *key, const void *peer, uint32_t peerLength,
                                                     void *out, uint32_t *length);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoEcKeyDestroy)(ZqEcKey *key);
typedef ZQ_RESULT(ZQ_CALL *PFN_CryptoEcParamsDestroy)(ZqEcParams *params);

typedef void(ZQ_CALL *PFN_CryptoReserved)(void);

/* ---- The export table ------------------------------------------------------- */

#define ZQ_EXPORT_TABLE_VERSION 2u
#define ZQ_EXPORT_TABLE_SLOTS 62u

/* Slot k lies at byte offset 8*k (64-bit) or 4*(k+1) (32-bit). */
typedef struct CryptoExportTable {
    uint32_t size; /* 504 (64-bit), 256 (32-bit) */
    uint16_t version; /* 2 */
    uint16_t reserved;
    PFN_CryptoGetVersion CryptoGetVersion;                 /* 1 */
    PFN_CryptoGetModuleInfo CryptoGetModuleInfo;           /* 2 */
    PFN_CryptoInitialize CryptoInitialize;                 /* 3 */
    PFN_CryptoUninitialize CryptoUninitialize;             /* 4 */
    PFN_CryptoSetParameter CryptoSetParameter;             /* 5 */
    PFN_CryptoGetParameter CryptoGetParameter;             /* 6 */
    PFN_CryptoCipherCreate CryptoCipherCreate;             /* 7 */
    PFN_CryptoCipherDestroy CryptoCipherDestroy;           /* 8 */
    PFN_CryptoCipherClearKey CryptoCipherClearKey;         /* 9 */
    PFN_CryptoCipherEncrypt CryptoCipherEncrypt;           /* 10 */
    PFN_CryptoCipherDecrypt CryptoCipherDecrypt;           /* 11 */
    PFN_CryptoCipherSetKey CryptoCipherSetKey;             /* 12 */
    PFN_CryptoCipherGetStateInfo CryptoCipherGetStateInfo; /* 13 */
    PFN_CryptoCipherImportState CryptoCipherImportState;   /* 14 */
    PFN_CryptoCipherExportState CryptoCipherExportState;   /* 15 */
    PFN_CryptoCipherGetKey CryptoCipherGetKey;             /* 16 */
    PFN_CryptoCipherCompare CryptoCipherCompare;           /* 17 */
    PFN_CryptoCipherGenerateKey CryptoCipherGenerateKey;   /* 18 */
    PFN_CryptoCipherGetInfo CryptoCipherGetInfo;           /* 19 */
    PFN_CryptoPbkdf2Derive CryptoPbkdf2Derive;             /* 20 */
    PFN_CryptoMacCreate CryptoMacCreate;                   /* 21 */
    PFN_CryptoMacInit CryptoMacInit;                       /* 22 */
    PFN_CryptoMacDestroy CryptoMacDestroy;                 /* 23 */
    PFN_CryptoMacUpdate CryptoMacUpdate;                   /* 24 */
    PFN_CryptoMacFinal CryptoMacFinal;                     /* 25 */
    PFN_CryptoMacGetInfo CryptoMacGetInfo;                 /* 26 */
    PFN_CryptoDigestCreate CryptoDigestCreate;             /* 27 */
    PFN_CryptoDigestReset CryptoDigestReset;               /* 28 */
    PFN_CryptoDigestDestroy CryptoDigestDestroy;           /* 29 */
    PFN_CryptoDigestUpdate CryptoDigestUpdate;             /* 30 */
    PFN_CryptoDigestFinal CryptoDigestFinal;               /* 31 */
    PFN_CryptoDigestGetInfo CryptoDigestGetInfo;           /* 32 */
    PFN_CryptoRngCreate CryptoRngCreate;                   /* 33 */
    PFN_CryptoRngGetLimits CryptoRngGetLimits;             /* 34 */
    PFN_CryptoRngReseed CryptoRngReseed;                   /* 35 */
    PFN_CryptoRngDestroy CryptoRngDestroy;                 /* 36 */
    PFN_CryptoRngGenerate CryptoRngGenerate;               /* 37 */
    PFN_CryptoRngGetInfo CryptoRngGetInfo;                 /* 38 */
    PFN_CryptoAsymGenerateKey CryptoAsymGenerateKey;       /* 39 */
    PFN_CryptoAsymCreate CryptoAsymCreate;                 /* 40 */
    PFN_CryptoAsymDestroy CryptoAsymDestroy;               /* 41 */
    PFN_CryptoAsymExportKey CryptoAsymExportKey;           /* 42 */
    PFN_CryptoAsymEncrypt CryptoAsymEncrypt;               /* 43 */
    PFN_CryptoAsymDecrypt CryptoAsymDecrypt;               /* 44 */
    PFN_CryptoAsymExportState CryptoAsymExportState;       /* 45 */
    PFN_CryptoAsymImportState CryptoAsymImportState;       /* 46 */
    PFN_CryptoAsymGetInfo CryptoAsymGetInfo;               /* 47 */
    PFN_CryptoReserved Reserved48;                         /* 48, null */
    PFN_CryptoReserved Reserved49;                         /* 49, null */
    PFN_CryptoRsaBlobBuild CryptoRsaBlobBuild;             /* 50 */
    PFN_CryptoRsaBlobParse CryptoRsaBlobParse;             /* 51 */
    PFN_CryptoEcParamsCreate CryptoEcParamsCreate;         /* 52 */
    PFN_CryptoEcGenerateKey CryptoEcGenerateKey;           /* 53 */
    PFN_CryptoEcGetInfo CryptoEcGetInfo;                   /* 54 */
    PFN_CryptoEcExportState CryptoEcExportState;           /* 55 */
    PFN_CryptoEcImportState CryptoEcImportState;           /* 56 */
    PFN_CryptoEcGetPublicKey CryptoEcGetPublicKey;         /* 57 */
    PFN_CryptoEcGetPrivateKey CryptoEcGetPrivateKey;       /* 58 */
    PFN_CryptoEcDeriveSecret CryptoEcDeriveSecret;         /* 59 */
    PFN_CryptoEcKeyDestroy CryptoEcKeyDestroy;             /* 60 */
    PFN_CryptoEcParamsDestroy CryptoEcParamsDestroy;       /* 61 */
    PFN_CryptoReserved Reserved62;                         /* 62, null */
} CryptoExportTable;

/* The only export of the user-mode libraries. Cannot fail; needs no
 * initialisation; every call returns the same address. */
typedef const CryptoExportTable *(ZQ_CALL *PFN_CryptoGetExportTable)(void);
const CryptoExportTable *ZQ_CALL CryptoGetExportTable(void);

#ifdef __cplusplus
}
#endif

#endif /* ZQMOD_H */
