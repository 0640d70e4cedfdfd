// CTR_DRBG (SP 800-90A 10.2.1) over AES-128 or AES-256, the counter field
// being the whole 128-bit V, with or without the block-cipher derivation
// function (10.3.2). AES runs through the module's one AES switch (AES-NI or
// the portable code). With AES-NI the output run and the Update's blocks come
// from the counter kernel (zq_aes_kernels.h), which makes the counters in
// registers and compares each output block with the one before it as it
// stores it; the portable path lays the counters out in the caller's buffer,
// encrypts them there and tests the run after.
#include <cstring>

#include "symmetric/zq_aes_block.h"
#include "symmetric/zq_aes_kernels.h"
#include "zq_drbg.h"
#include "zq_drbg_util.h"
#include "zq_wipe.h"

namespace zq {
namespace rng {

namespace {

namespace aes = zq::symmetric::aes;

CtrDrbgState& S(Drbg* d) { return d->state.ctr; }
bool UsesDf(const Drbg* d) { return (d->flags & ZQ_DRBG_FLAG_USE_DF) != 0; }

// The fixed key of the derivation function: 00 01 02 ... 1F.
const uint8_t kDfKey[32] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                            0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
                            0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};

// The 128-bit V as two host words, for laying out runs of counters.
struct Counter {
    uint64_t hi, lo;
};
Counter LoadCounter(const uint8_t v[16]) {
    Counter c;
    std::memcpy(&c.hi, v, 8);
    std::memcpy(&c.lo, v + 8, 8);
    c.hi = __builtin_bswap64(c.hi);
    c.lo = __builtin_bswap64(c.lo);
    return c;
}
void StoreCounter(const Counter& c, uint8_t v[16]) {
    const uint64_t hi = __builtin_bswap64(c.hi), lo = __builtin_bswap64(c.lo);
    std::memcpy(v, &hi, 8);
    std::memcpy(v + 8, &lo, 8);
}
// V + 1 without a branch on V (the key stream's counter is secret): the
// carry out of the low word is 1 exactly when the new low word is 0. The
// empty asm keeps the compiler from folding a caller's loop count into the
// counter, which would make the loop's exit test compare secret words.
inline void Step(Counter& c) {
    uint64_t lo = c.lo + 1;
    __asm__("" : "+r"(lo));
    c.lo = lo;
    c.hi += ((lo | (0 - lo)) >> 63) ^ 1;
}

// Writes the next `count` counter blocks (V + 1, V + 2, ...) and advances c.
void LayOutCounters(Counter& c, uint8_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        Step(c);
        StoreCounter(c, out + 16 * i);
    }
}

// CTR_DRBG_Update (10.2.1.2): temp = AES(Key, V+1) || AES(Key, V+2) [|| AES(Key, V+3)],
// temp ^= provided data (only the bytes present; missing ones count as zero),
// Key = leftmost k bytes, V = the next 16.
void Update(Drbg* d, const uint8_t* provided, size_t providedLength) {
    CtrDrbgState& s = S(d);
    const size_t k = s.keyLength;
    const size_t blocks = (k + 16) / 16;
    uint8_t temp[48];
    if (aes::UseAesNi()) {
        uint8_t v[16];
        std::memcpy(v, s.V, 16);
        (void)aes::kernels::CounterBlocks(temp, blocks, &s.ks, v, s.V);  // no output test here
        ZQ_wipe(v, sizeof v);
    } else {
        Counter c = LoadCounter(s.V);
        for (size_t i = 0; i < blocks; ++i) {
            Step(c);
            StoreCounter(c, temp + 16 * i);
        }
        aes::EncryptBlocks(temp, temp, blocks, &s.ks);
    }
    const size_t n = providedLength < k + 16 ? providedLength : k + 16;
    for (size_t i = 0; i < n; ++i) temp[i] ^= provided[i];
    std::memcpy(s.Key, temp, k);
    std::memcpy(s.V, temp + k, 16);
    aes::SetEncryptKey(s.Key, static_cast<uint32_t>(k), &s.ks);
    ZQ_wipe(temp, sizeof temp);
}

// One byte into the BCC chain: chain ^= byte; a full chain block is encrypted.
inline void BccByte(CtrDrbgState& s, uint8_t byte) {
    s.bcc[s.bccFill++] ^= byte;
    if (s.bccFill == 16) {
        aes::EncryptBlock(s.bcc, s.bcc, &s.dfKs);
        s.bccFill = 0;
    }
}
void BccBytes(CtrDrbgState& s, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) BccByte(s, p[i]);
}

