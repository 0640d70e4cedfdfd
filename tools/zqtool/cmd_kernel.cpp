// zqtool kernel: the hand-over a kernel client sees, run in the simulated
// kernel platform. Loads the driver image under a service name, opens its
// device, fetches both tables through the two internal control codes, prints
// their headers and a digest through each, and unloads the driver again.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "zqkernel_host.h"
#include "zqtool.h"

namespace {

// Plays a kernel client against a driver image loaded into this process. RunKernel has Host
// resolve the platform's functions from a shared library, loads the driver, opens its device and
// gets two table pointers with Fetch. ShowTable then runs the same digest through both. Teardown
// goes in reverse: cleanup and close the file, unload the driver, then read the pool counters, so
// blocks still held after the unload can be reported. The tables are used only while the device is
// open.
constexpr uint32_t kIoctlNtTable = 0x221807u;
constexpr uint32_t kIoctlResultTable = 0x22180Bu;
constexpr const char* kServices = "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\";

// Finds the folder of the running program through /proc, so the result does not depend on the
// current directory. Falls back to "." when the link cannot be read.
std::string OwnFolder() {
    char self[PATH_MAX];
    // readlink writes no terminator; asking for one byte less than the array holds leaves room for
    // the one set below.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return ".";
    self[n] = 0;
    std::string dir(self);
    // Cuts at the last slash: "/opt/bin/zqtool" gives "/opt/bin".
    return dir.substr(0, dir.rfind('/'));
}

// The kernel build's folder: beside zqtool, or build/kernel next to its build folder.
std::string KernelFolder() {
    const std::string own = OwnFolder();
    // Only the platform library is looked for, not the driver. The other folder is returned
    // untested, so a missing build shows up when Host::Load fails.
    if (access((own + "/libzqkernel.so").c_str(), R_OK) == 0) return own;
    return own + "/../kernel";
}

// The platform's entry points, resolved at run time so that zqtool needs no link to the library.
// decltype takes their types from the declarations in the header. The pointers may be called only
// after Load has returned true.
struct Host {
    void* handle = nullptr;
    decltype(&zqk_load_driver_utf8) load = nullptr;
    decltype(&zqk_driver_info) info = nullptr;
    decltype(&zqk_open) open = nullptr;
    decltype(&zqk_device_control) control = nullptr;
    decltype(&zqk_cleanup) cleanup = nullptr;
    decltype(&zqk_close) close = nullptr;
    decltype(&zqk_unload_allowed) unloadAllowed = nullptr;
    decltype(&zqk_unload) unload = nullptr;
    decltype(&zqk_pool_live) live = nullptr;
    decltype(&zqk_pool_faults) faults = nullptr;

    bool Load(const std::string& path) {
        // RTLD_GLOBAL makes the platform's symbols available to libraries loaded later, and
        // RTLD_NOW brings unresolved symbols to light here instead of at a later call.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (handle == nullptr) {
            std::fprintf(stderr, "zqtool kernel: cannot load %s: %s\n", path.c_str(), dlerror());
            return false;
        }
        // Stops at the first missing function, so one name is reported and the fields after it
        // stay null.
        return Get(load, "zqk_load_driver_utf8") && Get(info, "zqk_driver_info") && Get(open, "zqk_open") &&
               Get(control, "zqk_device_control") && Get(cleanup, "zqk_cleanup") && Get(close, "zqk_close") &&
               Get(unloadAllowed, "zqk_unload_allowed") && Get(unload, "zqk_unload") && Get(live, "zqk_pool_live") &&
               Get(faults, "zqk_pool_faults");
    }
    template <class F>
    bool Get(F& f, const char* name) {
        // F is deduced from the field, so the untyped address from dlsym gets the field's own
        // type.
        f = reinterpret_cast<F>(dlsym(handle, name));
        if (f == nullptr) std::fprintf(stderr, "zqtool kernel: the platform has no %s\n", name);
        return f != nullptr;
    }
};

// Packs a four-character pool tag into an integer in memory order, so on a little-endian machine
// the first character is the lowest byte. The array type of 5 admits only literals of four
// characters and their terminator.
uint32_t TagValue(const char (&s)[5]) {
    uint32_t tag;
    std::memcpy(&tag, s, 4);
    return tag;
}

// Judges a status by its sign, as NTSTATUS does: 0x00000103 is positive and passes, 0xC0000001 is
// negative as an int32_t and fails.
bool Status(int32_t s, const char* what) {
    if (s >= 0) return true;
    std::fprintf(stderr, "zqtool kernel: %s: status 0x%08X\n", what, static_cast<unsigned>(s));
    return false;
}

