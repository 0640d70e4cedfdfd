// What the instruction-set forms of the AES kernels share (the xmm and zmm
// units of zq_aes_kernels_forms.h): forced inlining of their helpers, the
// dispatch on a schedule's round count, and the zeroing of the vector
// registers they leave round keys and cipher states in.
#pragma once

#define ZQ_INLINE inline __attribute__((always_inline))

// fn<NR>(...) or fn<NR, X>(...) for the schedule k: 10, 12 or 14 rounds. The
// AES-NI schedule stores one round less than it runs.
#define ZQ_BY_ROUNDS(fn, k, ...) \
    switch ((k)->rounds + 1) {   \
    case 10:                     \
        fn<10>(__VA_ARGS__);     \
        break;                   \
    case 12:                     \
        fn<12>(__VA_ARGS__);     \
        break;                   \
    default:                     \
        fn<14>(__VA_ARGS__);     \
        break;                   \
    }
#define ZQ_BY_ROUNDS2(fn, x, k, ...) \
    switch ((k)->rounds + 1) {       \
    case 10:                         \
        fn<10, x>(__VA_ARGS__);      \
        break;                       \
    case 12:                         \
        fn<12, x>(__VA_ARGS__);      \
        break;                       \
    default:                         \
        fn<14, x>(__VA_ARGS__);      \
        break;                       \
    }

// Register zeroing for extended asm: ZQ_XMM_n_m(Z) applies the zeroing idiom
// Z to registers n to m, and ZQ_CLOBBER_XMM_n_m names them as clobbered.
#define ZQ_PXOR(n) "pxor %%xmm" #n ", %%xmm" #n "\n\t"
#define ZQ_VPXORD(n) "vpxord %%xmm" #n ", %%xmm" #n ", %%xmm" #n "\n\t"
#define ZQ_XMM_0_7(Z) Z(0) Z(1) Z(2) Z(3) Z(4) Z(5) Z(6) Z(7)
#define ZQ_XMM_8_15(Z) Z(8) Z(9) Z(10) Z(11) Z(12) Z(13) Z(14) Z(15)
#define ZQ_XMM_16_31(Z) \
    Z(16) Z(17) Z(18) Z(19) Z(20) Z(21) Z(22) Z(23) Z(24) Z(25) Z(26) Z(27) Z(28) Z(29) Z(30) Z(31)
#define ZQ_CLOBBER_XMM_0_7 "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"
#define ZQ_CLOBBER_XMM_8_15 "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"
#define ZQ_CLOBBER_XMM_16_31                                                                                \
    "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm26", "xmm27", \
        "xmm28", "xmm29", "xmm30", "xmm31"