// Block_Cipher_df (10.3.2) of the concatenated pieces into s.derived
// (seedLength bytes). The chains of BCC run one after the other over the
// pieces in place, so S = L || N || input || 0x80 || 0* is never built.
void Df(Drbg* d, const Piece* pieces, size_t count) {
    CtrDrbgState& s = S(d);
    const size_t seedLength = d->seedLength;
    const size_t k = s.keyLength;
    size_t inputLength = 0;
    for (size_t i = 0; i < count; ++i) inputLength += pieces[i].length;
    uint8_t ln[8];
    zq::rng::StoreBigEndian32(ln, static_cast<uint32_t>(inputLength));
    zq::rng::StoreBigEndian32(ln + 4, static_cast<uint32_t>(seedLength));
    const size_t sLength = 8 + inputLength + 1;
    const size_t padding = (16 - sLength % 16) % 16;
    // Steps 8 to 10: temp = BCC(K, IV_i || S) for i = 0, 1, ..., seedLength bytes.
    for (size_t chain = 0; chain * 16 < seedLength; ++chain) {
        std::memset(s.bcc, 0, sizeof s.bcc);
        s.bccFill = 0;
        uint8_t iv[16] = {0};
        zq::rng::StoreBigEndian32(iv, static_cast<uint32_t>(chain));
        BccBytes(s, iv, sizeof iv);
        BccBytes(s, ln, sizeof ln);
        for (size_t i = 0; i < count; ++i) BccBytes(s, pieces[i].data, pieces[i].length);
        BccByte(s, 0x80);
        for (size_t i = 0; i < padding; ++i) BccByte(s, 0x00);
        std::memcpy(s.derived + 16 * chain, s.bcc, 16);
    }
    // Steps 11 to 15: K = leftmost k bytes, X = the next 16; X = AES(K, X) repeated.
    aes::SetEncryptKey(s.derived, static_cast<uint32_t>(k), &s.scratchKs);
    uint8_t x[16];
    std::memcpy(x, s.derived + k, 16);
    for (size_t done = 0; done < seedLength; done += 16) {
        aes::EncryptBlock(x, x, &s.scratchKs);
        std::memcpy(s.derived + done, x, 16);
    }
    ZQ_wipe(x, sizeof x);
    ZQ_wipe(s.bcc, sizeof s.bcc);
    ZQ_wipe(&s.scratchKs, sizeof s.scratchKs);
}

// Without the derivation function: the seed material XOR the second input,
// which may be shorter (its missing bytes count as zero).
void XorInto(uint8_t* dst, const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength) {
    std::memcpy(dst, a, aLength);
    for (size_t i = 0; i < bLength && i < aLength; ++i) dst[i] ^= b[i];
}

void ResetKey(Drbg* d) {
    CtrDrbgState& s = S(d);
    std::memset(s.Key, 0, sizeof s.Key);
    std::memset(s.V, 0, sizeof s.V);
    aes::SetEncryptKey(s.Key, static_cast<uint32_t>(s.keyLength), &s.ks);
}

int Instantiate(Drbg* d, const uint8_t* entropy, uint32_t entropyLength, const uint8_t* nonce, uint32_t nonceLength,
                const uint8_t* pers, uint32_t persLength) {
    CtrDrbgState& s = S(d);
    // An uninstantiated generator has its whole state zeroed, the key length
    // and the derivation-function schedule too.
    if (s.keyLength == 0 || (UsesDf(d) && s.dfKs.rounds == 0)) return 0;
    ResetKey(d);
    if (UsesDf(d)) {
        const Piece p[] = {{entropy, entropyLength}, {nonce, nonceLength}, {pers, persLength}};
        Df(d, p, 3);
        Update(d, s.derived, d->seedLength);
    } else {
        XorInto(s.derived, entropy, entropyLength, pers, persLength);
        Update(d, s.derived, entropyLength);
    }
    ZQ_wipe(s.derived, sizeof s.derived);
    return 1;
}

int Reseed(Drbg* d, const uint8_t* entropy, uint32_t entropyLength, const uint8_t* adin, uint32_t adinLength) {
    CtrDrbgState& s = S(d);
    if (UsesDf(d)) {
        const Piece p[] = {{entropy, entropyLength}, {adin, adinLength}};
        Df(d, p, 2);
        Update(d, s.derived, d->seedLength);
    } else {
        XorInto(s.derived, entropy, entropyLength, adin, adinLength);
        Update(d, s.derived, entropyLength);
    }
    ZQ_wipe(s.derived, sizeof s.derived);
    return 1;
}

