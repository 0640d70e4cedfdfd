// Shared pieces of zqtool's subcommands: the loaded table, argument and hex
// helpers, reporting of result codes, and the two registries (subcommands,
// demo steps) that let each family add its own file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zqmod.h"
#include "zq_result_names.h"

namespace zqtool {

using Args = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// The table of the library that zqtool loaded (exits with a message if none).
const CryptoExportTable& Table();

// Prints "what: NAME (0xXXXXXXXX)" to stderr when r failed; returns whether it succeeded.
bool Check(ZQ_RESULT r, const char* what);
// Initialise for a subcommand's duration.
class Session {
public:
    Session();
    ~Session();
    bool ok() const { return ok_; }

private:
    bool ok_;
};

bool ParseHex(const std::string& hex, Bytes& out);
std::string Hex(const uint8_t* p, size_t n);
inline std::string Hex(const Bytes& b) { return Hex(b.data(), b.size()); }
bool ReadAll(const std::string& path, Bytes& out);  // "-" is standard input
bool WriteAll(const std::string& path, const Bytes& data);  // "-" is standard output
// n bytes from the operating system's random source: getrandom(2), else /dev/urandom.
bool SystemRandom(Bytes& out, size_t n);
bool ParseU32(const std::string& s, uint32_t& out);

// An option "--name value" or "--name=value" taken out of args.
bool TakeOption(Args& args, const std::string& name, std::string& value);
bool TakeFlag(Args& args, const std::string& name);
// After a command took its options: false (with a message naming it) when
// an argument left over looks like an option ("-" alone is standard input).
bool NoUnknownOptions(const Args& args, const char* command);

struct Command {
    const char* name;
    const char* summary;
    const char* usage;  // the --help text
    int (*run)(Args& args);
    // A command with subcommands answers --help after a subcommand itself.
    bool subcommandHelp = false;
};
struct CommandRegistrar {
    explicit CommandRegistrar(const Command& c);
};

struct DemoStep {
    int order;  // steps run in increasing order
    const char* name;
    bool (*run)();
};
struct DemoRegistrar {
    explicit DemoRegistrar(const DemoStep& s);
};

const std::vector<Command>& Commands();
const std::vector<DemoStep>& DemoSteps();

}  // namespace zqtool

#define ZQTOOL_CONCAT2(a, b) a##b
#define ZQTOOL_CONCAT(a, b) ZQTOOL_CONCAT2(a, b)
#define ZQTOOL_COMMAND(...) \
    static const zqtool::CommandRegistrar ZQTOOL_CONCAT(zqtool_command_, __LINE__)(zqtool::Command{__VA_ARGS__})
#define ZQTOOL_DEMO_STEP(...) \
    static const zqtool::DemoRegistrar ZQTOOL_CONCAT(zqtool_demo_, __LINE__)(zqtool::DemoStep{__VA_ARGS__})
