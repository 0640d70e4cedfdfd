/*
 * Loads the driver image in the simulated platform, opens its device and fetches function tables
 * through control codes, with owner objects that undo each step. The fixture builds these up in
 * the order driver, file, tables and takes them down in reverse, then checks the pool counters. A
 * second part wraps the status table so that its slots return result codes again: each slot calls
 * the real one through a shared global pointer and looks the status up in a reverse map. That
 * pointer must be set by UntranslatingTable before a wrapped slot is called.
 */
#include "kernel_client.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "nt_reference.h"

namespace kerneltest {

// A failed load is kept in the status for the caller to assert on, since a constructor can't
// return it.
LoadedDriver::LoadedDriver(const std::string& service) {
    status_ = zqk_load_driver_utf8(ZQ_DRIVER_PATH, ServicePath(service).c_str(), &driver_);
}

LoadedDriver::~LoadedDriver() {
    if (driver_ != nullptr) {
        EXPECT_NT(STATUS_SUCCESS, Unload());
    }
}

ZqkDriverInfo LoadedDriver::Info() const {
    ZqkDriverInfo info{};
    EXPECT_NT(STATUS_SUCCESS, zqk_driver_info(driver_, &info));
    return info;
}

// The leak count is compared with its value just before the unload, so blocks leaked earlier are
// not blamed on this driver. The handle is dropped on success only; after a refusal the destructor
// tries again.
NTSTATUS LoadedDriver::Unload() {
    ZqkPoolFaults before{}, after{};
    zqk_pool_faults(&before);
    const NTSTATUS s = zqk_unload(driver_);
    if (NT_SUCCESS(s)) driver_ = nullptr;
    zqk_pool_faults(&after);
    EXPECT_EQ(before.leaked, after.leaked) << "the driver left pool blocks behind";
    return s;
}

OpenFile::OpenFile(const char* device) { status_ = zqk_open(device, &file_); }

OpenFile::~OpenFile() { Release(); }

// Cleanup goes before close, the order in which Windows sends the two requests for a file object.
// Clearing the pointer makes a second call, such as the destructor's, do nothing.
void OpenFile::Release() {
    if (file_ == nullptr) return;
    EXPECT_NT(STATUS_SUCCESS, zqk_cleanup(file_));
    EXPECT_NT(STATUS_SUCCESS, zqk_close(file_));
    file_ = nullptr;
}

// The reply is 16 bytes: a 32-bit size at 0 and the table's address at 8, which fills the rest
// with a 64-bit pointer. It is zeroed first, so a request that succeeds without writing leaves
// size 0 and yields null.
const CryptoExportTable* FetchTable(ZqkFile* file, uint32_t code) {
    uint8_t reply[16];
    std::memset(reply, 0, sizeof reply);
    if (!NT_SUCCESS(zqk_device_control(file, 1, KernelMode, code, reply, sizeof reply))) return nullptr;
    uint32_t size;
    std::memcpy(&size, reply, sizeof size);
    if (size != 16) return nullptr;
    const CryptoExportTable* table;
    std::memcpy(&table, reply + 8, sizeof table);
    return table;
}

std::string StatusText(NTSTATUS s) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(s));
    return buf;
}

const char* UserLibraryPath() { return ZQ_LIBRARY_PATH; }

// A failed assertion leaves the later members null, and TearDown copes with that because resetting
// an empty pointer does nothing.
void KernelClientTest::SetUp() {
    zqk_reset();
    driver_.reset(new LoadedDriver);
    ASSERT_NT(STATUS_SUCCESS, driver_->status());
    file_.reset(new OpenFile);
    ASSERT_NT(STATUS_SUCCESS, file_->status());
    rc_ = FetchTable(file_->get(), kIoctlResultTable);
    nt_ = FetchTable(file_->get(), kIoctlNtTable);
    ASSERT_NE(nullptr, rc_);
    ASSERT_NE(nullptr, nt_);
}

void KernelClientTest::TearDown() {
    // The file must be closed before its driver is unloaded. The counters are read after both, so
    // blocks the driver frees during unload don't count as leaked.
    file_.reset();
    driver_.reset();
    ZqkPoolFaults f{};
    zqk_pool_faults(&f);
    EXPECT_EQ(0u, f.wrongTag);
    EXPECT_EQ(0u, f.doubleRelease);
    EXPECT_EQ(0u, f.unknownRelease);
    EXPECT_EQ(0u, f.leaked);
}

// Assumes 8-byte pointers: slot 1 is at byte 8 and slot 62 at 496.
const void* SlotAddress(const CryptoExportTable& t, unsigned k) {
    const void* p;
    std::memcpy(&p, reinterpret_cast<const uint8_t*>(&t) + 8 * k, sizeof p);
    return p;
}

