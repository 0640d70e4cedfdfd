// A small JSON reader and writer for zqtool's ACVP driver and its tests:
// objects keep their members in order (a repeated key keeps its last value
// on lookup, as common readers do), numbers keep their text so integers
// of any size survive, and output is indented like the ACVP files.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zqjson {

class Value {
public:
    enum class Type { Null, Bool, Number, String, Array, Object };

    Value() = default;
    static Value Bool(bool b);
    static Value Number(int64_t n);
    static Value NumberText(const std::string& text);  // as it stood in the input
    static Value String(const std::string& s);
    static Value Array();
    static Value Object();

    Type type() const { return type_; }
    bool isNull() const { return type_ == Type::Null; }
    bool isString() const { return type_ == Type::String; }
    bool isNumber() const { return type_ == Type::Number; }
    bool isBool() const { return type_ == Type::Bool; }
    bool isArray() const { return type_ == Type::Array; }
    bool isObject() const { return type_ == Type::Object; }

    const std::string& str() const { return text_; }  // string contents or number text
    bool boolean() const { return bool_; }
    // The number as an integer; false when it is none or does not fit.
    bool integer(int64_t& out) const;

    const std::vector<Value>& items() const { return items_; }
    std::vector<Value>& items() { return items_; }
    const std::vector<std::pair<std::string, Value>>& members() const { return members_; }

    // Object member by key (the last one of that name), or null when absent.
    const Value* find(const std::string& key) const;
    // Appends to an array / sets an object member (replacing one of that name).
    Value& push(Value v);
    Value& set(const std::string& key, Value v);
    Value& add(const std::string& key, Value v);  // appends, even a repeated name

    std::string dump(int indent = 2) const;

private:
    void write(std::string& out, int indent, int depth) const;
    Type type_ = Type::Null;
    bool bool_ = false;
    std::string text_;
    std::vector<Value> items_;
    std::vector<std::pair<std::string, Value>> members_;
};

// Parses a whole document; on failure returns false and says where.
bool Parse(const std::string& text, Value& out, std::string& error);

}  // namespace zqjson
