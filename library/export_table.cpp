// The export table of the user-mode libraries: filled once, under the table
// lock, by the first CryptoGetExportTable, and constant afterwards. Slots of
// families that are not part of this build stay null, as do the reserved 48,
// 49 and 62.
#include <cstddef>

#include "digest/zq_digest_slots.h"
#include "digest/zq_mac_slots.h"
#include "digest/zq_pbkdf2.h"
#include "ec/zq_ec_slots.h"
#include "platform/zq_posix_platform.h"
#include "rng/zq_cipher_generate_key.h"
#include "rsa/zq_asym_generate_key.h"
#include "rsa/zq_asym_slots.h"
#include "rng/zq_rng_slots.h"
#include "symmetric/zq_cipher_slots.h"
#include "symmetric/zq_cipher_state.h"
#include "zq_layout.h"
#include "zq_library.h"
#include "zq_module_state.h"

// The table is a binary contract: callers reach each function at a fixed offset, so a change in
// size or slot position has to stop the build here instead of sending a call to the wrong function
// at run time. Apart from the size, the checks are anchors at chosen slots; a member added or
// dropped between two anchors shifts the later one. The order of members inside a run is not
// checked here and must be kept in the declaration.
static_assert(sizeof(CryptoExportTable) == zq::layout::kExportTableSize, "export table size");
static_assert(offsetof(CryptoExportTable, CryptoGetVersion) == zq::layout::SlotOffset(1), "slot 1");
static_assert(offsetof(CryptoExportTable, CryptoCipherCreate) == zq::layout::SlotOffset(7), "slot 7");
static_assert(offsetof(CryptoExportTable, CryptoPbkdf2Derive) == zq::layout::SlotOffset(20), "slot 20");
// The MAC slots have no anchor of their own and are bracketed by this one and the one before:
// PBKDF2 at 20 plus six MAC slots puts the next member at 27, so a seventh MAC member would push
// CryptoDigestCreate to 28 and fail here.
static_assert(offsetof(CryptoExportTable, CryptoDigestCreate) == zq::layout::SlotOffset(27), "slot 27");
static_assert(offsetof(CryptoExportTable, CryptoRngCreate) == zq::layout::SlotOffset(33), "slot 33");
static_assert(offsetof(CryptoExportTable, CryptoAsymGenerateKey) == zq::layout::SlotOffset(39), "slot 39");
static_assert(offsetof(CryptoExportTable, Reserved48) == zq::layout::SlotOffset(48), "slot 48");
static_assert(offsetof(CryptoExportTable, CryptoRsaBlobBuild) == zq::layout::SlotOffset(50), "slot 50");
static_assert(offsetof(CryptoExportTable, CryptoEcParamsCreate) == zq::layout::SlotOffset(52), "slot 52");
static_assert(offsetof(CryptoExportTable, Reserved62) == zq::layout::SlotOffset(62), "slot 62");

namespace {
// Static storage makes size read 0 before the first call, which serves as the "not filled" mark.
// Having internal linkage, the table leaves this unit only as a pointer to const.
CryptoExportTable g_table;  // zero until the first fill
}  // namespace

