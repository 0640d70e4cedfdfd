// VAES on 256-bit registers for the parallel modes and the generator's
// counter run: ECB, CBC decryption, CFB128 decryption (NIST SP 800-38A), XTS
// (IEEE 1619) and CTR_DRBG's output blocks, two blocks per instruction, for
// processors with VAES but without the 512-bit registers (or where the zmm
// form is not allowed). A group is eight registers (16 blocks) in the 64-bit
// build and six in the 32-bit one, which addresses eight registers; the
// round keys are broadcast from the schedule where they are used and no copy
// of them is made. The 32-bit XTS groups keep their tweaks in an area of the
// frame that they wipe. Whole pairs of blocks that do not fill a group go one
// register at a time, a last single block on a 128-bit register.
// CBC and CFB128 decryption take the chaining blocks from the input again
// after the rounds instead of holding them in registers; every input byte is
// read before the output byte at its place is written (CBC stores its group
// from the top down), so in and out may be one buffer.
#include "zq_aes_kernels_forms.h"

#include <immintrin.h>

#include <cstring>

#include "zq_aes_kernels_common.h"
#include "zq_wipe.h"

namespace zq {
namespace symmetric {
namespace aes {
namespace kernels {
namespace ymm {
namespace {

#if defined(__x86_64__)
constexpr size_t kWide = 8;
#else
constexpr size_t kWide = 6;
#endif
constexpr size_t kGroup = 32 * kWide;
// XTS: the 64-bit build holds a group's tweaks beside its blocks; the 32-bit
// one keeps them in its frame (see XtsGroups), on five registers of blocks
// for AES-128 and six for the longer keys (the widths measured fastest).
template <int NR>
constexpr size_t XtsWide() {
#if defined(__x86_64__)
    return kWide;
#else
    return NR == 10 ? 5 : 6;
#endif
}

ZQ_INLINE __m256i Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
ZQ_INLINE void Store(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
ZQ_INLINE __m128i Load128(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
ZQ_INLINE void Store128(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
// lo in the low half, hi in the high one.
ZQ_INLINE __m256i Pair(__m128i lo, __m128i hi) { return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1); }

template <int NR>
struct Keys {
    const __m128i* rk;
    ZQ_INLINE explicit Keys(const AES_KEY* s) : rk(reinterpret_cast<const __m128i*>(s->rd_key)) {}
    ZQ_INLINE __m256i operator[](int r) const { return _mm256_broadcastsi128_si256(_mm_loadu_si128(rk + r)); }
    ZQ_INLINE __m128i Narrow(int r) const { return _mm_loadu_si128(rk + r); }
};

template <int NR, bool kInverse, size_t W>
ZQ_INLINE void Cipher(__m256i (&b)[W], const Keys<NR>& k) {
    const __m256i k0 = k[0];
#pragma GCC unroll 8
    for (size_t j = 0; j < W; ++j) b[j] = _mm256_xor_si256(b[j], k0);
#pragma GCC unroll 14
    for (int r = 1; r < NR; ++r) {
        const __m256i kr = k[r];
#pragma GCC unroll 8
        for (size_t j = 0; j < W; ++j) b[j] = kInverse ? _mm256_aesdec_epi128(b[j], kr) : _mm256_aesenc_epi128(b[j], kr);
    }
    const __m256i kl = k[NR];
#pragma GCC unroll 8
    for (size_t j = 0; j < W; ++j) b[j] = kInverse ? _mm256_aesdeclast_epi128(b[j], kl) : _mm256_aesenclast_epi128(b[j], kl);
}

template <int NR, bool kInverse>
ZQ_INLINE __m256i Cipher1(__m256i x, const Keys<NR>& k) {
    __m256i b[1] = {x};
    Cipher<NR, kInverse, 1>(b, k);
    return b[0];
}

// One block; `last` is the last round key, possibly with a tweak folded in.
template <int NR, bool kInverse>
ZQ_INLINE __m128i Block(__m128i x, const Keys<NR>& k, __m128i last) {
    x = _mm_xor_si128(x, k.Narrow(0));
#pragma GCC unroll 14
    for (int r = 1; r < NR; ++r) x = kInverse ? _mm_aesdec_si128(x, k.Narrow(r)) : _mm_aesenc_si128(x, k.Narrow(r));
    return kInverse ? _mm_aesdeclast_si128(x, last) : _mm_aesenclast_si128(x, last);
}

template <int NR, bool kInverse>
ZQ_INLINE __m128i Block(__m128i x, const Keys<NR>& k) {
    return Block<NR, kInverse>(x, k, k.Narrow(NR));
}

template <int NR, bool kInverse>
void EcbN(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* s) {
    const Keys<NR> k(s);
    for (; length >= kGroup; in += kGroup, out += kGroup, length -= kGroup) {
        __m256i b[kWide];
#pragma GCC unroll 8
        for (size_t j = 0; j < kWide; ++j) b[j] = Load(in + 32 * j);
        Cipher<NR, kInverse, kWide>(b, k);
#pragma GCC unroll 8
        for (size_t j = 0; j < kWide; ++j) Store(out + 32 * j, b[j]);
    }
    for (; length >= 32; in += 32, out += 32, length -= 32) Store(out, Cipher1<NR, kInverse>(Load(in), k));
    if (length != 0) Store128(out, Block<NR, kInverse>(Load128(in), k));
}

// P_i = D(C_i) ^ C_{i-1}: register j's chaining blocks are the 32 bytes
// 16 before it, the first register's low one the block before the group.
template <int NR>
void CbcDecryptN(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* s, const uint8_t iv[16]) {
    const Keys<NR> k(s);
    __m128i prev = Load128(iv);
    for (; length >= kGroup; in += kGroup, out += kGroup, length -= kGroup) {
        __m256i b[kWide];
#pragma GCC unroll 8
        for (size_t j = 0; j < kWide; ++j) b[j] = Load(in + 32 * j);
        Cipher<NR, true, kWide>(b, k);
        const __m128i next = Load128(in + kGroup - 16);
#pragma GCC unroll 8
        for (size_t j = kWide - 1; j > 0; --j) Store(out + 32 * j, _mm256_xor_si256(b[j], Load(in + 32 * j - 16)));
        Store(out, _mm256_xor_si256(b[0], Pair(prev, Load128(in))));
        prev = next;
    }
    for (; length >= 32; in += 32, out += 32, length -= 32) {
        const __m256i c = Load(in);
        const __m128i next = _mm256_extracti128_si256(c, 1);
        Store(out, _mm256_xor_si256(Cipher1<NR, true>(c, k), Pair(prev, _mm256_castsi256_si128(c))));
        prev = next;
    }
    if (length != 0) {
        const __m128i c = Load128(in);
        Store128(out, _mm_xor_si128(Block<NR, true>(c, k), prev));
    }
}

// XORs the first n (< 16) bytes of the keystream block into out.
void XorPartial(const uint8_t* in, uint8_t* out, size_t n, __m128i keystream) {
    alignas(16) uint8_t ks[16];
    Store128(ks, keystream);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(in[i] ^ ks[i]);
    ZQ_wipe(ks, sizeof(ks));
}

// P_i = C_i ^ E(C_{i-1}).
template <int NR>
void Cfb128DecryptN(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* s, const uint8_t iv[16]) {
    const Keys<NR> k(s);
    __m128i prev = Load128(iv);
    for (; length >= kGroup; in += kGroup, out += kGroup, length -= kGroup) {
        __m256i b[kWide];
        b[0] = Pair(prev, Load128(in));
#pragma GCC unroll 8
        for (size_t j = 1; j < kWide; ++j) b[j] = Load(in + 32 * j - 16);
        Cipher<NR, false, kWide>(b, k);
        prev = Load128(in + kGroup - 16);
#pragma GCC unroll 8
        for (size_t j = 0; j < kWide; ++j) Store(out + 32 * j, _mm256_xor_si256(b[j], Load(in + 32 * j)));
    }
    for (; length >= 32; in += 32, out += 32, length -= 32) {
        const __m256i c = Load(in);
        const __m256i x = Cipher1<NR, false>(Pair(prev, _mm256_castsi256_si128(c)), k);
        prev = _mm256_extracti128_si256(c, 1);
        Store(out, _mm256_xor_si256(x, c));
    }
    if (length >= 16) {
        const __m128i c = Load128(in);
        Store128(out, _mm_xor_si128(Block<NR, false>(prev, k), c));
        prev = c;
        in += 16;
        out += 16;
        length -= 16;
    }
    if (length != 0) XorPartial(in, out, length, Block<NR, false>(prev, k));
}

// XTS tweaks: multiplication by alpha^n in GF(2^128) with the little-endian
// convention of IEEE 1619 (5.2), n < 57, in each 128-bit lane: the shift by n
// bits, the bits that leave the top of the lane coming back as their
// carry-less product with 0x87 (x^7 + x^2 + x + 1).
template <int N>
ZQ_INLINE __m256i MulAlpha(__m256i t) {
    static_assert(N > 0 && N < 57, "the bits that leave fit one 64-bit product");
    const __m256i carry = _mm256_srli_epi64(t, 64 - N);
    const __m256i reduce = _mm256_clmulepi64_epi128(_mm256_srli_si256(carry, 8), _mm256_set1_epi64x(0x87), 0x00);
    return _mm256_xor_si256(_mm256_xor_si256(_mm256_slli_epi64(t, N), _mm256_slli_si256(carry, 8)), reduce);
}
// The same for n a multiple of 8 (a group of kWide = 8 registers): a byte
// shift of the lane and one product, fewer instructions beside the rounds.
template <int N>
ZQ_INLINE __m256i MulAlphaGroup(__m256i t) {
    if constexpr (N % 8 == 0) {
        const __m256i reduce =
            _mm256_clmulepi64_epi128(_mm256_srli_si256(t, 16 - N / 8), _mm256_set1_epi64x(0x87), 0x00);
        return _mm256_xor_si256(_mm256_slli_si256(t, N / 8), reduce);
    } else {
        return MulAlpha<N>(t);
    }
}
ZQ_INLINE __m128i MulAlpha1(__m128i t) {
    const __m128i carry = _mm_srli_epi64(t, 63);
    const __m128i reduce = _mm_clmulepi64_si128(_mm_srli_si128(carry, 8), _mm_set_epi64x(0, 0x87), 0x00);
    return _mm_xor_si128(_mm_xor_si128(_mm_slli_epi64(t, 1), _mm_slli_si128(carry, 8)), reduce);
}

// The rounds with the tweak folded into the whitening (x ^ T ^ k0) and the
// last round key (aes(enc|dec)last(x, kN ^ T) = aes(enc|dec)last(x, kN) ^ T).
template <int NR, bool kInverse, size_t W>
ZQ_INLINE void XtsCipher(__m256i (&b)[W], const __m256i (&tw)[W], const Keys<NR>& k) {
    const __m256i k0 = k[0];
#pragma GCC unroll 8
    for (size_t j = 0; j < W; ++j) b[j] = _mm256_xor_si256(b[j], _mm256_xor_si256(tw[j], k0));
#pragma GCC unroll 14
    for (int r = 1; r < NR; ++r) {
        const __m256i kr = k[r];
#pragma GCC unroll 8
        for (size_t j = 0; j < W; ++j) b[j] = kInverse ? _mm256_aesdec_epi128(b[j], kr) : _mm256_aesenc_epi128(b[j], kr);
    }
    const __m256i kl = k[NR];
#pragma GCC unroll 8
    for (size_t j = 0; j < W; ++j) {
        const __m256i last = _mm256_xor_si256(kl, tw[j]);
        b[j] = kInverse ? _mm256_aesdeclast_epi128(b[j], last) : _mm256_aesenclast_epi128(b[j], last);
    }
}

#if !defined(__x86_64__)
// The 32-bit build's XTS groups: registers of blocks and one for the round
// key, with the group's tweaks in an aligned area of the frame, wiped before
// returning. Register n of the run (blocks 2n and 2n + 1) has the tweaks of
// register n - 4 times alpha^8, a byte shift and one product, so the update
// takes the same few instructions whatever the width. Returns the tweaks of
// the pair after the groups.
template <int NR, bool kInverse>
ZQ_INLINE __m256i XtsGroups(const uint8_t*& in, uint8_t*& out, size_t& bulk, const Keys<NR>& k, __m256i t) {
    constexpr size_t W = XtsWide<NR>(), kGroupBytes = 32 * W;
    static_assert(W >= 4, "each register's tweaks come from the fourth before it");
    __m256i tweak[W];
    tweak[0] = t;
#pragma GCC unroll 8
    for (size_t j = 1; j < W; ++j) tweak[j] = MulAlpha<2>(tweak[j - 1]);
    for (; bulk >= kGroupBytes; in += kGroupBytes, out += kGroupBytes, bulk -= kGroupBytes) {
        __m256i b[W];
        const __m256i k0 = k[0];
#pragma GCC unroll 8
        for (size_t j = 0; j < W; ++j) b[j] = _mm256_xor_si256(_mm256_xor_si256(Load(in + 32 * j), tweak[j]), k0);
#pragma GCC unroll 14
        for (int r = 1; r < NR; ++r) {
            const __m256i kr = k[r];
#pragma GCC unroll 8
            for (size_t j = 0; j < W; ++j)
                b[j] = kInverse ? _mm256_aesdec_epi128(b[j], kr) : _mm256_aesenc_epi128(b[j], kr);
        }
        const __m256i kl = k[NR];
#pragma GCC unroll 8
        for (size_t j = 0; j < W; ++j) {
            b[j] = kInverse ? _mm256_aesdeclast_epi128(b[j], kl) : _mm256_aesenclast_epi128(b[j], kl);
            Store(out + 32 * j, _mm256_xor_si256(b[j], tweak[j]));
        }
        // In place: register j < 4 from the old j + W - 4 (not yet
        // overwritten), the rest from the new j - 4.
#pragma GCC unroll 8
        for (size_t j = 0; j < W; ++j) tweak[j] = MulAlphaGroup<8>(tweak[j < 4 ? j + W - 4 : j - 4]);
    }
    t = tweak[0];
    ZQ_wipe(tweak, sizeof(tweak));
    return t;
}
#endif

// T = E2(i), by the tweak key's own round count.
ZQ_INLINE __m128i EncryptTweak(const uint8_t tweak[16], const AES_KEY* s) {
    const __m128i* rk = reinterpret_cast<const __m128i*>(s->rd_key);
    __m128i x = _mm_xor_si128(Load128(tweak), _mm_loadu_si128(rk));
    const int nr = s->rounds + 1;
    for (int r = 1; r < nr; ++r) x = _mm_aesenc_si128(x, _mm_loadu_si128(rk + r));
    return _mm_aesenclast_si128(x, _mm_loadu_si128(rk + nr));
}

// IEEE 1619, 5.3 and 5.4: C_j = E(P_j ^ T_j) ^ T_j with T_j = E2(i) * alpha^j;
// with a partial final block, the last full block and the partial one are
// done by ciphertext stealing (5.3.2, 5.4.2).
template <int NR, bool kInverse>
void XtsN(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* s1, const AES_KEY* s2,
          const uint8_t tweak[16]) {
    const Keys<NR> k(s1);
    const size_t partial = length % 16;
    size_t bulk = length - partial - (partial != 0 ? 16 : 0);  // bytes done without stealing
    const __m128i t0 = EncryptTweak(tweak, s2);
    // The tweaks of the next pair of blocks.
    __m256i t = Pair(t0, MulAlpha1(t0));
#if !defined(__x86_64__)
    if (bulk >= 32 * XtsWide<NR>()) t = XtsGroups<NR, kInverse>(in, out, bulk, k, t);
#else
    constexpr size_t kXtsWide = XtsWide<NR>(), kXtsGroup = 32 * kXtsWide;
    if (bulk >= kXtsGroup) {
        __m256i tw[kXtsWide];
        tw[0] = t;
#pragma GCC unroll 8
        for (size_t j = 1; j < kXtsWide; ++j) tw[j] = MulAlpha<2>(tw[j - 1]);
        for (; bulk >= kXtsGroup; in += kXtsGroup, out += kXtsGroup, bulk -= kXtsGroup) {
            __m256i b[kXtsWide];
#pragma GCC unroll 8
            for (size_t j = 0; j < kXtsWide; ++j) b[j] = Load(in + 32 * j);
            XtsCipher<NR, kInverse, kXtsWide>(b, tw, k);
#pragma GCC unroll 8
            for (size_t j = 0; j < kXtsWide; ++j) {
                Store(out + 32 * j, b[j]);
                tw[j] = MulAlphaGroup<2 * kXtsWide>(tw[j]);
            }
        }
        t = tw[0];
    }
#endif
    for (; bulk >= 32; in += 32, out += 32, bulk -= 32) {
        __m256i b[1] = {Load(in)};
        const __m256i tw[1] = {t};
        XtsCipher<NR, kInverse, 1>(b, tw, k);
        Store(out, b[0]);
        t = MulAlpha<2>(t);
    }
    // The tweak of the next block.
    __m128i ta = _mm256_castsi256_si128(t);
    if (bulk != 0) {
        const __m128i x = Load128(in);
        Store128(out, Block<NR, kInverse>(_mm_xor_si128(x, ta), k, _mm_xor_si128(k.Narrow(NR), ta)));
        ta = _mm256_extracti128_si256(t, 1);
        in += 16;
        out += 16;
    }
    if (partial == 0) return;

    // Stealing: block m-1 (full) and the partial block m.
    const __m128i tb = MulAlpha1(ta);
    const __m128i first = kInverse ? tb : ta, second = kInverse ? ta : tb;
    alignas(16) uint8_t buf[48];  // [0,16) X then the second block, [16,32) partial output, [32,48) partial input
    std::memcpy(buf + 32, in + 16, partial);
    const __m128i kl = k.Narrow(NR);
    __m128i x = Load128(in);
    x = Block<NR, kInverse>(_mm_xor_si128(x, first), k, _mm_xor_si128(kl, first));
    _mm_store_si128(reinterpret_cast<__m128i*>(buf), x);
    std::memcpy(buf + 16, buf, partial);
    std::memcpy(buf, buf + 32, partial);
    x = _mm_load_si128(reinterpret_cast<const __m128i*>(buf));
    x = Block<NR, kInverse>(_mm_xor_si128(x, second), k, _mm_xor_si128(kl, second));
    Store128(out, x);
    std::memcpy(out + 16, buf + 16, partial);
    ZQ_wipe(buf, sizeof(buf));
}

// CTR_DRBG's output blocks E(V+1), E(V+2), ... with each compared with the
// one before it while in registers. The counter is held as two host words;
// where the low word does not wrap inside a group, each register's pair is
// the byte-reversed sum of the low word and its offsets, else each block is
// made on its own.
ZQ_INLINE __m128i CounterBlock(uint64_t hi, uint64_t lo) {
    return _mm_set_epi64x(static_cast<long long>(__builtin_bswap64(lo)), static_cast<long long>(__builtin_bswap64(hi)));
}

// Bit 16 set when a block of x equals the block before it (prev's high one
// for x's low one); every byte compared.
ZQ_INLINE uint32_t RepeatBits(__m256i x, __m256i prev) {
    const uint32_t m = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, _mm256_permute2x128_si256(prev, x, 0x21))));
    return ((m & 0xFFFFu) + 1) | ((m >> 16) + 1);
}

template <int NR>
bool CounterBlocksN(uint8_t* out, size_t blocks, const AES_KEY* s, uint8_t v[16], const uint8_t previous[16]) {
    const Keys<NR> k(s);
    uint64_t hi, lo;
    std::memcpy(&hi, v, 8);
    std::memcpy(&lo, v + 8, 8);
    hi = __builtin_bswap64(hi);
    lo = __builtin_bswap64(lo);
    const auto step = [&hi, &lo] {
        if (++lo == 0) ++hi;
    };
    const __m256i reverse = _mm256_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6,
                                            7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m256i prev = _mm256_broadcastsi128_si256(Load128(previous));
    uint32_t found = 0;
    constexpr size_t kBlocks = 2 * kWide;
    for (; blocks >= kBlocks; blocks -= kBlocks, out += 16 * kBlocks) {
        __m256i b[kWide];
        step();  // V + 1 for this group
        if (lo <= ~static_cast<uint64_t>(kBlocks - 1)) {
            const __m256i base = _mm256_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo),
                                                   static_cast<long long>(hi), static_cast<long long>(lo));
#pragma GCC unroll 8
            for (size_t j = 0; j < kWide; ++j)
                b[j] = _mm256_shuffle_epi8(_mm256_add_epi64(base, _mm256_set_epi64x(0, static_cast<long long>(2 * j + 1), 0, static_cast<long long>(2 * j))), reverse);
            lo += kBlocks - 1;
        } else {
            for (size_t j = 0; j < kWide; ++j) {
                if (j != 0) step();
                const __m128i a = CounterBlock(hi, lo);
                step();
                b[j] = Pair(a, CounterBlock(hi, lo));
            }
        }
        Cipher<NR, false, kWide>(b, k);
#pragma GCC unroll 8
        for (size_t j = 0; j < kWide; ++j) {
            found |= RepeatBits(b[j], prev);
            prev = b[j];
            Store(out + 32 * j, b[j]);
        }
    }
    __m128i last = _mm256_extracti128_si256(prev, 1);
    for (; blocks != 0; --blocks, out += 16) {
        step();
        const __m128i x = Block<NR, false>(CounterBlock(hi, lo), k);
        found |= static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, last))) + 1;
        last = x;
        Store128(out, x);
    }
    hi = __builtin_bswap64(hi);
    lo = __builtin_bswap64(lo);
    std::memcpy(v, &hi, 8);
    std::memcpy(v + 8, &lo, 8);
    return (found & 0x10000u) != 0;
}

}  // namespace

