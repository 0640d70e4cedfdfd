// zqtool info: the table header, version, module information and which slots
// the loaded library fills.
#include <cstring>

#include "zqtool.h"

namespace {

// Prints what the loaded library says about itself and which entries of its export table are
// filled. RunInfo reads the header fields, asks for the version and the module record, and then
// walks the function pointers as a plain array, pairing each with a name from this list. The list
// is matched by position alone, so it has to stay in the order of the table; its null entry at
// index 0 makes the index equal to the slot number.
const char* const kSlotNames[63] = {
    nullptr, "CryptoGetVersion", "CryptoGetModuleInfo", "CryptoInitialize", "CryptoUninitialize",
    "CryptoSetParameter", "CryptoGetParameter", "CryptoCipherCreate", "CryptoCipherDestroy",
    "CryptoCipherClearKey", "CryptoCipherEncrypt", "CryptoCipherDecrypt", "CryptoCipherSetKey",
    "CryptoCipherGetStateInfo", "CryptoCipherImportState", "CryptoCipherExportState", "CryptoCipherGetKey",
    "CryptoCipherCompare", "CryptoCipherGenerateKey", "CryptoCipherGetInfo", "CryptoPbkdf2Derive",
    "CryptoMacCreate", "CryptoMacInit", "CryptoMacDestroy", "CryptoMacUpdate", "CryptoMacFinal",
    "CryptoMacGetInfo", "CryptoDigestCreate", "CryptoDigestReset", "CryptoDigestDestroy",
    "CryptoDigestUpdate", "CryptoDigestFinal", "CryptoDigestGetInfo", "CryptoRngCreate",
    "CryptoRngGetLimits", "CryptoRngReseed", "CryptoRngDestroy", "CryptoRngGenerate", "CryptoRngGetInfo",
    "CryptoAsymGenerateKey", "CryptoAsymCreate", "CryptoAsymDestroy", "CryptoAsymExportKey",
    "CryptoAsymEncrypt", "CryptoAsymDecrypt", "CryptoAsymExportState", "CryptoAsymImportState",
    "CryptoAsymGetInfo", "(reserved)", "(reserved)", "CryptoRsaBlobBuild", "CryptoRsaBlobParse",
    "CryptoEcParamsCreate", "CryptoEcGenerateKey", "CryptoEcGetInfo", "CryptoEcExportState",
    "CryptoEcImportState", "CryptoEcGetPublicKey", "CryptoEcGetPrivateKey", "CryptoEcDeriveSecret",
    "CryptoEcKeyDestroy", "CryptoEcParamsDestroy", "(reserved)"};

int RunInfo(zqtool::Args& args) {
    if (!args.empty()) {
        std::fprintf(stderr, "zqtool info: takes no arguments ('%s' given)\n", args[0].c_str());
        return 2;
    }
    const CryptoExportTable& t = zqtool::Table();
    std::printf("export table: size %u, version %u, reserved %u\n", t.size, t.version, t.reserved);
    uint16_t v[4];
    if (!zqtool::Check(t.CryptoGetVersion(&v[0], &v[1], &v[2], &v[3]), "CryptoGetVersion")) return 1;
    std::printf("version: %u.%u.%u.%u\n", v[0], v[1], v[2], v[3]);
    CryptoModuleInfo info;
    std::memset(&info, 0, sizeof info);
    // Tells the callee how large the record is. It has to follow the memset, which would set it
    // back to 0.
    info.size = sizeof info;
    if (!zqtool::Check(t.CryptoGetModuleInfo(&info), "CryptoGetModuleInfo")) return 1;
    std::printf("module information: record size %u, flavour %u \"%s\"\n", info.size, info.flavour, info.name);
    // Slot 1 is CryptoGetVersion, so the walk starts at that member and leaves out the header
    // fields before it.
    const auto* slots = reinterpret_cast<const uint8_t*>(&t.CryptoGetVersion);
    unsigned present = 0;
    for (unsigned k = 1; k <= 62; ++k) {
        const void* p;
        // Copies the pointer's bytes, since the slots have different function types and must not
        // be read through a void* lvalue. With 8-byte pointers, slot 6, CryptoGetParameter, lies
        // (6 - 1) * 8 = 40 bytes after slot 1.
        std::memcpy(&p, slots + (k - 1) * sizeof(void*), sizeof p);
        if (p != nullptr) ++present;
        std::printf("  slot %2u %-26s %s\n", k, kSlotNames[k], p != nullptr ? "present" : "null");
    }
    std::printf("%u of 62 slots present\n", present);
    return 0;
}

ZQTOOL_COMMAND("info", "show the export table, version, module information and slots",
               "usage: zqtool info\n"
               "Prints the export table header, the version, the module information record and,\n"
               "for each of the 62 slots, whether the loaded library fills it.\n",
               RunInfo);

}  // namespace
