// ResultToNtStatus against the mapping as documented, restated in
// nt_reference.h: every explicit pair by name, the listed neighbours that
// fall to the rules, every input of the listed ranges and around them, and
// a large random sample of the whole 32-bit space.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "nt_reference.h"
#include "zq_nt_status.h"

namespace {

using kerneltest::ReferenceNtStatus;

// Works in unsigned values so that codes can be written and printed in hex; an input from
// 0x80000000 up becomes a negative ZQ_RESULT.
uint32_t Translate(uint32_t r) { return static_cast<uint32_t>(ResultToNtStatus(static_cast<ZQ_RESULT>(r))); }

TEST(StatusTranslation, EveryExplicitPair) {
    for (const auto& kv : kerneltest::ReferencePairs())
        EXPECT_EQ(kv.second.status, Translate(kv.first)) << std::hex << kv.first << " should give " << kv.second.statusName;
}

TEST(StatusTranslation, NeighboursFallToTheRules) {
    // Codes next to the explicit pairs, to show where each rule ends. A failure with no pair gives
    // 0xC0000001 and a success gives 0, so 2 becomes 0 although 1 becomes 0x1F4. 0xA1F0000A keeps
    // its low digits as 0xC1F0000A, while 0xA1F0000B already falls to the general failure.
    const struct {
        uint32_t in, out;
    } rows[] = {
        {0x80000047u, 0xC0000001u}, {0x80000048u, 0xC0000001u}, {0x80000049u, 0xC0000001u},
        {0xA1F00000u, 0xC0000001u}, {0xA1F0000Bu, 0xC0000001u}, {0xA1F0000Au, 0xC1F0000Au},
        {0x80000000u, 0xC0000001u}, {0x80000220u, 0xC0000001u}, {0x80000222u, 0xC0000001u},
        {0xFFFFFFFFu, 0xC0000001u}, {0xC0000001u, 0xC0000001u}, {0x00000002u, 0x00000000u},
        {0x7FFFFFFFu, 0x00000000u}, {0x000001F4u, 0x00000000u}, {0x00000001u, 0x000001F4u},
        {0x21F00001u, 0x00000000u}, {0xA0F00001u, 0xC0000001u}, {0xB1F00001u, 0xC0000001u},
    };
    for (const auto& r : rows) EXPECT_EQ(r.out, Translate(r.in)) << std::hex << r.in;
}

TEST(StatusTranslation, ListedRangesExhaustively) {
    // One of the ranges runs across the sign change at 0x80000000 and another across the start of
    // the 0xA1F00000 codes, where an error of one would show.
    const struct {
        uint32_t first, last;
    } ranges[] = {
        {0x00000000u, 0x000003FFu}, {0x7FFFFC00u, 0x800003FFu}, {0xA1EFFF00u, 0xA1F000FFu},
        {0xC0000000u, 0xC00003FFu}, {0xFFFFFC00u, 0xFFFFFFFFu},
    };
    for (const auto& range : ranges) {
        uint64_t mismatches = 0;
        // The counter has 64 bits because the last range ends at 0xFFFFFFFF: a 32-bit one would
        // wrap to 0 and never pass the end.
        for (uint64_t v = range.first; v <= range.last; ++v) {
            const uint32_t in = static_cast<uint32_t>(v);
            // Each mismatch is counted, but only the first five are reported one by one, which
            // keeps a broken mapping from flooding the log.
            if (Translate(in) != static_cast<uint32_t>(ReferenceNtStatus(in)) && mismatches++ < 5)
                ADD_FAILURE() << std::hex << in << " gave " << Translate(in) << ", expected "
                              << static_cast<uint32_t>(ReferenceNtStatus(in));
        }
        EXPECT_EQ(0u, mismatches) << std::hex << range.first << ".." << range.last;
    }
}

TEST(StatusTranslation, RandomSampleOfAllInputs) {
    // The seed is fixed, so each run draws the same 16,777,216 inputs and a failure can be
    // repeated.
    std::mt19937 rng(20261218);
    uint64_t mismatches = 0;
    for (int i = 0; i < (1 << 24); ++i) {
        const uint32_t in = static_cast<uint32_t>(rng());
        if (Translate(in) != static_cast<uint32_t>(ReferenceNtStatus(in)) && mismatches++ < 5)
            ADD_FAILURE() << std::hex << in << " gave " << Translate(in);
    }
    EXPECT_EQ(0u, mismatches);
}

TEST(StatusTranslation, SuccessStaysSuccessAndFailureFailure) {
    std::mt19937 rng(7);
    int flipped = 0;
    for (int i = 0; i < (1 << 20); ++i) {
        const ZQ_RESULT in = static_cast<ZQ_RESULT>(rng());
        // Needs no reference table: it only asks that the sign survives, so 1 becoming 0x1F4
        // passes, and a failure becoming 0 would count as flipped.
        if ((in >= 0) != (ResultToNtStatus(in) >= 0)) ++flipped;
    }
    EXPECT_EQ(0, flipped);
}

}  // namespace
