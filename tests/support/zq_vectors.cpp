/*
 * Turns vector files into records and JSON trees that the suites walk. Paths are taken relative to
 * ZQ_VECTORS_DIR, and a file that cannot be opened becomes a test failure plus empty text, which
 * ReadRsp turns into no records and ParseJson into an exception. The response format is read line
 * by line with the bracket lines carried along as state; JSON is read by recursive descent over
 * one cursor. Field values stay text until Hex or Int converts them.
 */
#include "zq_vectors.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zqtest {

namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}
}  // namespace

Bytes FromHex(const std::string& hex) {
    Bytes out;
    // hi holds the first digit of a pair, or -1 when none is waiting. Characters that are not hex
    // digits are skipped even inside a pair, and a last digit without a partner adds no byte: "12
    // 3" gives the single byte 0x12.
    int hi = -1;
    for (char c : hex) {
        const int d = HexDigit(c);
        if (d < 0) continue;
        if (hi < 0) {
            hi = d;
        } else {
            out.push_back(static_cast<uint8_t>(hi * 16 + d));
            hi = -1;
        }
    }
    return out;
}

std::string ToHex(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        s.push_back(digits[p[i] >> 4]);
        s.push_back(digits[p[i] & 15]);
    }
    return s;
}

std::string VectorPath(const std::string& relative) { return std::string(ZQ_VECTORS_DIR) + "/" + relative; }