int Generate(Drbg* d, uint8_t* out, uint32_t outLength, const uint8_t* adin, uint32_t adinLength) {
    CtrDrbgState& s = S(d);
    // 10.2.1.5.2 step 2: the additional input, derived once and reused for the
    // final Update; without it the final Update gets zeros (no bytes).
    const uint8_t* provided = nullptr;
    size_t providedLength = 0;
    if (adinLength != 0) {
        if (UsesDf(d)) {
            const Piece p[] = {{adin, adinLength}};
            Df(d, p, 1);
            provided = s.derived;
            providedLength = d->seedLength;
        } else {
            provided = adin;
            providedLength = adinLength;
        }
        Update(d, provided, providedLength);
    }

    Counter c = LoadCounter(s.V);
    uint8_t block[16];
    int ok = 1;
    // Outside test mode the first block after instantiation becomes the reference.
    if ((d->flags & ZQ_DRBG_FLAG_TEST) == 0 && d->lastBlockValid == 0 && outLength != 0) {
        Step(c);
        StoreCounter(c, block);
        aes::EncryptBlock(block, block, &s.ks);
        bool withheld = false;
        ok = DrbgTakeBlock(d, block, &withheld);
    }
    const size_t whole = outLength / 16;
    if (ok && whole != 0) {
        if (aes::UseAesNi()) {
            uint8_t v[16], previous[16];
            StoreCounter(c, v);
            std::memcpy(previous, d->lastBlock, 16);
            const bool repeated = aes::kernels::CounterBlocks(out, whole, &s.ks, v, previous);
            c = LoadCounter(v);
            ZQ_wipe(v, sizeof v);
            ZQ_wipe(previous, sizeof previous);
            ok = DrbgConcludeRun(d, out, whole, repeated);
        } else {
            LayOutCounters(c, out, whole);
            aes::EncryptBlocks(out, out, whole, &s.ks);
            ok = DrbgCheckBlocks(d, out, whole);
        }
        // The run was computed in place before its test: what follows the
        // failing block was never released, so it does not stay behind.
        if (!ok) {
            const size_t first = DrbgFirstRepeatedBlock(d, out, whole);
            ZQ_wipe(out + 16 * first, 16 * (whole - first));
        }
    }
    const size_t rest = outLength % 16;
    if (ok && rest != 0) {
        Step(c);
        StoreCounter(c, block);
        aes::EncryptBlock(block, block, &s.ks);
        ok = DrbgCheckBlock(d, block);
        if (ok) std::memcpy(out + 16 * whole, block, rest);
    }
    ZQ_wipe(block, sizeof block);
    if (!ok) return 0;
    StoreCounter(c, s.V);
    // Step 6: Update(additional_input, Key, V).
    Update(d, provided, providedLength);
    ZQ_wipe(s.derived, sizeof s.derived);
    return 1;
}

int Uninstantiate(Drbg* d) {
    CtrDrbgState& s = S(d);
    ZQ_wipe(&s.ks, sizeof s.ks);
    ZQ_wipe(s.Key, sizeof s.Key);
    ZQ_wipe(s.V, sizeof s.V);
    ZQ_wipe(s.derived, sizeof s.derived);
    return 1;
}

}  // namespace

const DrbgMechanism kDrbgCtrMechanism = {Instantiate, Reseed, Generate, Uninstantiate};

int ZQ_drbg_ctr_parameters(Drbg* d) {
    CtrDrbgState& s = S(d);
    switch (d->type) {
        case kDrbgTypeCtrAes128: s.keyLength = 16; break;
        case kDrbgTypeCtrAes256: s.keyLength = 32; break;
        default: return 0;
    }
    const size_t k = s.keyLength;
    d->strength = static_cast<uint32_t>(k * 8);
    d->blockLength = 16;
    d->seedLength = k + 16;
    if (UsesDf(d)) {
        d->minEntropy = k;
        d->maxEntropy = kDrbgLimitMax;
        d->minNonce = k / 2;
        d->maxNonce = kDrbgLimitMax;
        d->maxPersonalization = kDrbgLimitMax;
        d->maxAdditionalInput = kDrbgLimitMax;
    } else {
        d->minEntropy = d->seedLength;
        d->maxEntropy = d->seedLength;
        d->minNonce = 0;
        d->maxNonce = 0;
        d->maxPersonalization = d->seedLength;
        d->maxAdditionalInput = d->seedLength;
    }
    d->maxRequest = kDrbgMaxRequest;
    d->reseedInterval = kDrbgReseedInterval;
    return 1;
}

int ZQ_drbg_ctr_setup(Drbg* d) {
    if (!DrbgSetParameters(d, 0)) return 0;
    CtrDrbgState& s = S(d);
    if (UsesDf(d) && !aes::SetEncryptKey(kDfKey, static_cast<uint32_t>(s.keyLength), &s.dfKs)) return 0;
    d->ops = kDrbgCtrMechanism;
    return 1;
}

}  // namespace rng
}  // namespace zq
