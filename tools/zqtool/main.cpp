// zqtool: entry, library loading, and the helpers its subcommands share.
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "zq_library_loader.h"
#include "zqtool.h"

namespace zqtool {
namespace {

// Finds and loads the module library, keeps the lists of commands and demo steps, and passes the
// command line to the command it names. Registrar objects fill the lists through their
// constructors, and main then looks up the first argument among the commands. The library is
// loaded on the first call of Table, so main has to settle the path before anything asks for the
// table, and help works without a library. The remaining functions are helpers for options, hex
// text, random bytes and file access.
std::vector<Command>& CommandList() {
    static std::vector<Command> list;
    return list;
}
// The list is a local static so that it exists on first use. Registrars in other source files may
// run before the globals of this one are constructed.
std::vector<DemoStep>& DemoList() {
    static std::vector<DemoStep> list;
    return list;
}

std::string g_libraryPath;
// Null until Table has loaded the library, then kept for the rest of the process.
const CryptoExportTable* g_table = nullptr;

// The library beside the executable (a build tree), else in ../lib beside
// it (an installed prefix: bin/zqtool and lib/libzqmod64.so).
std::string DefaultLibraryPath() {
    char self[PATH_MAX];
    // readlink does not add a terminating zero, so one byte is held back for it.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "libzqmod64.so";
    self[n] = 0;
    std::string dir(self);
    // For /opt/bin/zqtool this leaves /opt/bin, and the loop then tries /opt/bin/libzqmod64.so and
    // /opt/bin/../lib/libzqmod64.so.
    dir = dir.substr(0, dir.rfind('/'));
    for (const char* candidate : {"/libzqmod64.so", "/../lib/libzqmod64.so"}) {
        const std::string path = dir + candidate;
        if (access(path.c_str(), F_OK) == 0) return path;
    }
    return dir + "/libzqmod64.so";
}

int Version() {
    std::printf("zqtool %s\n", ZQTOOL_VERSION);
    // Printed before the first use of Table, which may end the process, so the path is visible
    // even when loading fails.
    std::printf("library: %s\n", g_libraryPath.c_str());
    uint16_t v[4] = {0, 0, 0, 0};
    const CryptoExportTable& t = Table();
    if (!Check(t.CryptoGetVersion(&v[0], &v[1], &v[2], &v[3]), "CryptoGetVersion")) return 1;
    CryptoModuleInfo info;
    std::memset(&info, 0, sizeof info);
    // The structure is zeroed and its size set before the call, so fields the module leaves alone
    // read as zero.
    info.size = sizeof info;
    if (!Check(t.CryptoGetModuleInfo(&info), "CryptoGetModuleInfo")) return 1;
    std::printf("module version: %u.%u.%u.%u, flavour %u \"%s\"\n", v[0], v[1], v[2], v[3], info.flavour,
                info.name != nullptr ? info.name : "");
    return 0;
}

int Usage(FILE* out) {
    std::fprintf(out,
                 "usage: zqtool [--library PATH] COMMAND [ARGS]\n"
                 "       zqtool --version\n"
                 "Runs the module's services from the command line. COMMAND --help describes each.\n"
                 "The library is libzqmod64.so beside zqtool or in ../lib, unless --library names one.\n\n"
                 "commands:\n");
    for (const Command& c : Commands()) std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
    // The stream decides the exit status: help that was asked for goes to stdout and gives 0, a
    // usage error goes to stderr and gives 2.
    return out == stdout ? 0 : 2;
}

}  // namespace

CommandRegistrar::CommandRegistrar(const Command& c) {
    CommandList().push_back(c);
    // Sorting after each insertion keeps the list alphabetical, whatever order the source files'
    // registrars run in.
    std::sort(CommandList().begin(), CommandList().end(),
              [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
}

DemoRegistrar::DemoRegistrar(const DemoStep& s) {
    DemoList().push_back(s);
    // The stable sort keeps steps with equal order numbers in the order they were registered.
    std::stable_sort(DemoList().begin(), DemoList().end(),
                     [](const DemoStep& a, const DemoStep& b) { return a.order < b.order; });
}

const std::vector<Command>& Commands() { return CommandList(); }
const std::vector<DemoStep>& DemoSteps() { return DemoList(); }

// Does not return on failure: a library that cannot be loaded or a table header that is not
// recognized ends the process with status 1. Callers therefore need no null test.
const CryptoExportTable& Table() {
    if (g_table != nullptr) return *g_table;
    const zqclient::LoadedModule m = zqclient::LoadModule(g_libraryPath);
    if (m.table == nullptr) {
        std::fprintf(stderr, "zqtool: %s\n", m.error.c_str());
        std::exit(1);
    }
    g_table = m.table;
    if (!zqclient::TableHeaderKnown(*g_table)) {
        std::fprintf(stderr, "zqtool: unexpected export table (size %u, version %u)\n", g_table->size,
                     g_table->version);
        std::exit(1);
    }
    return *g_table;
}

bool Check(ZQ_RESULT r, const char* what) {
    if (ZQ_SUCCEEDED(r)) return true;
    std::fprintf(stderr, "zqtool: %s: %s (0x%08X)\n", what, ZqResultName(r), static_cast<unsigned>(r));
    return false;
}

Session::Session() : ok_(Check(Table().CryptoInitialize(), "CryptoInitialize")) {}
// Uninitializes only when the constructor's CryptoInitialize succeeded, so the two calls stay
// paired.
Session::~Session() {
    if (ok_) Table().CryptoUninitialize();
}

// Whitespace is dropped first, so "0a 0b" and "0a0b" give the same two bytes. Empty text succeeds
// with no bytes. After a failure out may hold the bytes decoded before the bad pair, so callers
// should not use it.
bool ParseHex(const std::string& hex, Bytes& out) {
    out.clear();
    std::string h;
    for (char c : hex)
        if (!std::isspace(static_cast<unsigned char>(c))) h.push_back(c);
    if (h.size() % 2 != 0) return false;
    for (size_t i = 0; i < h.size(); i += 2) {
        char pair[3] = {h[i], h[i + 1], 0};
        char* end = nullptr;
        const long v = std::strtol(pair, &end, 16);
        // strtol stops at the first character it cannot use: for "4g" end is pair + 1, and the
        // pair is refused.
        if (end != pair + 2) return false;
        out.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

std::string Hex(const uint8_t* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        // The high half of the byte comes first: 0xA7 gives 'a', then '7'.
        s.push_back(d[p[i] >> 4]);
        s.push_back(d[p[i] & 15]);
    }
    return s;
}

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes on
// from what is done. Any other failure leads to /dev/urandom, which fills the whole buffer again
// from the start.
bool SystemRandom(Bytes& out, size_t n) {
    out.assign(n, 0);
    size_t done = 0;
    while (done < n) {
        const ssize_t got = getrandom(out.data() + done, n - done, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    if (done == n) return true;
    std::ifstream f("/dev/urandom", std::ios::binary);
    f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(n));
    return static_cast<size_t>(f.gcount()) == n;
}

bool ReadAll(const std::string& path, Bytes& out) {
    out.clear();
    if (path == "-") {
        out.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return !std::cin.bad();
    }
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
}

bool WriteAll(const std::string& path, const Bytes& data) {
    if (path == "-") {
        std::cout.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        // Flushing here makes a write error show in the stream state that is returned.
        std::cout.flush();
        return static_cast<bool>(std::cout);
    }
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(f);
}

bool ParseU32(const std::string& s, uint32_t& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    // Base 0 lets the prefix choose the base: "16" and "0x10" both give 16, and "010" gives 8.
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    // The test of *end refuses trailing text such as "12k". 4294967295 passes and 4294967296 does
    // not; out is left unchanged on failure.
    if (errno != 0 || *end != 0 || v > 0xFFFFFFFFull) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

// Takes the first match as either "--name value" or "--name=value" and removes it from args. A
// name in last place without a value is not taken and stays in args.
bool TakeOption(Args& args, const std::string& name, std::string& value) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == name && i + 1 < args.size()) {
            value = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            return true;
        }
        if (args[i].rfind(name + "=", 0) == 0) {
            value = args[i].substr(name.size() + 1);
            args.erase(args.begin() + static_cast<long>(i));
            return true;
        }
    }
    return false;
}

// Meant to run after the known options have been taken out, since whatever still starts with '-'
// is refused. A lone "-" passes, because ReadAll and WriteAll use it for the standard streams.
bool NoUnknownOptions(const Args& args, const char* command) {
    for (const std::string& a : args) {
        if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "zqtool %s: unknown option '%s' (see zqtool %s --help)\n", command, a.c_str(), command);
            return false;
        }
    }
    return true;
}

bool TakeFlag(Args& args, const std::string& name) {
    auto it = std::find(args.begin(), args.end(), name);
    if (it == args.end()) return false;
    args.erase(it);
    return true;
}

}  // namespace zqtool

