// The export table of the user-mode libraries: filled once, under the table
// lock, by the first CryptoGetExportTable, and constant afterwards. Slots of
// families that are not part of this build stay null, as do the reserved 48,
// 49 and 62.
#include <cstddef>

#include "digest/zq_digest_slots.h"
#include "ec/zq_ec_slots.h"
#include "platform/zq_posix_platform.h"
#include "rsa/zq_asym_generate_key.h"
#include "rsa/zq_asym_slots.h"
#include "rng/zq_rng_slots.h"
#include "symmetric/zq_cipher_generate_key.h"
#include "symmetric/zq_cipher_slots.h"
#include "zq_layout.h"
#include "zq_library.h"
#include "zq_module_state.h"

static_assert(sizeof(CryptoExportTable) == zq::layout::kExportTableSize, "export table size");
static_assert(offsetof(CryptoExportTable, CryptoGetVersion) == zq::layout::SlotOffset(1), "slot 1");
static_assert(offsetof(CryptoExportTable, CryptoCipherCreate) == zq::layout::SlotOffset(7), "slot 7");
static_assert(offsetof(CryptoExportTable, CryptoPbkdf2Derive) == zq::layout::SlotOffset(20), "slot 20");
static_assert(offsetof(CryptoExportTable, CryptoDigestCreate) == zq::layout::SlotOffset(27), "slot 27");
static_assert(offsetof(CryptoExportTable, CryptoRngCreate) == zq::layout::SlotOffset(33), "slot 33");
static_assert(offsetof(CryptoExportTable, CryptoAsymGenerateKey) == zq::layout::SlotOffset(39), "slot 39");
static_assert(offsetof(CryptoExportTable, Reserved48) == zq::layout::SlotOffset(48), "slot 48");
static_assert(offsetof(CryptoExportTable, CryptoRsaBlobBuild) == zq::layout::SlotOffset(50), "slot 50");
static_assert(offsetof(CryptoExportTable, CryptoEcParamsCreate) == zq::layout::SlotOffset(52), "slot 52");
static_assert(offsetof(CryptoExportTable, Reserved62) == zq::layout::SlotOffset(62), "slot 62");

namespace {
CryptoExportTable g_table;  // zero until the first fill
}  // namespace

namespace zq {
namespace library {

void FillExportTable(CryptoExportTable* t) {
    CryptoExportTable f{};
    f.size = sizeof(CryptoExportTable);
    f.version = ZQ_EXPORT_TABLE_VERSION;
    f.reserved = 0;
    f.CryptoGetVersion = CryptoGetVersion;
    f.CryptoGetModuleInfo = CryptoGetModuleInfo;
    f.CryptoSetParameter = CryptoSetParameter;
    f.CryptoGetParameter = CryptoGetParameter;
    // Symmetric ciphers, slots 7 to 19.
    f.CryptoCipherGenerateKey = CryptoCipherGenerateKey;
    f.CryptoCipherCreate = CryptoCipherCreate;
    f.CryptoCipherDestroy = CryptoCipherDestroy;
    f.CryptoCipherClearKey = CryptoCipherClearKey;
    f.CryptoCipherEncrypt = CryptoCipherEncrypt;
    f.CryptoCipherDecrypt = CryptoCipherDecrypt;
    f.CryptoCipherSetKey = CryptoCipherSetKey;
    f.CryptoCipherGetStateInfo = CryptoCipherGetStateInfo;
    f.CryptoCipherImportState = CryptoCipherImportState;
    f.CryptoCipherExportState = CryptoCipherExportState;
    f.CryptoCipherGetKey = CryptoCipherGetKey;
    f.CryptoCipherCompare = CryptoCipherCompare;
    f.CryptoCipherGetInfo = CryptoCipherGetInfo;
    // PBKDF2, slot 20.
    f.CryptoPbkdf2Derive = CryptoPbkdf2Derive;
    // MAC contexts, slots 21 to 26.
    f.CryptoMacCreate = CryptoMacCreate;
    f.CryptoMacInit = CryptoMacInit;
    f.CryptoMacDestroy = CryptoMacDestroy;
    f.CryptoMacUpdate = CryptoMacUpdate;
    f.CryptoMacFinal = CryptoMacFinal;
    f.CryptoMacGetInfo = CryptoMacGetInfo;
    // Digest contexts, slots 27 to 32.
    f.CryptoDigestCreate = CryptoDigestCreate;
    f.CryptoDigestReset = CryptoDigestReset;
    f.CryptoDigestDestroy = CryptoDigestDestroy;
    f.CryptoDigestUpdate = CryptoDigestUpdate;
    f.CryptoDigestFinal = CryptoDigestFinal;
    f.CryptoDigestGetInfo = CryptoDigestGetInfo;
    // RNG contexts, slots 33 to 38.
    f.CryptoRngCreate = CryptoRngCreate;
    f.CryptoRngGetLimits = CryptoRngGetLimits;
    f.CryptoRngReseed = CryptoRngReseed;
    f.CryptoRngDestroy = CryptoRngDestroy;
    f.CryptoRngGenerate = CryptoRngGenerate;
    f.CryptoRngGetInfo = CryptoRngGetInfo;
    // RSA key generation, slot 39.
    f.CryptoAsymGenerateKey = CryptoAsymGenerateKey;
    // Asymmetric key contexts, slots 40 to 47.
    f.CryptoAsymCreate = CryptoAsymCreate;
    f.CryptoAsymDestroy = CryptoAsymDestroy;
    f.CryptoAsymExportKey = CryptoAsymExportKey;
    f.CryptoAsymEncrypt = CryptoAsymEncrypt;
    f.CryptoAsymDecrypt = CryptoAsymDecrypt;
    f.CryptoAsymExportState = CryptoAsymExportState;
    f.CryptoAsymImportState = CryptoAsymImportState;
    f.CryptoAsymGetInfo = CryptoAsymGetInfo;
    // RSA key blobs, slots 50 and 51.
    f.CryptoRsaBlobBuild = CryptoRsaBlobBuild;
    f.CryptoRsaBlobParse = CryptoRsaBlobParse;
    // Elliptic curves, slots 52 to 61.
    f.CryptoEcParamsCreate = CryptoEcParamsCreate;
    f.CryptoEcGenerateKey = CryptoEcGenerateKey;
    f.CryptoEcGetInfo = CryptoEcGetInfo;
    f.CryptoEcExportState = CryptoEcExportState;
    f.CryptoEcImportState = CryptoEcImportState;
    f.CryptoEcGetPublicKey = CryptoEcGetPublicKey;
    f.CryptoEcGetPrivateKey = CryptoEcGetPrivateKey;
    f.CryptoEcDeriveSecret = CryptoEcDeriveSecret;
    f.CryptoEcKeyDestroy = CryptoEcKeyDestroy;
    f.CryptoEcParamsDestroy = CryptoEcParamsDestroy;
    // The library's counting wrappers stand in place of the core operations.
    f.CryptoInitialize = CryptoInitialize;
    f.CryptoUninitialize = CryptoUninitialize;
    *t = f;
}

}  // namespace library
}  // namespace zq

extern "C" __attribute__((visibility("default"))) const CryptoExportTable* CryptoGetExportTable(void) {
    zq::platform::LockGuard guard(zq::platform::TableLock());
    if (g_table.size == 0) zq::library::FillExportTable(&g_table);
    return &g_table;
}
