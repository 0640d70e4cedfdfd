/* The public header as a C99 client sees it: it compiles with a strict C99
 * compiler, and every record that crosses the table has the size and the
 * field offsets of this word size. Checked at compile time only. */
#include <stddef.h>
#include <stdint.h>

#include "zqmod.h"

/* A false condition gives an array of size -1, which a C compiler must diagnose, so the build
   stops at the check that failed. C99 has no static assertion of its own. The name goes into the
   typedef, so each check needs a different one: C99 rejects a typedef repeated in the same scope. */
#define ZQ_CHECK(name, cond) typedef char zq_check_##name[(cond) ? 1 : -1]
/* On a 32-bit target UINTPTR_MAX is 0xFFFFFFFF, which is not greater, so the checks take their
   second figure. */
#define ZQ_WORD64 (UINTPTR_MAX > 0xFFFFFFFFu)
#define ZQ_PTR ((size_t)sizeof(void *))

/* Export table: 8-byte header, then 62 pointer slots; slot k at 8k or 4(k+1). */
ZQ_CHECK(table_size, sizeof(CryptoExportTable) == (ZQ_WORD64 ? 504u : 256u));
ZQ_CHECK(table_version, offsetof(CryptoExportTable, version) == 4);
ZQ_CHECK(table_reserved, offsetof(CryptoExportTable, reserved) == 6);
/* The 8-byte header takes the place of one pointer in a 64-bit table and of two in a 32-bit one,
   hence k against k + 1. Slot 10 lies at 80 or 44; slot 62 lies at 496 or 252 and ends at 504 or
   256, the table size. */
