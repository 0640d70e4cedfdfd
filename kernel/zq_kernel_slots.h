// The one list of the slots the kernel build publishes, with their numbers.
// Both tables are filled from it: the result-code table with the core
// functions, the status table with their translating twins. Slots 3 and 4
// (the guarded pair) are placed by hand; 48, 49, 62 and the elliptic-curve
// slots 52 to 61 are not part of this build and stay null.
//
// The RSA family's slots join the list when the build has that family
// (ZQ_KERNEL_HAVE_RSA, set by CMake from the source tree).
#pragma once

#define ZQ_KERNEL_FRAME_SLOTS(X) \
    X(1, CryptoGetVersion)       \
    X(2, CryptoGetModuleInfo)    \
    X(5, CryptoSetParameter)     \
    X(6, CryptoGetParameter)

#define ZQ_KERNEL_CIPHER_SLOTS(X)    \
    X(7, CryptoCipherCreate)         \
    X(8, CryptoCipherDestroy)        \
    X(9, CryptoCipherClearKey)       \
    X(10, CryptoCipherEncrypt)       \
    X(11, CryptoCipherDecrypt)       \
    X(12, CryptoCipherSetKey)        \
    X(13, CryptoCipherGetStateInfo)  \
    X(14, CryptoCipherImportState)   \
    X(15, CryptoCipherExportState)   \
    X(16, CryptoCipherGetKey)        \
    X(17, CryptoCipherCompare)       \
    X(18, CryptoCipherGenerateKey)   \
    X(19, CryptoCipherGetInfo)

#define ZQ_KERNEL_DIGEST_SLOTS(X) \
    X(20, CryptoPbkdf2Derive)     \
    X(21, CryptoMacCreate)        \
    X(22, CryptoMacInit)          \
    X(23, CryptoMacDestroy)       \
    X(24, CryptoMacUpdate)        \
    X(25, CryptoMacFinal)         \
    X(26, CryptoMacGetInfo)       \
    X(27, CryptoDigestCreate)     \
    X(28, CryptoDigestReset)      \
    X(29, CryptoDigestDestroy)    \
    X(30, CryptoDigestUpdate)     \
    X(31, CryptoDigestFinal)      \
    X(32, CryptoDigestGetInfo)

#define ZQ_KERNEL_RNG_SLOTS(X) \
    X(33, CryptoRngCreate)     \
    X(34, CryptoRngGetLimits)  \
    X(35, CryptoRngReseed)     \
    X(36, CryptoRngDestroy)    \
    X(37, CryptoRngGenerate)   \
    X(38, CryptoRngGetInfo)

#if defined(ZQ_KERNEL_HAVE_RSA) && ZQ_KERNEL_HAVE_RSA
#define ZQ_KERNEL_RSA_SLOTS(X)      \
    X(39, CryptoAsymGenerateKey)    \
    X(40, CryptoAsymCreate)         \
    X(41, CryptoAsymDestroy)        \
    X(42, CryptoAsymExportKey)      \
    X(43, CryptoAsymEncrypt)        \
    X(44, CryptoAsymDecrypt)        \
    X(45, CryptoAsymExportState)    \
    X(46, CryptoAsymImportState)    \
    X(47, CryptoAsymGetInfo)        \
    X(50, CryptoRsaBlobBuild)       \
    X(51, CryptoRsaBlobParse)
#else
#define ZQ_KERNEL_RSA_SLOTS(X)
#endif

#define ZQ_KERNEL_SLOTS(X)     \
    ZQ_KERNEL_FRAME_SLOTS(X)   \
    ZQ_KERNEL_CIPHER_SLOTS(X)  \
    ZQ_KERNEL_DIGEST_SLOTS(X)  \
    ZQ_KERNEL_RNG_SLOTS(X)     \
    ZQ_KERNEL_RSA_SLOTS(X)
