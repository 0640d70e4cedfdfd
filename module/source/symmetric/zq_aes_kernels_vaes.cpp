// VAES on 512-bit registers for the parallel modes: ECB, CBC decryption,
// CFB128 decryption (NIST SP 800-38A) and XTS (IEEE 1619), four blocks per
// instruction and eight registers in flight. The round keys are broadcast
// from the schedule where they are used; lengths that do not fill a register
// are done with masked loads and stores, which touch no byte outside the
// range.
// Every group loads all its input before it stores, so in and out may be one
// buffer.
#include "zq_aes_kernels_forms.h"

#if defined(__x86_64__)

// GCC 12's AVX-512 intrinsics pass a deliberately undefined register as the
// merge source of their unmasked forms, which -Wuninitialized reports.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include <cstring>

#include "zq_aes_kernels_common.h"
#include "zq_wipe.h"

namespace zq {
namespace symmetric {
namespace aes {
namespace kernels {
namespace zmm {
namespace {

constexpr int kWide = 8;  // registers per group: 32 blocks, 512 bytes
constexpr size_t kGroup = 64 * kWide;

ZQ_INLINE __m512i Load(const uint8_t* p) { return _mm512_loadu_si512(p); }
ZQ_INLINE void Store(uint8_t* p, __m512i v) { _mm512_storeu_si512(p, v); }
ZQ_INLINE __m512i Broadcast(__m128i x) { return _mm512_broadcast_i32x4(x); }
// The first n (< 64) bytes, the rest zero.
ZQ_INLINE __mmask64 Bytes(size_t n) { return (static_cast<__mmask64>(1) << n) - 1; }

// The round keys, broadcast where they are used. Output stores may alias the
// schedule, so the compiler reloads them (a load per round and group)
// instead of keeping fifteen broadcasts live and spilling some to the stack.
template <int NR>
struct Keys {
    const __m128i* rk;
    ZQ_INLINE explicit Keys(const AES_KEY* s) : rk(reinterpret_cast<const __m128i*>(s->rd_key)) {}
    ZQ_INLINE __m512i operator[](int r) const { return Broadcast(_mm_loadu_si128(rk + r)); }
};

// The forward cipher, or the equivalent inverse cipher on a decryption
// schedule (FIPS 197, 5.3.5), on W registers.
template <int NR, bool kInverse, size_t W>
ZQ_INLINE void Cipher(__m512i (&b)[W], const Keys<NR>& k) {
    const __m512i k0 = k[0];
#pragma GCC unroll 8
    for (size_t j = 0; j < W; ++j) b[j] = _mm512_xor_si512(b[j], k0);
#pragma GCC unroll 14
    for (int r = 1; r < NR; ++r) {
        const __m512i kr = k[r];
#pragma GCC unroll 8
        for (size_t j = 0; j < W; ++j) b[j] = kInverse ? _mm512_aesdec_epi128(b[j], kr) : _mm512_aesenc_epi128(b[j], kr);
    }
    const __m512i kl = k[NR];
#pragma GCC unroll 8
    for (size_t j = 0; j < W; ++j) b[j] = kInverse ? _mm512_aesdeclast_epi128(b[j], kl) : _mm512_aesenclast_epi128(b[j], kl);
}

template <int NR, bool kInverse>
ZQ_INLINE __m512i Cipher1(__m512i x, const Keys<NR>& k) {
    __m512i b[1] = {x};
    Cipher<NR, kInverse, 1>(b, k);
    return b[0];
}

// One block on a 128-bit register, the round keys straight from the
// schedule: for single blocks, where broadcasting them would only add work.
// `last` is the last round key, possibly with a tweak folded in.
template <int NR, bool kInverse>
ZQ_INLINE __m128i Block(__m128i x, const AES_KEY* s, __m128i last) {
    const __m128i* rk = reinterpret_cast<const __m128i*>(s->rd_key);
    x = _mm_xor_si128(x, _mm_loadu_si128(rk));
#pragma GCC unroll 14
    for (int r = 1; r < NR; ++r)
        x = kInverse ? _mm_aesdec_si128(x, _mm_loadu_si128(rk + r)) : _mm_aesenc_si128(x, _mm_loadu_si128(rk + r));
    return kInverse ? _mm_aesdeclast_si128(x, last) : _mm_aesenclast_si128(x, last);
}

template <int NR>
ZQ_INLINE __m128i LastKey(const AES_KEY* s) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s->rd_key) + NR);
}

template <int NR, bool kInverse>
void EcbN(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* s) {
    if (length == 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Block<NR, kInverse>(x, s, LastKey<NR>(s)));
        return;
    }
    const Keys<NR> k(s);
    for (; length >= kGroup; in += kGroup, out += kGroup, length -= kGroup) {
        __m512i b[kWide];
#pragma GCC unroll 8
        for (int j = 0; j < kWide; ++j) b[j] = Load(in + 64 * j);
        Cipher<NR, kInverse, kWide>(b, k);
#pragma GCC unroll 8
        for (int j = 0; j < kWide; ++j) Store(out + 64 * j, b[j]);
    }
    for (; length >= 64; in += 64, out += 64, length -= 64) Store(out, Cipher1<NR, kInverse>(Load(in), k));
    if (length != 0) {
        const __mmask64 m = Bytes(length);
        _mm512_mask_storeu_epi8(out, m, Cipher1<NR, kInverse>(_mm512_maskz_loadu_epi8(m, in), k));
    }
}

// The register of the four blocks before c: c's blocks 0-2 behind the last
// block of prev.
ZQ_INLINE __m512i Previous(__m512i c, __m512i prev) { return _mm512_alignr_epi64(c, prev, 6); }

// P_i = D(C_i) ^ C_{i-1}.
template <int NR>
void CbcDecryptN(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* s, const uint8_t iv[16]) {
    const Keys<NR> k(s);
    __m512i prev = Broadcast(_mm_loadu_si128(reinterpret_cast<const __m128i*>(iv)));
    for (; length >= kGroup; in += kGroup, out += kGroup, length -= kGroup) {
        __m512i c[kWide], b[kWide];
#pragma GCC unroll 8
        for (int j = 0; j < kWide; ++j) b[j] = c[j] = Load(in + 64 * j);
        Cipher<NR, true, kWide>(b, k);
        Store(out, _mm512_xor_si512(b[0], Previous(c[0], prev)));
#pragma GCC unroll 7
        for (int j = 1; j < kWide; ++j) Store(out + 64 * j, _mm512_xor_si512(b[j], Previous(c[j], c[j - 1])));
        prev = c[kWide - 1];
    }
    for (; length >= 64; in += 64, out += 64, length -= 64) {
        const __m512i c = Load(in);
        Store(out, _mm512_xor_si512(Cipher1<NR, true>(c, k), Previous(c, prev)));
        prev = c;
    }
    if (length != 0) {
        const __mmask64 m = Bytes(length);
        const __m512i c = _mm512_maskz_loadu_epi8(m, in);
        _mm512_mask_storeu_epi8(out, m, _mm512_xor_si512(Cipher1<NR, true>(c, k), Previous(c, prev)));
    }
}

// P_i = C_i ^ E(C_{i-1}); a final partial segment takes the leading bytes of
// its keystream block, which the masked tail gives for free.
template <int NR>
void Cfb128DecryptN(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* s, const uint8_t iv[16]) {
    const Keys<NR> k(s);
    __m512i prev = Broadcast(_mm_loadu_si128(reinterpret_cast<const __m128i*>(iv)));
    for (; length >= kGroup; in += kGroup, out += kGroup, length -= kGroup) {
        __m512i c[kWide], b[kWide];
#pragma GCC unroll 8
        for (int j = 0; j < kWide; ++j) c[j] = Load(in + 64 * j);
        b[0] = Previous(c[0], prev);
#pragma GCC unroll 7
        for (int j = 1; j < kWide; ++j) b[j] = Previous(c[j], c[j - 1]);
        Cipher<NR, false, kWide>(b, k);
#pragma GCC unroll 8
        for (int j = 0; j < kWide; ++j) Store(out + 64 * j, _mm512_xor_si512(b[j], c[j]));
        prev = c[kWide - 1];
    }
    for (; length >= 64; in += 64, out += 64, length -= 64) {
        const __m512i c = Load(in);
        Store(out, _mm512_xor_si512(Cipher1<NR, false>(Previous(c, prev), k), c));
        prev = c;
    }
    if (length != 0) {
        const __mmask64 m = Bytes(length);
        const __m512i c = _mm512_maskz_loadu_epi8(m, in);
        _mm512_mask_storeu_epi8(out, m, _mm512_xor_si512(Cipher1<NR, false>(Previous(c, prev), k), c));
    }
}

// XTS tweaks: multiplication by powers of alpha in GF(2^128) with the
// little-endian convention of IEEE 1619 (5.2). The bits that leave the top of
// a 128-bit lane come back as their carry-less product with 0x87
// (x^7 + x^2 + x + 1).

// One block, times alpha.
ZQ_INLINE __m128i MulAlpha(__m128i t) {
    const __m128i carry = _mm_srli_epi64(t, 63);  // bits 63 and 127
    const __m128i reduce = _mm_and_si128(_mm_sub_epi64(_mm_setzero_si128(), _mm_srli_si128(carry, 8)),
                                         _mm_set_epi64x(0, 0x87));
    return _mm_xor_si128(_mm_xor_si128(_mm_slli_epi64(t, 1), _mm_slli_si128(carry, 8)), reduce);
}

// T in every lane, lane j times alpha^j: the four tweaks of a register.
ZQ_INLINE __m512i Spread(__m128i t) {
    const __m512i b = _mm512_broadcast_i32x4(t);
    const __m512i left = _mm512_set_epi64(3, 3, 2, 2, 1, 1, 0, 0);
    const __m512i right = _mm512_set_epi64(61, 61, 62, 62, 63, 63, 64, 64);  // 64: nothing leaves
    const __m512i carry = _mm512_srlv_epi64(b, right);
    const __m512i reduce = _mm512_clmulepi64_epi128(carry, _mm512_set1_epi64(0x87), 0x01);
    return _mm512_ternarylogic_epi64(_mm512_sllv_epi64(b, left), _mm512_bslli_epi128(carry, 8), reduce, 0x96);
}

// Every lane times alpha^4 (the next register's tweaks).
ZQ_INLINE __m512i MulAlpha4(__m512i t) {
    const __m512i top = _mm512_srli_epi64(t, 60);
    const __m512i reduce = _mm512_clmulepi64_epi128(top, _mm512_set1_epi64(0x87), 0x01);
    return _mm512_ternarylogic_epi64(_mm512_slli_epi64(t, 4), _mm512_bslli_epi128(top, 8), reduce, 0x96);
}

// Every lane times alpha^32 (the same register of the next group): a shift
// by four bytes, the 32 bits that leave reduced in one product.
ZQ_INLINE __m512i MulAlpha32(__m512i t) {
    const __m512i reduce = _mm512_clmulepi64_epi128(_mm512_bsrli_epi128(t, 12), _mm512_set1_epi64(0x87), 0x00);
    return _mm512_xor_si512(_mm512_bslli_epi128(t, 4), reduce);
}

// Rounds 1 to NR-1, then the last round with the tweak folded into its key:
// aes(enc|dec)last(x, kN ^ T) = aes(enc|dec)last(x, kN) ^ T.
template <int NR, bool kInverse, size_t W>
ZQ_INLINE void XtsRounds(__m512i (&b)[W], const __m512i (&tw)[W], const Keys<NR>& k) {
#pragma GCC unroll 14
    for (int r = 1; r < NR; ++r) {
        const __m512i kr = k[r];
#pragma GCC unroll 8
        for (size_t j = 0; j < W; ++j) b[j] = kInverse ? _mm512_aesdec_epi128(b[j], kr) : _mm512_aesenc_epi128(b[j], kr);
    }
    const __m512i kl = k[NR];
#pragma GCC unroll 8
    for (size_t j = 0; j < W; ++j) {
        const __m512i last = _mm512_xor_si512(kl, tw[j]);
        b[j] = kInverse ? _mm512_aesdeclast_epi128(b[j], last) : _mm512_aesenclast_epi128(b[j], last);
    }
}

// P ^ T ^ k0 in one instruction.
ZQ_INLINE __m512i Whiten(__m512i x, __m512i t, __m512i k0) { return _mm512_ternarylogic_epi64(x, t, k0, 0x96); }

template <int NR, bool kInverse>
ZQ_INLINE __m512i Xts1(__m512i x, __m512i t, const Keys<NR>& k) {
    __m512i b[1] = {Whiten(x, t, k[0])};
    const __m512i tw[1] = {t};
    XtsRounds<NR, kInverse, 1>(b, tw, k);
    return b[0];
}

// T = E2(i). The tweak key has the data key's length in every XTS the module
// offers; another length takes the generic loop.
template <int NR>
ZQ_INLINE __m128i EncryptTweak(const uint8_t tweak[16], const AES_KEY* s) {
    const __m128i* rk = reinterpret_cast<const __m128i*>(s->rd_key);
    __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tweak)), _mm_loadu_si128(rk));
    if (s->rounds + 1 == NR) {
#pragma GCC unroll 14
        for (int r = 1; r < NR; ++r) x = _mm_aesenc_si128(x, _mm_loadu_si128(rk + r));
        return _mm_aesenclast_si128(x, _mm_loadu_si128(rk + NR));
    }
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

    // A single block goes on its own; below 32 bytes only the first tweak
    // (and, for stealing, its successor made below) is used.
    const __m128i t0 = EncryptTweak<NR>(tweak, s2);
    if (length == 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         Block<NR, kInverse>(_mm_xor_si128(x, t0), s1, _mm_xor_si128(LastKey<NR>(s1), t0)));
        return;
    }
    __m512i t = length < 32 ? _mm512_zextsi128_si512(t0) : Spread(t0);
    if (bulk >= kGroup) {
        // Each register keeps its own tweaks from group to group.
        __m512i tw[kWide];
        tw[0] = t;
#pragma GCC unroll 8
        for (int j = 1; j < kWide; ++j) tw[j] = MulAlpha4(tw[j - 1]);
        for (; bulk >= kGroup; in += kGroup, out += kGroup, bulk -= kGroup) {
            __m512i b[kWide];
            const __m512i k0 = k[0];
#pragma GCC unroll 8
            for (int j = 0; j < kWide; ++j) b[j] = Whiten(Load(in + 64 * j), tw[j], k0);
            XtsRounds<NR, kInverse, kWide>(b, tw, k);
#pragma GCC unroll 8
            for (int j = 0; j < kWide; ++j) {
                Store(out + 64 * j, b[j]);
                tw[j] = MulAlpha32(tw[j]);
            }
        }
        t = tw[0];
    }
    for (; bulk >= 64; in += 64, out += 64, bulk -= 64) {
        Store(out, Xts1<NR, kInverse>(Load(in), t, k));
        t = MulAlpha4(t);
    }
    if (bulk != 0) {
        const __mmask64 m = Bytes(bulk);
        _mm512_mask_storeu_epi8(out, m, Xts1<NR, kInverse>(_mm512_maskz_loadu_epi8(m, in), t, k));
        // The next tweak is lane bulk/16 of this register.
        const long long lane = static_cast<long long>(bulk / 16) * 2;
        t = _mm512_permutexvar_epi64(_mm512_set_epi64(7, 6, 5, 4, lane + 1, lane, lane + 1, lane), t);
        in += bulk;
        out += bulk;
    }
    if (partial == 0) return;

    // Stealing: block m-1 (full) and the partial block m.
    const __m128i ta = _mm512_castsi512_si128(t), tb = MulAlpha(ta);
    const __m128i first = kInverse ? tb : ta, second = kInverse ? ta : tb;
    // X = F(block m-1, first); the partial output is X's head; the second
    // block is the partial input followed by X's tail.
    alignas(16) uint8_t buf[48];  // [0,16) X then the second block, [16,32) partial output, [32,48) partial input
    std::memcpy(buf + 32, in + 16, partial);
    const __m128i kl = LastKey<NR>(s1);
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    x = Block<NR, kInverse>(_mm_xor_si128(x, first), s1, _mm_xor_si128(kl, first));
    _mm_store_si128(reinterpret_cast<__m128i*>(buf), x);
    std::memcpy(buf + 16, buf, partial);
    std::memcpy(buf, buf + 32, partial);
    x = _mm_load_si128(reinterpret_cast<const __m128i*>(buf));
    x = Block<NR, kInverse>(_mm_xor_si128(x, second), s1, _mm_xor_si128(kl, second));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
    std::memcpy(out + 16, buf + 16, partial);
    ZQ_wipe(buf, sizeof(buf));
}

}  // namespace

