// libFuzzer target for the JSON reader and writer of zqtool acvp: any input
// either fails to parse with a message, or parses to a tree whose output
// parses again to the same output.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zq_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    zqjson::Value v;
    std::string error;
    if (!zqjson::Parse(text, v, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    const std::string once = v.dump();
    zqjson::Value again;
    if (!zqjson::Parse(once, again, error) || again.dump() != once) std::abort();
    if (v.dump(0) != again.dump(0)) std::abort();
    return 0;
}
