// The SP 800-90A generator object (Drbg): its fields, status machine and
// limits, the generic steps around the mechanisms, and both continuous tests
// (entropy input blocks against each other, every output block against the
// previous one). The mechanisms themselves (Hash_DRBG, HMAC_DRBG, CTR_DRBG)
// sit behind four operation pointers that their setup fills.
//
// DrbgInit, DrbgInstantiate, DrbgReseed, DrbgGenerate, DrbgUninstantiate and
// DrbgCheckEntropy return a ZQ_RESULT; the block tests, the mechanism
// operations and the setups return 1 on success and 0 on failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <openssl/aes.h>

#include "digest/zq_hmac.h"
#include "digest/zq_ossl_utl_md.h"
#include "zq_layout.h"
#include "zq_result.h"

namespace zq {
namespace rng {

// Flags.
constexpr uint32_t ZQ_DRBG_FLAG_USE_DF = 1;  // CTR_DRBG: block-cipher derivation function
constexpr uint32_t ZQ_DRBG_FLAG_TEST = 2;    // no continuous tests, no withheld block

// Generator type numbers (OpenSSL object numbers of the primitives: a
// Hash_DRBG has its digest's number, the others those of HMAC-SHA-x and
// AES-x-CTR). kDrbgTypeHmacSha512 shares its value with the SHA3-224 method
// of the digest layer; the two spaces never meet.
constexpr int32_t kDrbgTypeHashSha1 = ZQ_MD_TYPE_SHA1;
constexpr int32_t kDrbgTypeHashSha224 = ZQ_MD_TYPE_SHA224;
constexpr int32_t kDrbgTypeHashSha256 = ZQ_MD_TYPE_SHA256;
constexpr int32_t kDrbgTypeHashSha384 = ZQ_MD_TYPE_SHA384;
constexpr int32_t kDrbgTypeHashSha512 = ZQ_MD_TYPE_SHA512;
constexpr int32_t kDrbgTypeHmacSha1 = 163;
constexpr int32_t kDrbgTypeHmacSha224 = 798;
constexpr int32_t kDrbgTypeHmacSha256 = 799;
constexpr int32_t kDrbgTypeHmacSha384 = 800;
constexpr int32_t kDrbgTypeHmacSha512 = 801;
constexpr int32_t kDrbgTypeCtrAes128 = 904;
constexpr int32_t kDrbgTypeCtrAes256 = 906;

enum DrbgStatus : int32_t {
    kDrbgUninstantiated = 0,
    kDrbgReady = 1,
    kDrbgReseedRequired = 2,
    kDrbgError = 3,
};

constexpr size_t kDrbgLimitMax = 0x7FFFFFF0;
constexpr size_t kDrbgMaxRequest = 65536;
constexpr uint32_t kDrbgReseedInterval = 1u << 24;
constexpr size_t kDrbgMaxBlock = 64;

// Room of the Hash_DRBG values: the largest seedlen, 888 bits.
constexpr size_t kHashDrbgRoom = 111;

struct HashDrbgState {
    const ZQ_MD* md;
    ZQ_MD_CTX ctx;  // bound to the generator's state memory
    uint8_t V[kHashDrbgRoom];
    uint8_t C[kHashDrbgRoom];
    uint8_t scratch[kHashDrbgRoom];
};

struct HmacDrbgState {
    const ZQ_MD* md;
    ZQ_HMAC_CTX hmac;  // its three digest records bound to the state memory
    uint8_t Key[kDrbgMaxBlock];
    uint8_t V[kDrbgMaxBlock];
};

struct CtrDrbgState {
    AES_KEY ks;  // schedule of Key
    size_t keyLength;
    uint8_t Key[32];
    uint8_t V[16];
    AES_KEY dfKs;       // the fixed derivation-function key 00 01 02 ...
    AES_KEY scratchKs;  // the derivation function's output key
    uint8_t bcc[16];
    size_t bccFill;
    uint8_t derived[48];
};

#if ZQ_WORD64
constexpr size_t kDrbgMechanismArea = 952;
#else
constexpr size_t kDrbgMechanismArea = 904;
#endif

union DrbgMechanismState {
    HashDrbgState hash;
    HmacDrbgState hmac;
    CtrDrbgState ctr;
    uint8_t area[kDrbgMechanismArea];
};
static_assert(sizeof(DrbgMechanismState) == kDrbgMechanismArea, "one area serves all three mechanisms");

struct Drbg;

struct DrbgMechanism {
    int (*instantiate)(Drbg* d, const uint8_t* entropy, uint32_t entropyLength, const uint8_t* nonce,
                       uint32_t nonceLength, const uint8_t* pers, uint32_t persLength);
    int (*reseed)(Drbg* d, const uint8_t* entropy, uint32_t entropyLength, const uint8_t* adin,
                  uint32_t adinLength);
    int (*generate)(Drbg* d, uint8_t* out, uint32_t outLength, const uint8_t* adin, uint32_t adinLength);
    int (*uninstantiate)(Drbg* d);
};

struct Drbg {
    int32_t type;
    uint32_t flags;
    uint32_t strength;
    size_t blockLength;
    size_t maxRequest;
    size_t minEntropy;
    size_t maxEntropy;
    size_t minNonce;
    size_t maxNonce;  // 0: the mechanism takes no nonce
    size_t maxPersonalization;
    size_t maxAdditionalInput;
    uint32_t reseedCounter;
    uint32_t reseedInterval;
    size_t seedLength;
    int32_t status;
    DrbgMechanismState state;
    DrbgMechanism ops;
    size_t entropyBlockLength;
    uint8_t lastBlock[kDrbgMaxBlock];
    int32_t lastBlockValid;
};
static_assert(sizeof(Drbg) == zq::layout::kDrbgSize, "generator object");
#if ZQ_WORD64
static_assert(offsetof(Drbg, blockLength) == 16 && offsetof(Drbg, reseedCounter) == 80 &&
                  offsetof(Drbg, status) == 96 && offsetof(Drbg, state) == 104 && offsetof(Drbg, ops) == 1056 &&
                  offsetof(Drbg, lastBlock) == 1096 && offsetof(Drbg, lastBlockValid) == 1160,
              "generator fields");
#else
static_assert(offsetof(Drbg, blockLength) == 12 && offsetof(Drbg, reseedCounter) == 44 &&
                  offsetof(Drbg, status) == 56 && offsetof(Drbg, state) == 60 && offsetof(Drbg, ops) == 964 &&
                  offsetof(Drbg, lastBlock) == 984 && offsetof(Drbg, lastBlockValid) == 1048,
              "generator fields");
#endif

// The constant operation tables the setups install. A generator in a
// caller's buffer holds a copy; validation compares it with these before any
// operation is called through it.
extern const DrbgMechanism kDrbgHashMechanism;
extern const DrbgMechanism kDrbgHmacMechanism;
extern const DrbgMechanism kDrbgCtrMechanism;

// Mechanism kinds of a type number.
enum DrbgKind { kDrbgKindNone, kDrbgKindHash, kDrbgKindHmac, kDrbgKindCtr };
DrbgKind DrbgKindOf(int32_t type);

// The mechanism setups (parameters and operations; no state memory is bound).
int ZQ_drbg_hash_setup(Drbg* d);
int ZQ_drbg_hmac_setup(Drbg* d);
int ZQ_drbg_ctr_setup(Drbg* d);
// CTR_DRBG's lengths and limits for d->type and d->flags (key length,
// strength, block and seed lengths, the input bounds); 0 for another type.
int ZQ_drbg_ctr_parameters(Drbg* d);
// The type's setup: 1, 0 when it fails, -1 for an unknown type number.
int DrbgSetup(Drbg* d, int32_t type, uint32_t flags);

// Effective entropy bounds for a given test block length (0 in test mode).
size_t DrbgEffectiveMinEntropy(const Drbg* d, size_t testBlock);
size_t DrbgEffectiveMaxEntropy(const Drbg* d, size_t testBlock);

ZQ_RESULT DrbgInit(Drbg* d, int32_t type, uint32_t flags, void* memory, uint32_t memoryLength);
ZQ_RESULT DrbgInstantiate(Drbg* d, const void* entropy, uint32_t entropyLength, const void* nonce,
                          uint32_t nonceLength, const void* pers, uint32_t persLength);
ZQ_RESULT DrbgReseed(Drbg* d, const void* entropy, uint32_t entropyLength, const void* adin, uint32_t adinLength);
ZQ_RESULT DrbgGenerate(Drbg* d, uint32_t strength, const void* adin, uint32_t adinLength, uint32_t outLength,
                       void* out, uint32_t* remaining);
ZQ_RESULT DrbgUninstantiate(Drbg* d);
// The usable entropy (the reference block dropped outside test mode).
ZQ_RESULT DrbgCheckEntropy(const Drbg* d, const uint8_t* entropy, uint32_t length, const uint8_t** usable,
                           uint32_t* usableLength);
// The output test of one block: 1 pass, 0 fail (the module is then in the error state).
int DrbgCheckBlock(Drbg* d, const uint8_t* block);
// The output test over `count` consecutive blocks of the block length, in
// order, each against the one before it; lastBlock ends as the final one.
int DrbgCheckBlocks(Drbg* d, const uint8_t* blocks, size_t count);
// The same outcome for a run whose pairs were already compared as it was
// computed (`repeated`: some block equals the one before it, the first
// compared with lastBlock as it stood).
int DrbgConcludeRun(Drbg* d, const uint8_t* blocks, size_t count, bool repeated);
// After a failed DrbgCheckBlocks or DrbgConcludeRun: the index of the first block that did not
// pass. Blocks from there on were never released and must not stay in the output.
size_t DrbgFirstRepeatedBlock(const Drbg* d, const uint8_t* blocks, size_t count);

// The lengths and limits a generator of d->type and d->flags is set up with
// (for CTR_DRBG also its key length), the digest generators' from their
// digest's output length: what the set-up writes, and what every later call
// finds unless the context was damaged. False for an unknown type.
bool DrbgSetParameters(Drbg* d, uint32_t mdSize);

// The parameters the two digest generators share, from the digest length:
// strength 128 for SHA-1, 192 for SHA-224, 256 otherwise; min entropy =
// strength / 8, min nonce half of it, every other bound the module maximum.
// Only seedlen differs between Hash_DRBG and HMAC_DRBG.
inline void DrbgSetDigestParameters(Drbg* d, uint32_t mdSize, size_t seedLength) {
    d->strength = mdSize == 20 ? 128 : mdSize == 28 ? 192 : 256;
    d->blockLength = mdSize;
    d->seedLength = seedLength;
    d->minEntropy = d->strength / 8;
    d->maxEntropy = kDrbgLimitMax;
    d->minNonce = d->minEntropy / 2;
    d->maxNonce = kDrbgLimitMax;
    d->maxPersonalization = kDrbgLimitMax;
    d->maxAdditionalInput = kDrbgLimitMax;
    d->maxRequest = kDrbgMaxRequest;
    d->reseedInterval = kDrbgReseedInterval;
}

// The output step shared by the mechanisms: outside test mode, while no
// block has been kept yet, the computed block is only kept as the reference
// (returns 1 with *withheld set); otherwise it is tested.
inline int DrbgTakeBlock(Drbg* d, const uint8_t* block, bool* withheld) {
    if ((d->flags & ZQ_DRBG_FLAG_TEST) == 0 && d->lastBlockValid == 0) {
        std::memcpy(d->lastBlock, block, d->blockLength);
        d->lastBlockValid = 1;
        *withheld = true;
        return 1;
    }
    *withheld = false;
    return DrbgCheckBlock(d, block);
}

}  // namespace rng
}  // namespace zq

#ifdef ZQ_TEST_HOOKS
// Test builds only: the next tested output block meets a copy of itself as
// its predecessor, as if the mechanism had produced it twice.
extern "C" void ZQ_test_drbg_repeat_next_block(void);
#endif
