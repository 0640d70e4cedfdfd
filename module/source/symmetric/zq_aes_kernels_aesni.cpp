// AES-NI on 128-bit registers for CBC encryption and for CFB with 8-bit and
// 128-bit segments (NIST SP 800-38A, 6.2 and 6.3). The serial chains fold
// the input and the next block's whitening key into the last round key, so
// each block costs exactly its rounds on the critical path; the decryptions,
// whose block inputs are all ciphertext already given, run eight blocks at a
// time. Round keys are read from the schedule itself; keystream that lands in
// memory (final partial segments) is wiped.
#include <immintrin.h>

#include <cstring>

#include "zq_aes_kernels_common.h"
#include "zq_aes_kernels_forms.h"
#include "zq_wipe.h"

namespace zq {
namespace symmetric {
namespace aes {
namespace kernels {
namespace xmm {
namespace {

ZQ_INLINE __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
ZQ_INLINE void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
ZQ_INLINE __m128i RoundKey(const AES_KEY* k, int r) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(k->rd_key) + r);
}

// Rounds 1 to NR-1 (whitening and last round are the caller's).
template <int NR>
ZQ_INLINE __m128i Middle(__m128i x, const AES_KEY* k) {
#pragma GCC unroll 14
    for (int r = 1; r < NR; ++r) x = _mm_aesenc_si128(x, RoundKey(k, r));
    return x;
}

template <int NR>
ZQ_INLINE __m128i Encrypt(__m128i x, const AES_KEY* k) {
    return _mm_aesenclast_si128(Middle<NR>(_mm_xor_si128(x, RoundKey(k, 0)), k), RoundKey(k, NR));
}

template <int NR>
ZQ_INLINE void Encrypt8(__m128i (&b)[8], const AES_KEY* k) {
    const __m128i k0 = RoundKey(k, 0);
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) b[j] = _mm_xor_si128(b[j], k0);
#pragma GCC unroll 14
    for (int r = 1; r < NR; ++r) {
        const __m128i rk = RoundKey(k, r);
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) b[j] = _mm_aesenc_si128(b[j], rk);
    }
    const __m128i kl = RoundKey(k, NR);
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) b[j] = _mm_aesenclast_si128(b[j], kl);
}

// XORs the first n (< 16) bytes of the keystream block into out.
void XorPartial(const uint8_t* in, uint8_t* out, size_t n, __m128i keystream) {
    alignas(16) uint8_t ks[16];
    Store(ks, keystream);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(in[i] ^ ks[i]);
    ZQ_wipe(ks, sizeof(ks));
}

// C_i = E(P_i ^ C_{i-1}). The state entering round 1 of the next block is
// C_i ^ P_{i+1} ^ k0 = aesenclast(y, kN ^ k0 ^ P_{i+1}): one last round, no
// separate XORs on the chain.
template <int NR>
void CbcEncryptN(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* k, const uint8_t iv[16]) {
    if (length < 16) return;
    const __m128i k0 = RoundKey(k, 0), kl = RoundKey(k, NR);
    const __m128i fold = _mm_xor_si128(kl, k0);
    __m128i x = _mm_xor_si128(_mm_xor_si128(Load(iv), Load(in)), k0);
    for (;;) {
        const __m128i y = Middle<NR>(x, k);
        const bool more = length >= 32;
        if (more) x = _mm_aesenclast_si128(y, _mm_xor_si128(fold, Load(in + 16)));
        Store(out, _mm_aesenclast_si128(y, kl));
        if (!more) break;
        in += 16;
        out += 16;
        length -= 16;
    }
}

// C_i = P_i ^ E(C_{i-1}); the state entering round 1 is C_{i-1} ^ k0, which
// the last round of the previous block delivers directly.
template <int NR>
void Cfb128EncryptN(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* k, const uint8_t iv[16]) {
    const __m128i k0 = RoundKey(k, 0), kl = RoundKey(k, NR);
    const __m128i fold = _mm_xor_si128(kl, k0);
    __m128i x = _mm_xor_si128(Load(iv), k0);
    for (; length >= 16; in += 16, out += 16, length -= 16) {
        x = _mm_aesenclast_si128(Middle<NR>(x, k), _mm_xor_si128(fold, Load(in)));
        Store(out, _mm_xor_si128(x, k0));
    }
    if (length != 0) XorPartial(in, out, length, _mm_aesenclast_si128(Middle<NR>(x, k), kl));
}

// P_i = C_i ^ E(C_{i-1}): every block input is given, eight at a time. All
// loads of a group precede its stores, so in and out may be one buffer.
template <int NR>
void Cfb128DecryptN(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* k, const uint8_t iv[16]) {
    __m128i prev = Load(iv);
    for (; length >= 128; in += 128, out += 128, length -= 128) {
        __m128i c[8], b[8];
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) c[j] = Load(in + 16 * j);
        b[0] = prev;
#pragma GCC unroll 7
        for (int j = 1; j < 8; ++j) b[j] = c[j - 1];
        Encrypt8<NR>(b, k);
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) Store(out + 16 * j, _mm_xor_si128(b[j], c[j]));
        prev = c[7];
    }
    for (; length >= 16; in += 16, out += 16, length -= 16) {
        const __m128i c = Load(in);
        Store(out, _mm_xor_si128(Encrypt<NR>(prev, k), c));
        prev = c;
    }
    if (length != 0) XorPartial(in, out, length, Encrypt<NR>(prev, k));
}