namespace {

// Table slots are plain function pointers and can't carry an object, so the wrapped table is found
// here. Only one can be wrapped at a time.
const CryptoExportTable* g_status = nullptr;

// The result codes the module's operations return, by the status each one
// translates to. Out of memory and disabled share a status; the RSA slots
// tell them apart by the RSA switch.
const std::map<uint32_t, ZQ_RESULT>& ResultByStatus() {
    static const std::map<uint32_t, ZQ_RESULT> m = [] {
        const ZQ_RESULT returned[] = {
            ZQ_S_OK, ZQ_S_FALSE, ZQ_E_UNEXPECTED, ZQ_E_OUT_OF_MEMORY, ZQ_E_NOT_SUPPORTED, ZQ_E_NOT_IMPLEMENTED,
            ZQ_E_BUFFER_TOO_SMALL, ZQ_E_ACCESS_DENIED, ZQ_E_INVALID_ARG, ZQ_E_NO_MATCH, ZQ_E_CRYPTO_FAILED,
            ZQ_E_OVERFLOW, ZQ_E_INVALID_STATE, ZQ_E_NOT_INITIALIZED, ZQ_E_MODULE_ERROR_STATE,
            ZQ_E_DRBG_ENTROPY_STUCK, ZQ_E_DRBG_REQUEST_TOO_LARGE, ZQ_E_DRBG_ENTROPY_TOO_SHORT,
            ZQ_E_DRBG_ENTROPY_TOO_LONG, ZQ_E_DRBG_NONCE_TOO_SHORT, ZQ_E_DRBG_NONCE_TOO_LONG,
            ZQ_E_DRBG_PERS_TOO_LONG, ZQ_E_DRBG_ADIN_TOO_LONG, ZQ_E_DRBG_RESEED_REQUIRED};
        std::map<uint32_t, ZQ_RESULT> out;
        // When codes share a status the later one in the list wins, so the list's order matters.
        for (ZQ_RESULT r : returned) out[static_cast<uint32_t>(ReferenceNtStatus(static_cast<uint32_t>(r)))] = r;
        return out;
    }();
    return m;
}

// The value starts at 1, so a failed query counts as switched on.
bool RsaSwitchOff() {
    uint32_t v = 1;
    return g_status->CryptoGetParameter(ZQ_PARAM_RSA_ENABLE, &v) == STATUS_SUCCESS && v == 0;
}

// For an RSA slot, 0xC000009A becomes ZQ_E_DISABLED while the switch is off; with it on, or from
// another slot, the map's answer stands.
ZQ_RESULT ResultFor(NTSTATUS s, bool rsaSlot) {
    if (rsaSlot && static_cast<uint32_t>(s) == 0xC000009Au && RsaSwitchOff()) return ZQ_E_DISABLED;
    auto it = ResultByStatus().find(static_cast<uint32_t>(s));
    return it == ResultByStatus().end() ? kUnmappedStatus : it->second;
}

template <auto Member, bool RsaSlot>
struct Untranslate;

// The argument types are deduced from the member's own type, so Call has exactly the signature its
// slot needs. A member of another shape has no definition to use and fails to compile.
template <typename... Args, ZQ_RESULT (*CryptoExportTable::*Member)(Args...), bool RsaSlot>
struct Untranslate<Member, RsaSlot> {
    static ZQ_RESULT Call(Args... args) { return ResultFor((g_status->*Member)(args...), RsaSlot); }
};

CryptoExportTable g_untranslating;

}  // namespace