namespace zq {
namespace library {

// Builds the whole table in a local and copies it to t in one assignment, replacing whatever t
// held. It takes no lock, so a caller filling a shared table must hold one: the copy is not
// atomic. t must not be null.
void FillExportTable(CryptoExportTable* t) {
    // Value-initialisation nulls every slot, so the reserved ones need no assignment below.
    CryptoExportTable f{};
    // Besides telling callers the table's extent, a nonzero size marks the table as filled for
    // CryptoGetExportTable.
    f.size = sizeof(CryptoExportTable);
    f.version = ZQ_EXPORT_TABLE_VERSION;
    f.reserved = 0;
    // Module, slots 1 to 6 (3 and 4 are the library's counting wrappers of the
    // core initialise and uninitialise).
    f.CryptoGetVersion = CryptoGetVersion;                   // 1
    // Each assignment is type-checked against its slot, so a function whose parameters differ from
    // the slot's type does not compile. The numbers at the line ends are for the reader only.
    f.CryptoGetModuleInfo = CryptoGetModuleInfo;             // 2
    f.CryptoInitialize = CryptoInitialize;                   // 3
    f.CryptoUninitialize = CryptoUninitialize;               // 4
    f.CryptoSetParameter = CryptoSetParameter;               // 5
    f.CryptoGetParameter = CryptoGetParameter;               // 6
    // Symmetric ciphers, slots 7 to 19.
    f.CryptoCipherCreate = CryptoCipherCreate;               // 7
    f.CryptoCipherDestroy = CryptoCipherDestroy;             // 8
    f.CryptoCipherClearKey = CryptoCipherClearKey;           // 9
    f.CryptoCipherEncrypt = CryptoCipherEncrypt;             // 10
    f.CryptoCipherDecrypt = CryptoCipherDecrypt;             // 11
    f.CryptoCipherSetKey = CryptoCipherSetKey;               // 12
    f.CryptoCipherGetStateInfo = CryptoCipherGetStateInfo;   // 13
    f.CryptoCipherImportState = CryptoCipherImportState;     // 14
    f.CryptoCipherExportState = CryptoCipherExportState;     // 15
    f.CryptoCipherGetKey = CryptoCipherGetKey;               // 16
    f.CryptoCipherCompare = CryptoCipherCompare;             // 17
    f.CryptoCipherGenerateKey = CryptoCipherGenerateKey;     // 18
    f.CryptoCipherGetInfo = CryptoCipherGetInfo;             // 19
    // PBKDF2, slot 20.
    f.CryptoPbkdf2Derive = CryptoPbkdf2Derive;               // 20
    // MAC contexts, slots 21 to 26.
    f.CryptoMacCreate = CryptoMacCreate;                     // 21
    f.CryptoMacInit = CryptoMacInit;                         // 22
    f.CryptoMacDestroy = CryptoMacDestroy;                   // 23
    f.CryptoMacUpdate = CryptoMacUpdate;                     // 24
    f.CryptoMacFinal = CryptoMacFinal;                       // 25
    f.CryptoMacGetInfo = CryptoMacGetInfo;                   // 26
    // Digest contexts, slots 27 to 32.
    f.CryptoDigestCreate = CryptoDigestCreate;               // 27
    f.CryptoDigestReset = CryptoDigestReset;                 // 28
    f.CryptoDigestDestroy = CryptoDigestDestroy;             // 29
    f.CryptoDigestUpdate = CryptoDigestUpdate;               // 30
    f.CryptoDigestFinal = CryptoDigestFinal;                 // 31
    f.CryptoDigestGetInfo = CryptoDigestGetInfo;             // 32
    // RNG contexts, slots 33 to 38.
    f.CryptoRngCreate = CryptoRngCreate;                     // 33
    f.CryptoRngGetLimits = CryptoRngGetLimits;               // 34
    f.CryptoRngReseed = CryptoRngReseed;                     // 35
    f.CryptoRngDestroy = CryptoRngDestroy;                   // 36
    f.CryptoRngGenerate = CryptoRngGenerate;                 // 37
    f.CryptoRngGetInfo = CryptoRngGetInfo;                   // 38
    // RSA key generation, slot 39.
    f.CryptoAsymGenerateKey = CryptoAsymGenerateKey;         // 39
    // Asymmetric key contexts, slots 40 to 47 (48 and 49 are reserved).
    f.CryptoAsymCreate = CryptoAsymCreate;                   // 40
    // These entries are unconditional, unlike the kernel's RSA list, so the library links only if
    // all these functions are defined.
    f.CryptoAsymDestroy = CryptoAsymDestroy;                 // 41
    f.CryptoAsymExportKey = CryptoAsymExportKey;             // 42
    f.CryptoAsymEncrypt = CryptoAsymEncrypt;                 // 43
    f.CryptoAsymDecrypt = CryptoAsymDecrypt;                 // 44
    f.CryptoAsymExportState = CryptoAsymExportState;         // 45
    f.CryptoAsymImportState = CryptoAsymImportState;         // 46
    f.CryptoAsymGetInfo = CryptoAsymGetInfo;                 // 47
    // RSA key blobs, slots 50 and 51.
    f.CryptoRsaBlobBuild = CryptoRsaBlobBuild;               // 50
    f.CryptoRsaBlobParse = CryptoRsaBlobParse;               // 51
    // Elliptic curves, slots 52 to 61.
    f.CryptoEcParamsCreate = CryptoEcParamsCreate;           // 52
    // The kernel tables leave slots 52 to 61 null, so code written for both kinds of table must
    // test them before calling.
    f.CryptoEcGenerateKey = CryptoEcGenerateKey;             // 53
    f.CryptoEcGetInfo = CryptoEcGetInfo;                     // 54
    f.CryptoEcExportState = CryptoEcExportState;             // 55
    f.CryptoEcImportState = CryptoEcImportState;             // 56
    f.CryptoEcGetPublicKey = CryptoEcGetPublicKey;           // 57
    f.CryptoEcGetPrivateKey = CryptoEcGetPrivateKey;         // 58
    f.CryptoEcDeriveSecret = CryptoEcDeriveSecret;           // 59
    f.CryptoEcKeyDestroy = CryptoEcKeyDestroy;               // 60
    f.CryptoEcParamsDestroy = CryptoEcParamsDestroy;         // 61
    *t = f;
}

}  // namespace library
}  // namespace zq

// Returns the same address on every call; the table belongs to the library and must not be freed.
// Fetching it only stores function pointers and does not initialise the module.
extern "C" __attribute__((visibility("default"))) const CryptoExportTable* CryptoGetExportTable(void) {
    // Taken on every call, since an unlocked look at size could race with the copy into the table.
    // Of two simultaneous first callers, the second waits, finds size set and skips the fill.
    zq::platform::LockGuard guard(zq::platform::TableLock());
    if (g_table.size == 0) zq::library::FillExportTable(&g_table);
    // Callers read the table after the guard has released the lock; this works because nothing
    // writes to it after the first fill.
    return &g_table;
}