// Sends one control code and returns the table address from the reply, or null if the request
// failed. It prints the status either way.
const CryptoExportTable* Fetch(Host& h, ZqkFile* file, uint32_t code, const char* name) {
    uint8_t reply[16];
    std::memset(reply, 0, sizeof reply);
    const int32_t s = h.control(file, 1, 0, code, reply, sizeof reply);
    std::printf("control code 0x%06X (%s): status 0x%08X", code, name, static_cast<unsigned>(s));
    if (s < 0) {
        std::printf("\n");
        return nullptr;
    }
    uint32_t size;
    const CryptoExportTable* table;
    // The reply holds a 32-bit size at offset 0 and the table pointer at offset 8; bytes 4 to 7
    // are not read. memcpy is used because a byte array promises no alignment for either type.
    std::memcpy(&size, reply, sizeof size);
    std::memcpy(&table, reply + 8, sizeof table);
    std::printf(", reply size %u, table at %p\n", size, static_cast<const void*>(table));
    return table;
}

// Header, version and a SHA-256 through one table; ok is false if any call failed.
bool ShowTable(const CryptoExportTable& t, const char* name, const zqtool::Bytes& data) {
    // Counts the filled slots by walking the pointers from slot 1, CryptoGetVersion, to slot 62.
    const auto* slots = reinterpret_cast<const uint8_t*>(&t.CryptoGetVersion);
    unsigned present = 0;
    for (unsigned k = 1; k <= 62; ++k) {
        const void* p;
        std::memcpy(&p, slots + (k - 1) * sizeof(void*), sizeof p);
        if (p != nullptr) ++present;
    }
    std::printf("%s table: size %u, version %u, reserved %u, %u of 62 slots present, slot 52 %s\n", name, t.size,
                t.version, t.reserved, present, t.CryptoEcParamsCreate == nullptr ? "null" : "present");
    uint16_t v[4] = {0, 0, 0, 0};
    // Results are kept as int32_t because failure is negative in both tables, so the same tests
    // serve result codes and NTSTATUS values.
    const int32_t rv = t.CryptoGetVersion(&v[0], &v[1], &v[2], &v[3]);
    std::printf("  version %u.%u.%u.%u (returned 0x%08X)\n", v[0], v[1], v[2], v[3], static_cast<unsigned>(rv));
    const int32_t ri = t.CryptoInitialize();
    std::printf("  initialise: 0x%08X\n", static_cast<unsigned>(ri));
    // Without a successful initialise there is nothing to undo, so the matching uninitialise is
    // left out.
    if (ri < 0) return false;
    bool ok = true;
    uint32_t size = 0;
    ZqDigestContext* d = nullptr;
    // Asks for the context size. The status is just printed, as a failure is the normal answer
    // without a buffer.
    const int32_t rq = t.CryptoDigestCreate(ZQ_DIGEST_SHA2, 256, nullptr, &size, &d);
    std::printf("  digest size query: 0x%08X, %u bytes\n", static_cast<unsigned>(rq), size);
    zqtool::Bytes buffer(size), md(32);
    int32_t r = t.CryptoDigestCreate(ZQ_DIGEST_SHA2, 256, buffer.data(), &size, &d);
    // Each step runs only if the one before succeeded, so r ends up as the first failure and is
    // the one printed.
    if (r >= 0) r = t.CryptoDigestUpdate(d, data.data(), static_cast<uint32_t>(data.size()));
    if (r >= 0) r = t.CryptoDigestFinal(d, md.data(), 32);
    if (r >= 0) {
        std::printf("  SHA-256: %s\n", zqtool::Hex(md).c_str());
    } else {
        std::printf("  SHA-256 failed: 0x%08X\n", static_cast<unsigned>(r));
        ok = false;
    }
    // Comes before CryptoUninitialize and while buffer still exists, also when update or final
    // failed.
    if (d != nullptr) t.CryptoDigestDestroy(d);
    const int32_t ru = t.CryptoUninitialize();
    std::printf("  uninitialise: 0x%08X\n", static_cast<unsigned>(ru));
    return ok && ru >= 0;
}