int main(int argc, char** argv) {
    zqtool::Args args(argv + 1, argv + argc);
    zqtool::g_libraryPath = zqtool::DefaultLibraryPath();
    std::string lib;
    // Only a leading --library belongs to zqtool itself.
    if (!args.empty() && (args[0] == "--library" || args[0].rfind("--library=", 0) == 0)) {
        // TakeOption searches a copy of at most two arguments, so a --library further along is
        // left to the command. A lone "--library" yields no value, stays in args and ends up as an
        // unknown option.
        zqtool::Args head(args.begin(), args.begin() + std::min<size_t>(2, args.size()));
        if (zqtool::TakeOption(head, "--library", lib)) {
            // The separate form takes up two arguments, the form with '=' only one.
            args.erase(args.begin(), args.begin() + (args[0] == "--library" ? 2 : 1));
            zqtool::g_libraryPath = lib;
        }
    }
    if (args.empty()) return zqtool::Usage(stderr);
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") return zqtool::Usage(stdout);
    if (args[0] == "--version" || args[0] == "-V") return zqtool::Version();
    for (const zqtool::Command& c : zqtool::Commands()) {
        if (args[0] != c.name) continue;
        zqtool::Args rest(args.begin() + 1, args.end());
        const bool helpFirst = !rest.empty() && (rest[0] == "--help" || rest[0] == "-h");
        // With subcommandHelp set, help counts only directly after the command name, so "CMD SUB
        // --help" reaches the command itself. Otherwise --help or -h anywhere in the arguments
        // prints the usage text.
        if (c.subcommandHelp ? helpFirst : (zqtool::TakeFlag(rest, "--help") || zqtool::TakeFlag(rest, "-h"))) {
            std::fputs(c.usage, stdout);
            return 0;
        }
        // What the command returns becomes the exit status of the process.
        return c.run(rest);
    }
    if (args[0].rfind("-", 0) == 0) {
        std::fprintf(stderr, "zqtool: unknown option '%s'\n", args[0].c_str());
        return zqtool::Usage(stderr);
    }
    std::fprintf(stderr, "zqtool: unknown command '%s'\n", args[0].c_str());
    return zqtool::Usage(stderr);
}