const CryptoExportTable* UntranslatingTable(const CryptoExportTable* statusTable) {
    g_status = statusTable;
    CryptoExportTable& t = g_untranslating;
    // Clearing first removes entries of an earlier call, so slots that are null in the status
    // table are null here too.
    t = CryptoExportTable{};
    t.size = statusTable->size;
    t.version = statusTable->version;
    t.reserved = statusTable->reserved;
#define ZQ_SLOT_OF(name, rsa) \
    if (statusTable->name != nullptr) t.name = Untranslate<&CryptoExportTable::name, rsa>::Call;
#define ZQ_SLOT(name) ZQ_SLOT_OF(name, false)
// Marks the slots whose shared status is checked against the RSA switch. The RSA blob build and
// parse slots are listed as plain ones.
#define ZQ_RSA_SLOT(name) ZQ_SLOT_OF(name, true)
    ZQ_SLOT(CryptoGetVersion) ZQ_SLOT(CryptoGetModuleInfo) ZQ_SLOT(CryptoInitialize) ZQ_SLOT(CryptoUninitialize)
    ZQ_SLOT(CryptoSetParameter) ZQ_SLOT(CryptoGetParameter) ZQ_SLOT(CryptoCipherCreate)
    ZQ_SLOT(CryptoCipherDestroy) ZQ_SLOT(CryptoCipherClearKey) ZQ_SLOT(CryptoCipherEncrypt)
    ZQ_SLOT(CryptoCipherDecrypt) ZQ_SLOT(CryptoCipherSetKey) ZQ_SLOT(CryptoCipherGetStateInfo)
    ZQ_SLOT(CryptoCipherImportState) ZQ_SLOT(CryptoCipherExportState) ZQ_SLOT(CryptoCipherGetKey)
    ZQ_SLOT(CryptoCipherCompare) ZQ_SLOT(CryptoCipherGenerateKey) ZQ_SLOT(CryptoCipherGetInfo)
    ZQ_SLOT(CryptoPbkdf2Derive) ZQ_SLOT(CryptoMacCreate) ZQ_SLOT(CryptoMacInit) ZQ_SLOT(CryptoMacDestroy)
    ZQ_SLOT(CryptoMacUpdate) ZQ_SLOT(CryptoMacFinal) ZQ_SLOT(CryptoMacGetInfo) ZQ_SLOT(CryptoDigestCreate)
    ZQ_SLOT(CryptoDigestReset) ZQ_SLOT(CryptoDigestDestroy) ZQ_SLOT(CryptoDigestUpdate)
    ZQ_SLOT(CryptoDigestFinal) ZQ_SLOT(CryptoDigestGetInfo) ZQ_SLOT(CryptoRngCreate) ZQ_SLOT(CryptoRngGetLimits)
    ZQ_SLOT(CryptoRngReseed) ZQ_SLOT(CryptoRngDestroy) ZQ_SLOT(CryptoRngGenerate) ZQ_SLOT(CryptoRngGetInfo)
    ZQ_RSA_SLOT(CryptoAsymGenerateKey) ZQ_RSA_SLOT(CryptoAsymCreate) ZQ_RSA_SLOT(CryptoAsymDestroy)
    ZQ_RSA_SLOT(CryptoAsymExportKey) ZQ_RSA_SLOT(CryptoAsymEncrypt) ZQ_RSA_SLOT(CryptoAsymDecrypt)
    ZQ_RSA_SLOT(CryptoAsymExportState) ZQ_RSA_SLOT(CryptoAsymImportState) ZQ_RSA_SLOT(CryptoAsymGetInfo)
    ZQ_SLOT(CryptoRsaBlobBuild) ZQ_SLOT(CryptoRsaBlobParse) ZQ_SLOT(CryptoEcParamsCreate)
    ZQ_SLOT(CryptoEcGenerateKey) ZQ_SLOT(CryptoEcGetInfo) ZQ_SLOT(CryptoEcExportState)
    ZQ_SLOT(CryptoEcImportState) ZQ_SLOT(CryptoEcGetPublicKey) ZQ_SLOT(CryptoEcGetPrivateKey)
    ZQ_SLOT(CryptoEcDeriveSecret) ZQ_SLOT(CryptoEcKeyDestroy) ZQ_SLOT(CryptoEcParamsDestroy)
#undef ZQ_SLOT
#undef ZQ_RSA_SLOT
#undef ZQ_SLOT_OF
    return &t;
}

ZQ_RESULT OaepRoundTrip(const CryptoExportTable& t, const std::vector<uint8_t>& blob) {
    // The 64-bit elements give the context 8-byte alignment and 2048 bytes of room.
    uint64_t context[256];
    uint32_t size = sizeof context;
    ZqAsymContext* a = nullptr;
    ZQ_RESULT r = t.CryptoAsymCreate(ZQ_ALG_RSA, 0, blob.data(), static_cast<uint32_t>(blob.size()), context, &size, &a);
    if (r != ZQ_S_OK) return r;
    const std::vector<uint8_t> m(20, 0x05), random(64, 0x17);
    // 64 bytes is the block length of a 512-bit key.
    std::vector<uint8_t> ct(64), out(64);
    uint32_t rl = 64, ol = 64, length = 64;
    r = t.CryptoAsymEncrypt(a, ZQ_RSA_PAD_OAEP, m.data(), 20, random.data(), &rl, ct.data(), &ol);
    if (r == ZQ_S_OK) r = t.CryptoAsymDecrypt(a, ZQ_RSA_PAD_OAEP, ct.data(), 64, out.data(), &length);
    // Only the length the decryption reported is compared, so padding or a wrong length counts as
    // a mismatch. Once the context exists, every path reaches the destroy call below.
    if (r == ZQ_S_OK && std::vector<uint8_t>(out.begin(), out.begin() + length) != m) r = ZQ_E_CRYPTO_FAILED;
    t.CryptoAsymDestroy(a);
    return r;
}

}  // namespace kerneltest
