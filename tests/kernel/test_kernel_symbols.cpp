// The driver image's symbol tables: it exports DriverEntry alone, and of
// what the platform library defines it imports the kernel services only (not
// the host interface, not the routine it must find by name).
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "kernel_client.h"

namespace {

// Lists a file's dynamic symbols by running nm -D through a shell and reading its output line by
// line. The caller's options choose defined or undefined symbols; an empty set comes back when the
// pipe cannot be opened.
std::set<std::string> DynamicSymbols(const std::string& options, const char* file) {
    std::set<std::string> names;
    FILE* p = popen((std::string(ZQ_NM) + " -D " + options + " " + file).c_str(), "r");
    if (p == nullptr) return names;
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        std::istringstream in(line);
        std::string word, last, type;
        while (in >> word) {
            // Counting words from the end of the line copes with both forms nm prints: an address,
            // a type and a name for a defined symbol, but only a type and a name for an undefined
            // one.
            type = last;
            last = word;
        }
        if (type == "A" || last.empty()) continue;  // version nodes
        // Cuts a version suffix, so name@V1 and name@@V1 both give name. With no @ in the word,
        // find gives npos and substr keeps all of it.
        names.insert(last.substr(0, last.find('@')));
    }
    pclose(p);
    return names;
}

// Checked in both directions below: the platform has to define each of these, and whatever the
// driver imports from the platform has to be among them. A service newly used by the driver
// therefore needs an entry here.
const std::set<std::string> kServices = {
    "RtlGetVersion",      "MmGetSystemRoutineAddress", "ExAllocatePoolWithTag",     "ExFreePoolWithTag",
    "ExAcquireFastMutex", "ExReleaseFastMutex",        "KeInitializeEvent",         "InterlockedIncrement",
    "InterlockedDecrement", "InterlockedExchangeAdd",  "InterlockedCompareExchange", "InterlockedExchangePointer",
    "RtlCompareUnicodeString", "RtlCopyUnicodeString", "RtlAppendUnicodeStringToString", "IoCreateDevice",
    "IoDeleteDevice",     "IofCompleteRequest"};

TEST(KernelSymbols, DriverExportsDriverEntryAlone) {
    // Comparing whole sets fails on a missing DriverEntry as well as on one export too many.
    EXPECT_EQ(std::set<std::string>{"DriverEntry"}, DynamicSymbols("--defined-only", ZQ_DRIVER_PATH));
}

TEST(KernelSymbols, PlatformOffersTheServicesAndTheHostInterface) {
    const std::set<std::string> platform = DynamicSymbols("--defined-only", ZQ_KERNEL_PLATFORM_PATH);
    for (const std::string& s : kServices) EXPECT_EQ(1u, platform.count(s)) << s;
    EXPECT_EQ(1u, platform.count("zqk_load_driver"));
    EXPECT_EQ(0u, platform.count("NtQuerySystemInformation"));  // reached by lookup only
}

TEST(KernelSymbols, DriverImportsFromThePlatformOnlyKernelServices) {
    const std::set<std::string> platform = DynamicSymbols("--defined-only", ZQ_KERNEL_PLATFORM_PATH);
    const std::set<std::string> imports = DynamicSymbols("--undefined-only", ZQ_DRIVER_PATH);
    // The driver may also import from other libraries. Only names the platform itself defines are
    // held against kServices.
    std::set<std::string> fromPlatform;
    for (const std::string& s : imports)
        if (platform.count(s) != 0) fromPlatform.insert(s);
    for (const std::string& s : fromPlatform) EXPECT_EQ(1u, kServices.count(s)) << s << " is no kernel service";
    // rfind from position 0 can match only at the start, so 0 means the name begins with zqk_.
    // This runs over all imports, so it also catches such a name that the platform does not
    // define.
    for (const std::string& s : imports) EXPECT_NE(0u, s.rfind("zqk_", 0)) << s;
    // What the driver cannot do without.
    for (const char* s : {"RtlGetVersion", "MmGetSystemRoutineAddress", "ExAllocatePoolWithTag", "ExFreePoolWithTag",
                          "ExAcquireFastMutex", "ExReleaseFastMutex", "KeInitializeEvent", "RtlCompareUnicodeString",
                          "RtlCopyUnicodeString", "RtlAppendUnicodeStringToString", "IoCreateDevice",
                          "IoDeleteDevice", "IofCompleteRequest", "InterlockedIncrement", "InterlockedDecrement"})
        EXPECT_EQ(1u, fromPlatform.count(s)) << s;
}

TEST(KernelSymbols, NoTestHooksInTheDriver) {
    // Without -D nm reads the full symbol table, so a hook that is present but not exported is
    // found too.
    FILE* p = popen((std::string(ZQ_NM) + " " + ZQ_DRIVER_PATH).c_str(), "r");
    ASSERT_NE(nullptr, p);
    std::string all;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr) all += buf;
    pclose(p);
    // Empty output, as from a stripped image, would let the search below pass without having
    // looked at anything.
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(std::string::npos, all.find("ZQ_test_"));
}

}  // namespace
