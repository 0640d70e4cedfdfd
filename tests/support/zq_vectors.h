// Reading published test vectors: the NIST CAVP response format (sections in
// brackets, records of "key = value" lines separated by blank lines) and the
// JSON of the Wycheproof files. One small parser shared by all suites.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zqtest {

using Bytes = std::vector<uint8_t>;

Bytes FromHex(const std::string& hex);  // ignores whitespace; "00" with Len = 0 is the caller's business
std::string ToHex(const uint8_t* p, size_t n);
inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }

// Absolute path of a vector file, e.g. VectorPath("sha/SHA256ShortMsg.rsp").
std::string VectorPath(const std::string& relative);
std::string ReadFile(const std::string& path);

struct RspRecord {
    // Bracket lines in force for this record: "[SHA-256]" gives {"SHA-256", ""},
    // "[L = 32]" gives {"L", "32"}.
    std::map<std::string, std::string> section;
    // Lines in file order; a key may repeat (two AdditionalInput lines).
    std::vector<std::pair<std::string, std::string>> fields;
    int line = 0;  // line of the record's first field, for messages

    bool Has(const std::string& key) const;
    const std::string& Get(const std::string& key, size_t nth = 0) const;  // fails the test when absent
    Bytes Hex(const std::string& key, size_t nth = 0) const;
    long Int(const std::string& key) const;
    size_t Count(const std::string& key) const;
};

std::vector<RspRecord> ReadRsp(const std::string& relative);

// Minimal JSON tree.
struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;  // string value, or the number as written
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    const Json& operator[](const std::string& key) const;  // Null when absent
    const Json& operator[](size_t i) const { return items.at(i); }
    size_t size() const { return kind == Array ? items.size() : members.size(); }
    bool Has(const std::string& key) const;
    const std::string& str() const { return text; }
    long Int() const { return static_cast<long>(number); }
};

Json ParseJson(const std::string& text);
Json ReadJson(const std::string& relative);

}  // namespace zqtest
