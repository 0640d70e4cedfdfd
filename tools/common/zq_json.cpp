// The JSON reader (RFC 8259; \u escapes become UTF-8) and writer.
#include "zq_json.h"

#include <cerrno>
#include <cstdlib>

namespace zqjson {

Value Value::Bool(bool b) {
    Value v;
    v.type_ = Type::Bool;
    v.bool_ = b;
    return v;
}
// The number is held as decimal text, the same form NumberText keeps, so write copies text_ out
// for both and integer() parses it back.
Value Value::Number(int64_t n) {
    Value v;
    v.type_ = Type::Number;
    v.text_ = std::to_string(n);
    return v;
}
// The text is not checked here, and write emits it without quotes, so the caller has to pass
// something that is already a JSON number. ParseNumber passes the exact slice it scanned.
Value Value::NumberText(const std::string& text) {
    Value v;
    v.type_ = Type::Number;
    v.text_ = text;
    return v;
}
Value Value::String(const std::string& s) {
    Value v;
    v.type_ = Type::String;
    v.text_ = s;
    return v;
}
Value Value::Array() {
    Value v;
    v.type_ = Type::Array;
    return v;
}
Value Value::Object() {
    Value v;
    v.type_ = Type::Object;
    return v;
}

bool Value::integer(int64_t& out) const {
    if (type_ != Type::Number || text_.empty()) return false;
    // strtoll reports overflow only through errno and never clears it, so a value left by an
    // earlier call would make a good number look out of range.
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(text_.c_str(), &end, 10);
    // The end pointer must sit on the terminating zero, so text such as "1.5" or "1e3" is refused
    // instead of being cut to 1. out is written only on success.
    if (errno != 0 || *end != 0) return false;
    out = n;
    return true;
}

const Value* Value::find(const std::string& key) const {
    if (type_ != Type::Object) return nullptr;
    // Members stay in input order and may repeat, so the search runs from the back: for
    // {"a":1,"a":2} a lookup of "a" gives 2.
    for (auto it = members_.rbegin(); it != members_.rend(); ++it)
        if (it->first == key) return &it->second;
    return nullptr;
}

// The returned reference points into items_, so a later push may move the storage and leave it
// dangling. Only a value made by Array() has its items written out.
Value& Value::push(Value v) {
    items_.push_back(std::move(v));
    return items_.back();
}

Value& Value::set(const std::string& key, Value v) {
    for (auto& m : members_)
        if (m.first == key) {
            m.second = std::move(v);
            return m.second;
        }
    members_.emplace_back(key, std::move(v));
    return members_.back().second;
}

// ParseObject uses this and not set, so a repeated name in the input survives and is written out
// again by dump. It also avoids a scan of the earlier members for each new one.
Value& Value::add(const std::string& key, Value v) {
    members_.emplace_back(key, std::move(v));
    return members_.back().second;
}

namespace {

// Appends s as a quoted JSON string. Bytes from 0x20 up, including those of multi-byte UTF-8, go
// through unchanged apart from the quote and the backslash.
void Quote(std::string& out, const std::string& s) {
    static const char* hex = "0123456789abcdef";
    out.push_back('"');
    for (const char ch : s) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, pass the test for
        // control characters and index hex out of range.
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 15]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

// Breaks the line and indents for the given depth: indent 2 at depth 3 gives six spaces. With an
// indent of 0 or less it adds nothing, which puts the whole output on one line.
void Newline(std::string& out, int indent, int depth) {
    if (indent <= 0) return;
    out.push_back('\n');
    out.append(static_cast<size_t>(indent) * static_cast<size_t>(depth), ' ');
}

// Recursive-descent parser over one text, with at_ as the shared cursor. Each method starts at at_
// and on success leaves it just past what it consumed. The text is held by reference, so it must
// outlive the parser.
class Parser {
public:
    explicit Parser(const std::string& t) : t_(t) {}