#define ZQ_SLOT(k, member) \
    ZQ_CHECK(slot_##k, offsetof(CryptoExportTable, member) == (ZQ_WORD64 ? 8u * (k) : 4u * ((k) + 1)))
ZQ_SLOT(1, CryptoGetVersion);
ZQ_SLOT(2, CryptoGetModuleInfo);
ZQ_SLOT(3, CryptoInitialize);
ZQ_SLOT(4, CryptoUninitialize);
ZQ_SLOT(5, CryptoSetParameter);
ZQ_SLOT(6, CryptoGetParameter);
ZQ_SLOT(7, CryptoCipherCreate);
ZQ_SLOT(8, CryptoCipherDestroy);
ZQ_SLOT(9, CryptoCipherClearKey);
ZQ_SLOT(10, CryptoCipherEncrypt);
ZQ_SLOT(11, CryptoCipherDecrypt);
ZQ_SLOT(12, CryptoCipherSetKey);
ZQ_SLOT(13, CryptoCipherGetStateInfo);
ZQ_SLOT(14, CryptoCipherImportState);
ZQ_SLOT(15, CryptoCipherExportState);
ZQ_SLOT(16, CryptoCipherGetKey);
ZQ_SLOT(17, CryptoCipherCompare);
ZQ_SLOT(18, CryptoCipherGenerateKey);
ZQ_SLOT(19, CryptoCipherGetInfo);
ZQ_SLOT(20, CryptoPbkdf2Derive);
ZQ_SLOT(21, CryptoMacCreate);
ZQ_SLOT(22, CryptoMacInit);
ZQ_SLOT(23, CryptoMacDestroy);
ZQ_SLOT(24, CryptoMacUpdate);
ZQ_SLOT(25, CryptoMacFinal);
ZQ_SLOT(26, CryptoMacGetInfo);
ZQ_SLOT(27, CryptoDigestCreate);
ZQ_SLOT(28, CryptoDigestReset);
ZQ_SLOT(29, CryptoDigestDestroy);
ZQ_SLOT(30, CryptoDigestUpdate);
ZQ_SLOT(31, CryptoDigestFinal);
ZQ_SLOT(32, CryptoDigestGetInfo);
ZQ_SLOT(33, CryptoRngCreate);
ZQ_SLOT(34, CryptoRngGetLimits);
ZQ_SLOT(35, CryptoRngReseed);
ZQ_SLOT(36, CryptoRngDestroy);
ZQ_SLOT(37, CryptoRngGenerate);
ZQ_SLOT(38, CryptoRngGetInfo);
ZQ_SLOT(39, CryptoAsymGenerateKey);
ZQ_SLOT(40, CryptoAsymCreate);
ZQ_SLOT(41, CryptoAsymDestroy);
ZQ_SLOT(42, CryptoAsymExportKey);
ZQ_SLOT(43, CryptoAsymEncrypt);
ZQ_SLOT(44, CryptoAsymDecrypt);
ZQ_SLOT(45, CryptoAsymExportState);
ZQ_SLOT(46, CryptoAsymImportState);
ZQ_SLOT(47, CryptoAsymGetInfo);
/* Reserved slots are checked like the others, since dropping one would move the slots behind it:
   slot 50 has to stay at 400 or 204. */
ZQ_SLOT(48, Reserved48);
ZQ_SLOT(49, Reserved49);
ZQ_SLOT(50, CryptoRsaBlobBuild);
ZQ_SLOT(51, CryptoRsaBlobParse);
ZQ_SLOT(52, CryptoEcParamsCreate);
ZQ_SLOT(53, CryptoEcGenerateKey);
ZQ_SLOT(54, CryptoEcGetInfo);
ZQ_SLOT(55, CryptoEcExportState);
ZQ_SLOT(56, CryptoEcImportState);
ZQ_SLOT(57, CryptoEcGetPublicKey);
ZQ_SLOT(58, CryptoEcGetPrivateKey);
ZQ_SLOT(59, CryptoEcDeriveSecret);
ZQ_SLOT(60, CryptoEcKeyDestroy);
ZQ_SLOT(61, CryptoEcParamsDestroy);
ZQ_SLOT(62, Reserved62);

/* Module information: packed, 22 or 18 bytes. */
ZQ_CHECK(info_size, sizeof(CryptoModuleInfo) == 14 + ZQ_PTR);
ZQ_CHECK(info_major, offsetof(CryptoModuleInfo, major) == 4);
ZQ_CHECK(info_minor, offsetof(CryptoModuleInfo, minor) == 6);
ZQ_CHECK(info_build, offsetof(CryptoModuleInfo, build) == 8);
ZQ_CHECK(info_revision, offsetof(CryptoModuleInfo, revision) == 10);
ZQ_CHECK(info_flavour, offsetof(CryptoModuleInfo, flavour) == 12);
/* 14 is not a multiple of a pointer size, so this offset holds only while the record stays packed. */
ZQ_CHECK(info_name, offsetof(CryptoModuleInfo, name) == 14);

/* RSA components: 4-byte packing, first pointer at 4, pairs of pointer + u32. */
#define ZQ_PAIR (ZQ_PTR + 4)
/* Eight pairs follow the first 4 bytes: 4 + 8 * 12 = 100 with 8-byte pointers and 4 + 8 * 8 = 68
   with 4-byte ones. Default 64-bit alignment would pad a pair to 16 bytes. */
ZQ_CHECK(rsa_size, sizeof(RsaKeyComponents) == (ZQ_WORD64 ? 100u : 68u));
ZQ_CHECK(rsa_e, offsetof(RsaKeyComponents, publicExponent) == 4);
ZQ_CHECK(rsa_d, offsetof(RsaKeyComponents, privateExponent) == 4 + ZQ_PAIR);
ZQ_CHECK(rsa_n, offsetof(RsaKeyComponents, modulus) == 4 + 2 * ZQ_PAIR);
ZQ_CHECK(rsa_p, offsetof(RsaKeyComponents, prime1) == 4 + 3 * ZQ_PAIR);
ZQ_CHECK(rsa_q, offsetof(RsaKeyComponents, prime2) == 4 + 4 * ZQ_PAIR);
ZQ_CHECK(rsa_dp, offsetof(RsaKeyComponents, exponent1) == 4 + 5 * ZQ_PAIR);
ZQ_CHECK(rsa_dq, offsetof(RsaKeyComponents, exponent2) == 4 + 6 * ZQ_PAIR);
ZQ_CHECK(rsa_qinv, offsetof(RsaKeyComponents, coefficient) == 4 + 7 * ZQ_PAIR);
ZQ_CHECK(rsa_pair_length, offsetof(RsaKeyComponent, length) == ZQ_PTR);

ZQ_CHECK(buffer_size, offsetof(CryptoBuffer, size) == ZQ_PTR);
ZQ_CHECK(limits_size, sizeof(RngLimits) == 28);

/* Result codes are failures exactly when negative, the 0xA1F000xx block included. */
ZQ_CHECK(ok, ZQ_SUCCEEDED(ZQ_S_OK) && ZQ_SUCCEEDED(ZQ_S_FALSE));
/* A code such as 0xA1F00001 has its top bit set, so it is negative only when read as a signed
   32-bit number. */
ZQ_CHECK(error_state, ZQ_FAILED(ZQ_E_MODULE_ERROR_STATE) && ZQ_FAILED(ZQ_E_DRBG_RESEED_REQUIRED));
ZQ_CHECK(too_late, ZQ_FAILED(ZQ_E_TOO_LATE) && ZQ_FAILED(ZQ_E_UNEXPECTED));
