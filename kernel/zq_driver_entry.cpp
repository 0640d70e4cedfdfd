// DriverEntry and Unload of zqkrnl. DriverEntry probes the system (version,
// pool zeroing), runs the load-time set-up of the module, validates the
// registry path, fills both tables, and creates the one device: under a
// fixed name when the service is called zqkrnl (in any case), else under
// \Device followed by the service name. No symbolic link is created, so only
// kernel components can open the device.
#include <openssl/crypto.h>

#include "zq_cpu_features.h"
#include "zq_dispatch.h"
#include "zq_guarded_init.h"
#include "zq_kernel.h"
#include "zq_kernel_pool.h"
#include "zq_kernel_tables.h"
#include "zq_module_state.h"
#include "zq_ossl_services.h"

namespace {

constexpr uint32_t kVersionInfoSize = 276;
static_assert(sizeof(RTL_OSVERSIONINFOW) == kVersionInfoSize, "version record");
constexpr uint16_t kNameRoom = 16;  // "\Device" and room to spare

const char16_t kQueryRoutine[] = u"NtQuerySystemInformation";
const char16_t kServicePrefix[] = u"\\zqkrnl";
const char16_t kFixedDeviceName[] = u"\\Device\\vr_zq.{5B0C7E31-9A2D-4F68-B3E4-0D17A9C2F846}";
const char16_t kDeviceStem[] = u"\\Device";

template <size_t N>
UNICODE_STRING Counted(const char16_t (&text)[N]) {
    constexpr uint16_t bytes = static_cast<uint16_t>((N - 1) * sizeof(char16_t));
    return UNICODE_STRING{bytes, bytes, reinterpret_cast<WCHAR*>(const_cast<char16_t*>(text))};
}

DRIVER_OBJECT* g_recordedDriver = nullptr;

// A failed DriverEntry: the image is discarded without Unload, so what the
// module's set-up took from the pool is given back here.
NTSTATUS Abandon(NTSTATUS status) {
    zq::ossl::ReleaseServices();
    zq::kernel::ReleaseEveryPoolBlock();
    return status;
}
DEVICE_OBJECT* g_device = nullptr;

void Unload(DRIVER_OBJECT* driver) {
    (void)driver;
    if (g_device != nullptr) {
        IoDeleteDevice(g_device);
        g_device = nullptr;
    }
    // What OpenSSL's own set-up took from the pool goes back with the image,
    // and so does anything it could not account for after a refused request.
    zq::ossl::ReleaseServices();
    zq::kernel::ReleaseEveryPoolBlock();
}

bool PoolZeroingReported() {
    UNICODE_STRING name = Counted(kQueryRoutine);
    auto query = reinterpret_cast<PFN_NtQuerySystemInformation>(MmGetSystemRoutineAddress(&name));
    if (query == nullptr) return false;
    SYSTEM_POOL_ZEROING_INFORMATION info{0};
    return NT_SUCCESS(query(SystemPoolZeroingInformation, &info, sizeof info, nullptr)) &&
           info.PoolZeroingSupportPresent != 0;
}

bool RegistryPathValid(const UNICODE_STRING* path) {
    return path != nullptr && path->Length != 0 && path->Buffer != nullptr && path->Length % 2 == 0 &&
           path->MaximumLength % 2 == 0 && path->Length <= path->MaximumLength;
}

// The last component: from the last backslash found scanning back from the
// last character to the second, to the end; the whole path if there is none.
UNICODE_STRING LastComponent(const UNICODE_STRING& path) {
    const size_t units = path.Length / sizeof(WCHAR);
    size_t start = 0;
    for (size_t i = units - 1; i >= 1; --i) {
        if (path.Buffer[i] == u'\\') {
            start = i;
            break;
        }
    }
    const uint16_t bytes = static_cast<uint16_t>((units - start) * sizeof(WCHAR));
    return UNICODE_STRING{bytes, bytes, path.Buffer + start};
}

bool CarriesServicePrefix(const UNICODE_STRING& component) {
    UNICODE_STRING prefix = Counted(kServicePrefix);
    if (component.Length < prefix.Length || component.Buffer[0] != u'\\') return false;
    const UNICODE_STRING head{prefix.Length, prefix.Length, component.Buffer};
    return RtlCompareUnicodeString(&head, &prefix, 1) == 0;
}

// Steps 11 to 14: the name check, the device name, the device.
NTSTATUS CreateTheDevice(DRIVER_OBJECT* driver, const UNICODE_STRING& component) {
    if (!CarriesServicePrefix(component)) return STATUS_OBJECT_NAME_INVALID;
    UNICODE_STRING name = Counted(kFixedDeviceName);
    void* scratch = nullptr;
    NTSTATUS status = STATUS_SUCCESS;
    if (component.Length != Counted(kServicePrefix).Length) {
        const size_t room = size_t{component.Length} + kNameRoom;
        scratch = ExAllocatePoolWithTag(zq::kernel::DefaultNonPagedType(), room, zq::kernel::kTagDeviceName);
        if (scratch == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
        // A name that does not fit a counted string makes the append fail.
        name = UNICODE_STRING{0, static_cast<uint16_t>(room > 0xFFFE ? 0xFFFE : room), static_cast<WCHAR*>(scratch)};
        UNICODE_STRING stem = Counted(kDeviceStem);
        RtlCopyUnicodeString(&name, &stem);
        status = RtlAppendUnicodeStringToString(&name, &component);
    }
    if (NT_SUCCESS(status)) {
        DEVICE_OBJECT* device = nullptr;
        status = IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, FILE_DEVICE_SECURE_OPEN, 0, &device);
        if (NT_SUCCESS(status)) {
            g_device = device;
            device->Flags &= ~DO_DEVICE_INITIALIZING;
        }
    }
    if (scratch != nullptr) ExFreePoolWithTag(scratch, zq::kernel::kTagDeviceName);
    return status;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(DRIVER_OBJECT* driver,
                                                                      UNICODE_STRING* registryPath) {
    if (g_recordedDriver != nullptr) return STATUS_UNSUCCESSFUL;

    RTL_OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = kVersionInfoSize;
    uint32_t major = 5, minor = 0;
    if (NT_SUCCESS(RtlGetVersion(&version))) {
        major = version.dwMajorVersion;
        minor = version.dwMinorVersion;
    }
    const bool zeroing = PoolZeroingReported();
    const bool nx = major > 6 || (major == 6 && minor >= 2);
    zq::kernel::SetPoolProbes(nx, zeroing);

    // The module's load-time set-up: the processor probe, and OpenSSL's
    // services on the pool allocator with its first-use parts. The module
    // itself stays uninitialised.
    zq::cpu::Probe();
    zq::ossl::InstallServices();
    if (OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) != 1)
        return Abandon(STATUS_INSUFFICIENT_RESOURCES);
    // What OpenSSL sets up for good on first use is set up here, where a
    // refused request fails the load instead of a later client's calls.
    if (!zq::ossl::SetUpFirstUseParts()) return Abandon(STATUS_INSUFFICIENT_RESOURCES);

    if (!RegistryPathValid(registryPath)) return Abandon(STATUS_INVALID_PARAMETER);
    const UNICODE_STRING component = LastComponent(*registryPath);

    g_recordedDriver = driver;
    zq::kernel::SetUpTableLock();
    zq::kernel::SetUpOpenTracking(driver);
    for (PDRIVER_DISPATCH& entry : driver->MajorFunction) entry = zq::kernel::Dispatch;
    driver->DriverExtension->AddDevice = nullptr;
    driver->DriverUnload = Unload;
    zq::kernel::FillExportTables();

    const NTSTATUS status = CreateTheDevice(driver, component);
    if (!NT_SUCCESS(status)) {
        if (g_device != nullptr) {
            IoDeleteDevice(g_device);
            g_device = nullptr;
        }
        return Abandon(status);
    }
    return STATUS_SUCCESS;
}