    bool Document(Value& out, std::string& error) {
        Space();
        // Space() runs only when Parse succeeded, so after a failure at_ still marks where parsing
        // stopped. Anything but white space after the value fails too: "1 2" is refused at offset
        // 2. out may hold a partly built value when this returns false.
        if (!Parse(out, 0) || (Space(), at_ != t_.size())) {
            if (error_.empty()) error_ = "unexpected text";
            error = error_ + " at offset " + std::to_string(at_);
            return false;
        }
        return true;
    }

private:
    bool Fail(const char* why) {
        // The first reason is kept. Returning false lets callers write "return Fail(...)" and pass
        // the failure straight up.
        if (error_.empty()) error_ = why;
        return false;
    }
    void Space() {
        while (at_ < t_.size() && (t_[at_] == ' ' || t_[at_] == '\t' || t_[at_] == '\n' || t_[at_] == '\r')) ++at_;
    }
    bool Literal(const char* word) {
        size_t n = 0;
        while (word[n] != 0) ++n;
        if (t_.compare(at_, n, word) != 0) return Fail("unknown literal");
        at_ += n;
        return true;
    }
    bool Parse(Value& out, int depth) {
        // Bounds the recursion, and so the stack that a hostile or broken input can use. The
        // outermost value has depth 0, so a value at depth 64 is still read and one at 65 is
        // refused.
        if (depth > 64) return Fail("nested too deeply");
        if (at_ >= t_.size()) return Fail("unexpected end");
        const char c = t_[at_];
        if (c == '{') return ParseObject(out, depth);
        if (c == '[') return ParseArray(out, depth);
        if (c == '"') {
            std::string s;
            if (!ParseString(s)) return false;
            out = Value::String(s);
            return true;
        }
        // out is assigned only when the whole word matched; the comma expression then makes the
        // result true.
        if (c == 't') return Literal("true") && (out = Value::Bool(true), true);
        if (c == 'f') return Literal("false") && (out = Value::Bool(false), true);
        if (c == 'n') return Literal("null") && (out = Value(), true);
        // Any other character lands here, so a stray one, such as the ']' after the comma in
        // "[1,]", is reported as "expected a value".
        return ParseNumber(out);
    }
    bool ParseNumber(Value& out) {
        const size_t start = at_;
        if (at_ < t_.size() && t_[at_] == '-') ++at_;
        size_t digits = 0;
        while (at_ < t_.size() && t_[at_] >= '0' && t_[at_] <= '9') ++at_, ++digits;
        if (digits == 0) return Fail("expected a value");
        if (at_ < t_.size() && t_[at_] == '.') {
            ++at_;
            while (at_ < t_.size() && t_[at_] >= '0' && t_[at_] <= '9') ++at_;
        }
        if (at_ < t_.size() && (t_[at_] == 'e' || t_[at_] == 'E')) {
            ++at_;
            if (at_ < t_.size() && (t_[at_] == '+' || t_[at_] == '-')) ++at_;
            while (at_ < t_.size() && t_[at_] >= '0' && t_[at_] <= '9') ++at_;
        }
        // The slice from start keeps the spelling of the input, so "1.50" or an integer beyond 64
        // bits is written back digit for digit.
        out = Value::NumberText(t_.substr(start, at_ - start));
        return true;
    }
    // Appends one code point in one to four bytes: the lead byte carries the length and the top
    // bits, each further byte six bits. U+00E9 gives C3 A9, and U+20AC gives E2 82 AC.
    static void Utf8(std::string& s, uint32_t cp) {
        if (cp < 0x80) {
            s.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    bool Hex4(uint32_t& out) {
        // Checked once for all four digits, so the loop can index without a test of its own.
        if (at_ + 4 > t_.size()) return Fail("short \\u escape");
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = t_[at_++];
            uint32_t d;
            if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
            else return Fail("bad \\u escape");
            // Each digit shifts the earlier ones up by four bits: "00e9" goes 0, 0, 14, 14 * 16 +
            // 9 = 233.
            out = out * 16 + d;
        }
        return true;
    }
    // Expects at_ on the opening quote, which both callers have checked, and appends the decoded
    // bytes to s up to the closing quote.
    bool ParseString(std::string& s) {
        ++at_;  // the opening quote
        while (at_ < t_.size()) {
            const char c = t_[at_++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in a string");
            if (c != '\\') {
                s.push_back(c);
                continue;
            }
            // A backslash as the very last character leaves the loop and is reported as an
            // unterminated string.
            if (at_ >= t_.size()) break;
            const char e = t_[at_++];
            switch (e) {
                case '"': s.push_back('"'); break;
                case '\\': s.push_back('\\'); break;
                case '/': s.push_back('/'); break;
                case 'b': s.push_back('\b'); break;
                case 'f': s.push_back('\f'); break;
                case 'n': s.push_back('\n'); break;
                case 'r': s.push_back('\r'); break;
                case 't': s.push_back('\t'); break;
                case 'u': {
                    uint32_t cp = 0;
                    if (!Hex4(cp)) return false;
                    // Code points above U+FFFF come as two escapes. at_ never passes the end of
                    // t_, so compare is in range here, and a tail shorter than two characters just
                    // does not match.
                    if (cp >= 0xD800 && cp < 0xDC00 && t_.compare(at_, 2, "\\u") == 0) {
                        at_ += 2;
                        uint32_t low = 0;
                        if (!Hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return Fail("bad surrogate pair");
                        // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) +
                        // 0x200 = 0x1F600.
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    Utf8(s, cp);
                    break;
                }
                default: return Fail("bad escape");
            }
        }
        return Fail("unterminated string");
    }
    bool ParseArray(Value& out, int depth) {
        ++at_;
        out = Value::Array();
        Space();
        // The empty array needs its own test, because the loop below expects a value first and
        // would refuse the bracket.
        if (at_ < t_.size() && t_[at_] == ']') return ++at_, true;
        for (;;) {
            Value item;
            Space();
            if (!Parse(item, depth + 1)) return false;
            out.push(std::move(item));
            Space();
            if (at_ >= t_.size()) return Fail("unterminated array");
            if (t_[at_] == ',') {
                ++at_;
                continue;
            }
            if (t_[at_] == ']') return ++at_, true;
            return Fail("expected ',' or ']'");
        }
    }
    bool ParseObject(Value& out, int depth) {
        ++at_;
        out = Value::Object();
        Space();
        if (at_ < t_.size() && t_[at_] == '}') return ++at_, true;
        for (;;) {
            Space();
            // This test also refuses a trailing comma, as in {"a":1,}, since after a comma the
            // loop comes back here and finds the brace.
            if (at_ >= t_.size() || t_[at_] != '"') return Fail("expected a member name");
            std::string key;
            if (!ParseString(key)) return false;
            Space();
            if (at_ >= t_.size() || t_[at_] != ':') return Fail("expected ':'");
            ++at_;
            Space();
            Value v;
            if (!Parse(v, depth + 1)) return false;
            out.add(key, std::move(v));
            Space();
            if (at_ >= t_.size()) return Fail("unterminated object");
            if (t_[at_] == ',') {
                ++at_;
                continue;
            }
            if (t_[at_] == '}') return ++at_, true;
            return Fail("expected ',' or '}'");
        }
    }

    const std::string& t_;
    size_t at_ = 0;
    std::string error_;
};

}  // namespace

// depth is the level of this value, and the closing bracket goes back to it while the children sit
// one deeper. The caller has already placed the cursor, so nothing is indented before the value
// itself. With indent 0 an object comes out as {"a":[1,2]}.
void Value::write(std::string& out, int indent, int depth) const {
    switch (type_) {
        case Type::Null: out += "null"; break;
        case Type::Bool: out += bool_ ? "true" : "false"; break;
        case Type::Number: out += text_; break;
        case Type::String: Quote(out, text_); break;
        case Type::Array:
            // Empty containers stay on one line at any indent.
            if (items_.empty()) {
                out += "[]";
                break;
            }
            out.push_back('[');
            for (size_t i = 0; i < items_.size(); ++i) {
                if (i != 0) out.push_back(',');
                Newline(out, indent, depth + 1);
                items_[i].write(out, indent, depth + 1);
            }
            Newline(out, indent, depth);
            out.push_back(']');
            break;
        case Type::Object:
            if (members_.empty()) {
                out += "{}";
                break;
            }
            out.push_back('{');
            for (size_t i = 0; i < members_.size(); ++i) {
                if (i != 0) out.push_back(',');
                Newline(out, indent, depth + 1);
                Quote(out, members_[i].first);
                out += indent > 0 ? ": " : ":";
                members_[i].second.write(out, indent, depth + 1);
            }
            Newline(out, indent, depth);
            out.push_back('}');
            break;
    }
}

std::string Value::dump(int indent) const {
    std::string out;
    write(out, indent, 0);
    return out;
}

bool Parse(const std::string& text, Value& out, std::string& error) {
    Parser p(text);
    return p.Document(out, error);
}

}  // namespace zqjson