bool Built() { return true; }

// 128-bit zeroing idioms (an EVEX or VEX write clears the whole register)
// cost no execution unit, unlike vzeroall; the final vzeroupper marks the
// upper halves clean for the SSE code that follows.
void ClearRegisters() {
    __asm__ volatile(ZQ_XMM_0_7(ZQ_VPXORD) ZQ_XMM_8_15(ZQ_VPXORD) ZQ_XMM_16_31(ZQ_VPXORD) "vzeroupper"
                     ::: ZQ_CLOBBER_XMM_0_7, ZQ_CLOBBER_XMM_8_15, ZQ_CLOBBER_XMM_16_31);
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

}  // namespace zmm
}  // namespace kernels
}  // namespace aes
}  // namespace symmetric
}  // namespace zq

#else  // the 32-bit build has no zmm form

namespace zq {
namespace symmetric {
namespace aes {
namespace kernels {
namespace zmm {
bool Built() { return false; }
void ClearRegisters() {}
void EcbEncrypt(const uint8_t*, uint8_t*, size_t, const AES_KEY*) {}
void EcbDecrypt(const uint8_t*, uint8_t*, size_t, const AES_KEY*) {}
void CbcDecrypt(const uint8_t*, uint8_t*, size_t, const AES_KEY*, const uint8_t*) {}
void Cfb128Decrypt(const uint8_t*, uint8_t*, size_t, const AES_KEY*, const uint8_t*) {}
void XtsEncrypt(const uint8_t*, uint8_t*, size_t, const AES_KEY*, const AES_KEY*, const uint8_t*) {}
void XtsDecrypt(const uint8_t*, uint8_t*, size_t, const AES_KEY*, const AES_KEY*, const uint8_t*) {}
}  // namespace zmm
}  // namespace kernels
}  // namespace aes
}  // namespace symmetric
}  // namespace zq

#endif
