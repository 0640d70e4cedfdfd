// The deliverable exports one dynamic symbol and carries no test-only hook.
#include <cstdio>
#include <set>
#include <string>

#include "zq_test_library.h"

namespace {

// Standard output is all that comes back: error text and the exit status are dropped, and a pipe
// that can't be opened gives an empty string. Callers therefore check that the result isn't empty
// before they read anything into it.
std::string RunCommand(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
    return out;
}

TEST(Symbols, OnlyCryptoGetExportTableIsExported) {
    const std::string out = RunCommand(std::string(ZQ_NM) + " -D --defined-only " ZQ_LIBRARY_PATH);
    ASSERT_FALSE(out.empty());
    std::set<std::string> names;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t eol = out.find('\n', pos);
        if (eol == std::string::npos) eol = out.size();
        const std::string line = out.substr(pos, eol - pos);
        pos = eol + 1;
        // In a line such as "0000000000001130 T CryptoGetExportTable" the last space divides name
        // from type, so the letter just before it is the type.
        const size_t sp = line.rfind(' ');
        if (sp == std::string::npos) continue;
        const char type = sp >= 1 ? line[sp - 1] : '?';
        // Absolute symbols of the version script (the version node) are not code.
        if (type == 'A') continue;
        names.insert(line.substr(sp + 1));
    }
    EXPECT_EQ(names, (std::set<std::string>{"CryptoGetExportTable"})) << out;
}

TEST(Symbols, NoTestHooksInTheRelease) {
    const std::string out = RunCommand(std::string(ZQ_NM) + " " ZQ_LIBRARY_PATH);
    ASSERT_FALSE(out.empty());
    // An absence check would also pass on empty output, hence the assertion before it.
    EXPECT_EQ(out.find("ZQ_test_"), std::string::npos);
}

}  // namespace
