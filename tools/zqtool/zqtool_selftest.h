// The rows of `zqtool selftest`: one known-answer case each, run through the
// export table of the loaded library. A family adds its rows with
// ZQTOOL_SELFTEST_CASE in a file of its own (rows print in order).
#pragma once

#include <string>

#include "zqtool.h"

namespace zqtool {

struct SelfTestCase {
    int order;           // rows run and print in increasing order
    const char* family;  // "digest", "HMAC", "AES", "DRBG", ...
    const char* name;    // what is checked, e.g. "SHA-256"
    const char* source;  // the published vector: file and record
    // Runs the case with the module initialised; on failure says why.
    bool (*run)(const CryptoExportTable& t, std::string& why);
};
struct SelfTestRegistrar {
    explicit SelfTestRegistrar(const SelfTestCase& c);
};
const std::vector<SelfTestCase>& SelfTestCases();

// Helpers for the rows: a hex constant as bytes, a failure with the code.
Bytes FromHex(const char* hex);
bool Failed(ZQ_RESULT r, const char* call, std::string& why);

}  // namespace zqtool

#define ZQTOOL_SELFTEST_CASE(...) \
    static const zqtool::SelfTestRegistrar ZQTOOL_CONCAT(zqtool_selftest_, __LINE__)(zqtool::SelfTestCase{__VA_ARGS__})
