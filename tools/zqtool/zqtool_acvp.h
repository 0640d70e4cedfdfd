// The ACVP driver of `zqtool acvp`: reads a vector set in the ACVP JSON
// format, answers every test group through the export table, and lists on
// standard error every case it did not answer or answered with an output the
// flavour changed. A family adds its algorithms with ZQTOOL_ACVP_ALGORITHM in
// a file of its own.
#pragma once

#include <string>

#include "zq_json.h"
#include "zqtool.h"

namespace zqtool {
namespace acvp {

using zqjson::Value;

// What one run carries from group to group: the table and the listings.
class Run {
public:
    explicit Run(const CryptoExportTable& t) : t_(t) {}
    const CryptoExportTable& table() const { return t_; }

    // The case was not answered (left out of the response), with the reason.
    void NotAnswered(int64_t tgId, int64_t tcId, const std::string& why);
    // The case was answered, but the flavour changed the answer.
    void Changed(int64_t tgId, int64_t tcId, const std::string& why);
    // A failure no flavour rule explains: the run exits non-zero.
    void Failed(int64_t tgId, int64_t tcId, const std::string& why);
    // The reason text of a refused call: "CryptoX: NAME (0x...)".
    static std::string Code(const char* call, ZQ_RESULT r);

    unsigned answered = 0, notAnswered = 0, changed = 0, failed = 0;
    std::string skipType;  // a test type not to run (e.g. LDT)

private:
    const CryptoExportTable& t_;
};

// Answers one test group: appends {"tcId", ...} objects to `tests`. The
// group handler reads the prompt's group and its "tests" array.
using GroupHandler = void (*)(Run& run, const Value& vectorSet, const Value& group, int64_t tgId, Value& tests);

struct Algorithm {
    const char* name;  // the "algorithm" of the vector set, e.g. "SHA2-256", "ACVP-AES-CBC"
    GroupHandler run;
};
struct AlgorithmRegistrar {
    explicit AlgorithmRegistrar(const Algorithm& a);
};
const std::vector<Algorithm>& Algorithms();

// Field readers: false (and a listing) when the field is missing or malformed.
bool HexField(const Value& test, const char* name, Bytes& out);
bool IntField(const Value& v, const char* name, int64_t& out);
std::string UpperHex(const Bytes& b);
int64_t TcId(const Value& test);

}  // namespace acvp
}  // namespace zqtool

#define ZQTOOL_ACVP_ALGORITHM(...)                                                                 \
    static const zqtool::acvp::AlgorithmRegistrar ZQTOOL_CONCAT(zqtool_acvp_, __LINE__)( \
        zqtool::acvp::Algorithm{__VA_ARGS__})