// VEX zeroing idioms clear the whole registers; vzeroupper marks the upper
// halves clean for the SSE code that follows.
void ClearRegisters() {
#if defined(__x86_64__)
    __asm__ volatile(ZQ_XMM_0_7(ZQ_VPXOR) ZQ_XMM_8_15(ZQ_VPXOR) "vzeroupper" ::: ZQ_CLOBBER_XMM_0_7,
                     ZQ_CLOBBER_XMM_8_15);
#else
    __asm__ volatile(ZQ_XMM_0_7(ZQ_VPXOR) "vzeroupper" ::: ZQ_CLOBBER_XMM_0_7);
#endif
}

void EcbEncrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc) {
    ZQ_BY_ROUNDS2(EcbN, false, enc, in, out, length, enc)
}
void EcbDecrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* dec) {
    ZQ_BY_ROUNDS2(EcbN, true, dec, in, out, length, dec)
}
void CbcDecrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* dec, const uint8_t iv[16]) {
    ZQ_BY_ROUNDS(CbcDecryptN, dec, in, out, length, dec, iv)
}
void Cfb128Decrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]) {
    ZQ_BY_ROUNDS(Cfb128DecryptN, enc, in, out, length, enc, iv)
}
void XtsEncrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* key1, const AES_KEY* key2,
                const uint8_t tweak[16]) {
    ZQ_BY_ROUNDS2(XtsN, false, key1, in, out, length, key1, key2, tweak)
}
void XtsDecrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* key1, const AES_KEY* key2,
                const uint8_t tweak[16]) {
    ZQ_BY_ROUNDS2(XtsN, true, key1, in, out, length, key1, key2, tweak)
}
bool CounterBlocks(uint8_t* out, size_t blocks, const AES_KEY* enc, uint8_t v[16], const uint8_t previous[16]) {
    bool equal = false;
    ZQ_BY_ROUNDS_RESULT(equal, CounterBlocksN, enc, out, blocks, enc, v, previous)
    return equal;
}

}  // namespace ymm
}  // namespace kernels
}  // namespace aes
}  // namespace symmetric
}  // namespace zq