// CFB8 encryption, one byte per block. With w = R ^ k0 for the shift
// register R, the next w is alignr(t, w ^ D, 1) where t's byte 0 is
// c ^ k0[15] (t = aesenclast(y, kN ^ A ^ p), A = k0[15] in byte 0) and
// D = k0 ^ (k0 << 8 bits): the shift and both whitening XORs leave the chain.
template <int NR>
void Cfb8EncryptN(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* k, const uint8_t iv[16]) {
    const __m128i k0 = RoundKey(k, 0);
    const __m128i a = _mm_srli_si128(k0, 15);
    const __m128i d = _mm_xor_si128(k0, _mm_slli_si128(k0, 1));
    const __m128i kl = _mm_xor_si128(RoundKey(k, NR), a);
    const uint8_t k15 = static_cast<uint8_t>(_mm_cvtsi128_si32(a));
    __m128i w = _mm_xor_si128(Load(iv), k0);
    for (size_t i = 0; i < length; ++i) {
        const __m128i t = _mm_aesenclast_si128(Middle<NR>(w, k), _mm_xor_si128(kl, _mm_cvtsi32_si128(in[i])));
        w = _mm_alignr_epi8(t, _mm_xor_si128(w, d), 1);
        out[i] = static_cast<uint8_t>(static_cast<uint8_t>(_mm_cvtsi128_si32(t)) ^ k15);
    }
}

// Byte 0 of each of 8 blocks, in block order, in the low 8 bytes.
ZQ_INLINE __m128i FirstBytes(const __m128i (&b)[8]) {
    const __m128i b01 = _mm_unpacklo_epi8(b[0], b[1]), b23 = _mm_unpacklo_epi8(b[2], b[3]);
    const __m128i b45 = _mm_unpacklo_epi8(b[4], b[5]), b67 = _mm_unpacklo_epi8(b[6], b[7]);
    return _mm_unpacklo_epi32(_mm_unpacklo_epi16(b01, b23), _mm_unpacklo_epi16(b45, b67));
}

// Keystream of 16 CFB8 bytes: block j's input is the 16 bytes at offset j of
// prev || cur (the 16 ciphertext bytes before the segment, then its own).
// Two halves of eight, one after the other, so the states fit the sixteen
// registers without going to the stack.
template <int NR>
ZQ_INLINE __m128i Cfb8Keystream16(__m128i prev, __m128i cur, const AES_KEY* k) {
    __m128i lo[8] = {prev,
                     _mm_alignr_epi8(cur, prev, 1),
                     _mm_alignr_epi8(cur, prev, 2),
                     _mm_alignr_epi8(cur, prev, 3),
                     _mm_alignr_epi8(cur, prev, 4),
                     _mm_alignr_epi8(cur, prev, 5),
                     _mm_alignr_epi8(cur, prev, 6),
                     _mm_alignr_epi8(cur, prev, 7)};
    Encrypt8<NR>(lo, k);
    const __m128i first = FirstBytes(lo);
    __m128i hi[8] = {_mm_alignr_epi8(cur, prev, 8),  _mm_alignr_epi8(cur, prev, 9),  _mm_alignr_epi8(cur, prev, 10),
                     _mm_alignr_epi8(cur, prev, 11), _mm_alignr_epi8(cur, prev, 12), _mm_alignr_epi8(cur, prev, 13),
                     _mm_alignr_epi8(cur, prev, 14), _mm_alignr_epi8(cur, prev, 15)};
    Encrypt8<NR>(hi, k);
    return _mm_unpacklo_epi64(first, FirstBytes(hi));
}

// CFB8 decryption, 16 bytes per step; the ciphertext window travels in
// registers, so in and out may be one buffer.
template <int NR>
void Cfb8DecryptN(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* k, const uint8_t iv[16]) {
    __m128i prev = Load(iv);
    for (; length >= 16; in += 16, out += 16, length -= 16) {
        const __m128i cur = Load(in);
        Store(out, _mm_xor_si128(Cfb8Keystream16<NR>(prev, cur, k), cur));
        prev = cur;
    }
    if (length != 0) {
        // Bytes past the end only feed keystream bytes that are not used.
        alignas(16) uint8_t tail[16] = {0};
        std::memcpy(tail, in, length);
        const __m128i cur = Load(tail);
        XorPartial(in, out, length, Cfb8Keystream16<NR>(prev, cur, k));
    }
}

}  // namespace

void ClearRegisters() {
#if defined(__x86_64__)
    __asm__ volatile(ZQ_XMM_0_7(ZQ_PXOR) ZQ_XMM_8_15(ZQ_PXOR)::: ZQ_CLOBBER_XMM_0_7, ZQ_CLOBBER_XMM_8_15);
#else
    __asm__ volatile(ZQ_XMM_0_7(ZQ_PXOR)::: ZQ_CLOBBER_XMM_0_7);
#endif
}

void CbcEncrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]) {
    ZQ_BY_ROUNDS(CbcEncryptN, enc, in, out, length, enc, iv)
}
void Cfb128Encrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]) {
    ZQ_BY_ROUNDS(Cfb128EncryptN, enc, in, out, length, enc, iv)
}
void Cfb128Decrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]) {
    ZQ_BY_ROUNDS(Cfb128DecryptN, enc, in, out, length, enc, iv)
}
void Cfb8Encrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]) {
    ZQ_BY_ROUNDS(Cfb8EncryptN, enc, in, out, length, enc, iv)
}
void Cfb8Decrypt(const uint8_t* in, uint8_t* out, size_t length, const AES_KEY* enc, const uint8_t iv[16]) {
    ZQ_BY_ROUNDS(Cfb8DecryptN, enc, in, out, length, enc, iv)
}

}  // namespace xmm
}  // namespace kernels
}  // namespace aes
}  // namespace symmetric
}  // namespace zq
