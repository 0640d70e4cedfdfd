// The two-block SHA-256 compression of zq_sha256_shani.h (FIPS 180-4, 6.2.2)
// on the SHA extensions: the state held as ABEF and CDGH, four rounds per
// group of four schedule words, the schedule advanced with sha256msg1 and
// sha256msg2 as the rounds consume it.
#include "zq_sha256_shani.h"

#include <immintrin.h>

#include <cstring>

#include "zq_wipe.h"

namespace zq {
namespace digest {
namespace sha {

namespace {

// Rounds reads these with an aligned load, four constants per group, so the 16-byte alignment is
// required.
alignas(16) const uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr int kStreams = 2;

// Runs the 64 rounds for both streams, updating abef and cdgh in place; adding the starting state
// is left to the caller. m[s] is a ring of four vectors: the rounds of group g take schedule words
// W[4g] to W[4g+3] from m[s][g % 4].
inline __attribute__((always_inline)) void Rounds(__m128i (&abef)[kStreams], __m128i (&cdgh)[kStreams],
                                                  const uint8_t* const (&blocks)[kStreams]) {
    const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i m[kStreams][4];
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
        const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kK) + g);
#pragma GCC unroll 2
        for (int s = 0; s < kStreams; ++s) {
            if (g < 4)
                m[s][g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[s]) + g), swap);
            __m128i w = _mm_add_epi32(m[s][g % 4], k);
            // Two rounds use the low two words of w and return the new ABEF, while the old ABEF
            // serves as the new CDGH. The two names thus trade roles here and are right again
            // after the second pair of rounds.
            cdgh[s] = _mm_sha256rnds2_epu32(cdgh[s], abef[s], w);
            if (g >= 3 && g < 15) {
                // Finishes the next four words. At g = 3, t is W[9..12], slot 0 already holds the
                // msg1 result for W[0..3], and msg2 with W[12..15] gives W[16..19]. The last pass,
                // g = 14, gives W[60..63].
                const __m128i t = _mm_alignr_epi8(m[s][g % 4], m[s][(g + 3) % 4], 4);
                m[s][(g + 1) % 4] = _mm_sha256msg2_epu32(_mm_add_epi32(m[s][(g + 1) % 4], t), m[s][g % 4]);
            }
            w = _mm_shuffle_epi32(w, 0x0E);
            abef[s] = _mm_sha256rnds2_epu32(abef[s], cdgh[s], w);
            // Must come after t is formed, which needs the plain words of group g - 1. The slot
            // then holds a partial sum for group g + 3, so g = 12 prepares the last one, group 15.
            if (g >= 1 && g < 13) m[s][(g + 3) % 4] = _mm_sha256msg1_epu32(m[s][(g + 3) % 4], m[s][g % 4]);
        }
    }
}

}  // namespace

void Sha256CompressTwo(const uint32_t start[8], const uint8_t* blockA, const uint8_t* blockB, uint8_t* outA,
                       uint8_t* outB, size_t bytes) {
    // h0..h3 and h4..h7 to ABEF and CDGH.
    const __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(start)), 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(start + 4)), 0x1B);
    const __m128i abef0 = _mm_alignr_epi8(dcba, efgh, 8);
    const __m128i cdgh0 = _mm_blend_epi16(efgh, dcba, 0xF0);
    __m128i abef[kStreams] = {abef0, abef0}, cdgh[kStreams] = {cdgh0, cdgh0};
    const uint8_t* const blocks[kStreams] = {blockA, blockB};
    Rounds(abef, cdgh, blocks);
    // Back to h0..h3 and h4..h7, each word big-endian.
    const __m128i swap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    uint8_t* const outs[kStreams] = {outA, outB};
    for (int s = 0; s < kStreams; ++s) {
        const __m128i x = _mm_add_epi32(abef[s], abef0), y = _mm_add_epi32(cdgh[s], cdgh0);
        const __m128i feba = _mm_shuffle_epi32(x, 0x1B), dchg = _mm_shuffle_epi32(y, 0xB1);
        const __m128i h0123 = _mm_blend_epi16(feba, dchg, 0xF0), h4567 = _mm_alignr_epi8(dchg, feba, 8);
        alignas(16) uint8_t digest[32];
        _mm_store_si128(reinterpret_cast<__m128i*>(digest), _mm_shuffle_epi8(h0123, swap));
        _mm_store_si128(reinterpret_cast<__m128i*>(digest + 16), _mm_shuffle_epi8(h4567, swap));
        // A length of 28 drops h7; more than 32 would read past digest. Both blocks and the start
        // value have been read in full by now, so an output may overlap them.
        std::memcpy(outs[s], digest, bytes);
        ZQ_wipe(digest, sizeof digest);
    }
}

}  // namespace sha
}  // namespace digest
}  // namespace zq