std::string ReadFile(const std::string& path) {
    // Binary mode keeps the bytes as stored; the carriage return of a CRLF line is later removed
    // by Trim.
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool RspRecord::Has(const std::string& key) const { return Count(key) != 0; }

size_t RspRecord::Count(const std::string& key) const {
    size_t n = 0;
    for (const auto& f : fields)
        if (f.first == key) ++n;
    return n;
}

const std::string& RspRecord::Get(const std::string& key, size_t nth) const {
    // Static, so the reference returned for an absent field stays valid after the call.
    static const std::string empty;
    // nth is counted down on matching keys only, because && skips the decrement for others. With
    // nth = 1 the first match lowers it to 0 and the second is returned.
    for (const auto& f : fields)
        if (f.first == key && nth-- == 0) return f.second;
    ADD_FAILURE() << "record at line " << line << " has no field " << key;
    return empty;
}

Bytes RspRecord::Hex(const std::string& key, size_t nth) const { return FromHex(Get(key, nth)); }

// Parsing stops at the first character that is no digit; an absent field reports a failure through
// Get and gives 0.
long RspRecord::Int(const std::string& key) const { return std::strtol(Get(key).c_str(), nullptr, 10); }

std::vector<RspRecord> ReadRsp(const std::string& relative) {
    std::vector<RspRecord> out;
    std::istringstream in(ReadFile(VectorPath(relative)));
    std::map<std::string, std::string> section;
    bool lastWasBracket = false;
    RspRecord cur;
    int lineNo = 0;
    // Closes the current record with a copy of the section, which later bracket lines change. A
    // record without fields is dropped, so repeated blank lines add nothing.
    auto flush = [&] {
        if (!cur.fields.empty()) {
            cur.section = section;
            out.push_back(cur);
        }
        cur = RspRecord();
    };
    std::string raw;
    while (std::getline(in, raw)) {
        ++lineNo;
        const std::string line = Trim(raw);
        if (line.empty()) {
            flush();
            continue;
        }
        if (line[0] == '#') continue;
        if (line[0] == '[') {
            flush();
            // Adjacent bracket lines add up, while the first one after a data line starts a new
            // section. Blank and comment lines leave lastWasBracket alone, so "[SHA-256]", a blank
            // line and "[L = 32]" still form one section.
            if (!lastWasBracket) section.clear();
            lastWasBracket = true;
            // For "[L = 32]" the closing bracket is at index 7, so 6 characters are taken: "L =
            // 32". Without a closing bracket the rest of the line is used.
            const std::string inner = Trim(line.substr(1, line.find(']') == std::string::npos ? std::string::npos
                                                                                           : line.find(']') - 1));
            const size_t eq = inner.find('=');
            if (eq == std::string::npos)
                section[inner] = "";
            else
                section[Trim(inner.substr(0, eq))] = Trim(inner.substr(eq + 1));
            continue;
        }
        lastWasBracket = false;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (cur.fields.empty()) cur.line = lineNo;
        cur.fields.emplace_back(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
    }
    // The last record may end at the end of the file with no blank line after it.
    flush();
    return out;
}

// ---- JSON -------------------------------------------------------------------

namespace {
// Each method starts at the cursor i_ and leaves it behind what it consumed. Errors throw through
// all levels, so no partial tree reaches the caller.
class JsonParser {
public:
    explicit JsonParser(const std::string& s) : s_(s) {}
    Json Parse() {
        Json v = Value();
        Space();
        if (i_ != s_.size()) Fail("trailing data");
        return v;
    }

private:
    void Fail(const char* what) { throw std::runtime_error(std::string("json: ") + what); }
    void Space() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
    }
    // Skips whitespace but does not consume the character it returns; the callers advance i_
    // themselves.
    char Peek() {
        Space();
        if (i_ >= s_.size()) Fail("unexpected end");
        return s_[i_];
    }
    void Expect(char c) {
        if (Peek() != c) Fail("unexpected character");
        ++i_;
    }
    std::string Str() {
        Expect('"');
        std::string out;
        // Reads s_ directly instead of through Peek, because whitespace inside a string belongs to
        // it.
        while (i_ < s_.size() && s_[i_] != '"') {
            char c = s_[i_++];
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (i_ >= s_.size()) Fail("bad escape");
            c = s_[i_++];
            switch (c) {
                case 'n': out.push_back('\n'); break;
                case 't': out.push_back('\t'); break;
                case 'r': out.push_back('\r'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'u': {
                    if (i_ + 4 > s_.size()) Fail("bad escape");
                    const unsigned cp = static_cast<unsigned>(std::strtoul(s_.substr(i_, 4).c_str(), nullptr, 16));
                    i_ += 4;
                    if (cp < 0x80) {
                        out.push_back(static_cast<char>(cp));
                    } else if (cp < 0x800) {
                        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
                        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
                    } else {
                        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
                        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
                        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
                    }
                    break;
                }
                // Quote, backslash and slash stand for themselves after a backslash.
                default: out.push_back(c);
            }
        }
        if (i_ >= s_.size()) Fail("unterminated string");
        ++i_;
        return out;
    }
    Json Value() {
        Json v;
        const char c = Peek();
        if (c == '{') {
            v.kind = Json::Object;
            ++i_;
            if (Peek() == '}') {
                ++i_;
                return v;
            }
            for (;;) {
                std::string k = Str();
                Expect(':');
                // Members keep file order and repeated keys are all stored; lookup by key returns
                // the first.
                v.members.emplace_back(std::move(k), Value());
                if (Peek() == ',') {
                    ++i_;
                    continue;
                }
                Expect('}');
                return v;
            }
        }
        if (c == '[') {
            v.kind = Json::Array;
            ++i_;
            if (Peek() == ']') {
                ++i_;
                return v;
            }
            for (;;) {
                v.items.push_back(Value());
                if (Peek() == ',') {
                    ++i_;
                    continue;
                }
                Expect(']');
                return v;
            }
        }
        if (c == '"') {
            v.kind = Json::String;
            v.text = Str();
            return v;
        }
        if (s_.compare(i_, 4, "true") == 0) {
            v.kind = Json::Bool;
            v.boolean = true;
            i_ += 4;
            return v;
        }
        if (s_.compare(i_, 5, "false") == 0) {
            v.kind = Json::Bool;
            i_ += 5;
            return v;
        }
        // Only the cursor moves, since a fresh Json already has kind Null.
        if (s_.compare(i_, 4, "null") == 0) {
            i_ += 4;
            return v;
        }
        const size_t start = i_;
        while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '-' ||
                                  s_[i_] == '+' || s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E'))
            ++i_;
        if (start == i_) Fail("unexpected character");
        v.kind = Json::Number;
        // Keeps the digits as written, because a double holds integers exactly only up to 2^53.
        v.text = s_.substr(start, i_ - start);
        v.number = std::strtod(v.text.c_str(), nullptr);
        return v;
    }
    // A reference, so the text must outlive the parser; ParseJson uses the parser within one
    // expression.
    const std::string& s_;
    size_t i_ = 0;
};
}  // namespace

const Json& Json::operator[](const std::string& key) const {
    // One shared Null value makes chained lookups work: with "a" absent, j["a"]["b"] is Null too.
    static const Json null;
    for (const auto& m : members)
        if (m.first == key) return m.second;
    return null;
}

// Tells an absent member from one whose value is null, which operator[] does not.
bool Json::Has(const std::string& key) const {
    for (const auto& m : members)
        if (m.first == key) return true;
    return false;
}

Json ParseJson(const std::string& text) { return JsonParser(text).Parse(); }

Json ReadJson(const std::string& relative) { return ParseJson(ReadFile(VectorPath(relative))); }

}  // namespace zqtest