int RunKernel(zqtool::Args& args) {
    std::string folder = KernelFolder(), platform, driver, service = "zqkrnl", text = "abc";
    zqtool::TakeOption(args, "--platform", platform);
    zqtool::TakeOption(args, "--driver", driver);
    zqtool::TakeOption(args, "--service", service);
    zqtool::TakeOption(args, "--data", text);
    if (!args.empty()) {
        std::fprintf(stderr, "zqtool kernel: unknown option '%s'\n", args[0].c_str());
        return 2;
    }
    // An explicit path wins; the folder found above just fills in what was not given.
    if (platform.empty()) platform = folder + "/libzqkernel.so";
    if (driver.empty()) driver = folder + "/zqkrnl.so";
    Host h;
    if (!h.Load(platform)) return 1;
    const std::string registry = kServices + service;
    std::printf("loading %s as %s\n", driver.c_str(), registry.c_str());
    ZqkDriver* d = nullptr;
    const int32_t entry = h.load(driver.c_str(), registry.c_str(), &d);
    std::printf("DriverEntry: status 0x%08X\n", static_cast<unsigned>(entry));
    // A driver that did not start needs no unload, so this returns directly. Past this point the
    // code goes on to h.unload below.
    if (!Status(entry, "DriverEntry")) return 1;
    ZqkDriverInfo info{};
    h.info(d, &info);
    std::printf("device: %s (type 0x%X, characteristics 0x%X, flags 0x%X)\n", info.deviceName, info.deviceType,
                info.deviceCharacteristics, info.deviceFlags);
    std::printf("pool after DriverEntry: %zu ZQNP, %zu ZQPP blocks\n", h.live(TagValue("ZQNP"), ZQK_ANY_TYPE),
                h.live(TagValue("ZQPP"), ZQK_ANY_TYPE));
    ZqkFile* file = nullptr;
    // A failed open skips the client part but not the unload.
    bool ok = Status(h.open(info.deviceName, &file), "open");
    if (ok) {
        std::printf("opened the device; unload allowed now: %s\n", h.unloadAllowed(d) ? "yes" : "no");
        const zqtool::Bytes data(text.begin(), text.end());
        // Both requests are sent before either result is judged, so the output shows two statuses
        // even if one fails.
        const CryptoExportTable* rc = Fetch(h, file, kIoctlResultTable, "IOCTL_ZQ_GET_EXPORT_TABLE");
        const CryptoExportTable* nt = Fetch(h, file, kIoctlNtTable, "IOCTL_ZQ_GET_NT_EXPORT_TABLE");
        ok = rc != nullptr && nt != nullptr;
        // The single & is deliberate in effect: it evaluates both operands, so both tables are
        // shown even if one fails, where && would stop early.
        if (ok) ok = ShowTable(*rc, "result-code", data) & ShowTable(*nt, "NTSTATUS", data);
        // Both calls are made whatever the tables gave, cleanup before close, so the file is gone
        // before the unload.
        h.cleanup(file);
        h.close(file);
        std::printf("closed the device; unload allowed now: %s\n", h.unloadAllowed(d) ? "yes" : "no");
    }
    // Status stands first so that the driver is unloaded even when ok is already false; the other
    // order would skip the call.
    ok = Status(h.unload(d), "unload") && ok;
    ZqkPoolFaults f{};
    // Read after the unload, since blocks the driver frees while unloading are not leaks.
    h.faults(&f);
    std::printf("unloaded; pool faults: %llu wrong tag, %llu double release, %llu leaked\n",
                static_cast<unsigned long long>(f.wrongTag), static_cast<unsigned long long>(f.doubleRelease),
                static_cast<unsigned long long>(f.leaked));
    // The exit code is 0 only if the steps succeeded and the three fault counters are zero, so a
    // leak fails the run even when both digests came out.
    return ok && f.wrongTag == 0 && f.doubleRelease == 0 && f.leaked == 0 ? 0 : 1;
}

ZQTOOL_COMMAND("kernel", "load the kernel driver in the simulated platform and fetch both tables",
               "usage: zqtool kernel [--service NAME] [--data TEXT] [--platform PATH] [--driver PATH]\n"
               "Loads zqkrnl.so in the simulated kernel platform (libzqkernel.so) with the registry\n"
               "path of service NAME (default zqkrnl), opens its device as a kernel client, fetches\n"
               "the result-code and the NTSTATUS export table through the two internal control codes,\n"
               "prints each table's header and version and the SHA-256 of TEXT (default \"abc\")\n"
               "through it, then closes the device and unloads the driver. Both libraries are taken\n"
               "from the folder of zqtool, or from the kernel build folder beside it.\n",
               RunKernel);

}  // namespace
