// The simulated I/O manager: driver images loaded with dlopen and entered
// through DriverEntry, a namespace of named devices, file objects, and
// requests built as the system builds them and handed to the driver's
// dispatch entry. A request must be completed exactly once, with the status
// its dispatch routine returns; anything else is counted as a fault.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "zq_sim_state.h"
#include "zqkernel_host.h"

namespace {

constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034u);
// Placed in a request before dispatch. A driver that completes without setting a status leaves
// this value, which then differs from what its routine returns.
constexpr NTSTATUS kNotCompleted = static_cast<NTSTATUS>(0x0DDDDDDD);

// The platform's own data wrapped around the object the driver sees. The record owns the extension
// block, and IoDeleteDevice frees both.
struct DeviceRecord {
    DEVICE_OBJECT object;  // first: the driver holds its address
    char name[512];        // UTF-8; empty: unnamed
    uint32_t extensionSize;
    bool exclusive;
};

// Lives on the stack of SendRequest, so a driver must complete the request before its dispatch
// routine returns and must not keep the IRP.
struct RequestRecord {
    IRP irp;  // first: IofCompleteRequest gets its address
    IO_STACK_LOCATION stack;
    std::atomic<int> completions{0};
};

// Guards g_devices and also the NextDevice list of each driver, so a device enters or leaves both
// in one step.
std::mutex g_namespaceMutex;
std::map<std::string, DeviceRecord*> g_devices;
std::atomic<uint64_t> g_requestFaults{0};

// Counts and prints but does not stop, so a test can go on and read the total through
// zqk_request_faults.
void RequestFault(const char* what) {
    g_requestFaults.fetch_add(1);
    std::fprintf(stderr, "zqkernel: io: %s\n", what);
}

// Valid only for devices made by IoCreateDevice, since it relies on the object being the first
// member of a DeviceRecord.
DeviceRecord* Record(DEVICE_OBJECT* device) { return reinterpret_cast<DeviceRecord*>(device); }

}  // namespace

// The driver and extension objects are embedded and point at each other, so a ZqkDriver must not
// be copied or moved once prepared.
struct ZqkDriver {
    void* image = nullptr;
    const void* imageBase = nullptr;
    std::string path;
    PDRIVER_INITIALIZE entry = nullptr;
    DRIVER_OBJECT object{};
    DRIVER_EXTENSION extension{};
};

struct ZqkFile {
    FILE_OBJECT object{};
    std::string deviceName;
};

namespace {

// Runs before each DriverEntry. The unload routine, the AddDevice routine and the whole dispatch
// table start null, so what is set later came from the driver.
void PrepareDriverObject(ZqkDriver* d) {
    d->object = DRIVER_OBJECT{};
    d->extension = DRIVER_EXTENSION{};
    d->extension.DriverObject = &d->object;
    d->object.DriverExtension = &d->extension;
}

// Devices a driver did not delete are a fault; they go with the image.
void DropDevices(ZqkDriver* d) {
    // IoDeleteDevice unlinks the head it is given, so each pass shortens the list and the loop
    // ends.
    while (d->object.DeviceObject != nullptr) {
        RequestFault("a driver went away with a device it did not delete");
        IoDeleteDevice(d->object.DeviceObject);
    }
}

// Devices go first, while the driver object is alive. The image base and path are still needed
// after dlclose to name the image to ReleaseLeakedBlocks, so the record is deleted last.
void Discard(ZqkDriver* d) {
    DropDevices(d);
    if (d->image != nullptr) dlclose(d->image);
    zqsim::ReleaseLeakedBlocks(d->imageBase, d->path.c_str());
    delete d;
}

DeviceRecord* FindDevice(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_namespaceMutex);
    auto it = g_devices.find(name);
    return it == g_devices.end() ? nullptr : it->second;
}

// Builds one request, calls the driver directly on the caller's thread and checks the completion
// afterwards. The two early returns reach no driver code, count no fault and leave *information
// untouched.
NTSTATUS SendRequest(DEVICE_OBJECT* device, FILE_OBJECT* file, uint32_t major, uint32_t mode, uint32_t code,
                     void* out, uint32_t outLength, uint64_t* information) {
    if (major > IRP_MJ_MAXIMUM_FUNCTION) return STATUS_INVALID_PARAMETER;
    RequestRecord r;
    r.irp.IoStatus.Status = kNotCompleted;
    // All ones, so a driver that never sets Information does not look like one that reported zero
    // bytes.
    r.irp.IoStatus.Information = ~uintptr_t{0};
    r.irp.RequestorMode = static_cast<KPROCESSOR_MODE>(mode);
    r.irp.UserBuffer = out;
    r.irp.CurrentStackLocation = &r.stack;
    r.stack = IO_STACK_LOCATION{};
    r.stack.MajorFunction = static_cast<uint8_t>(major);
    r.stack.Parameters.DeviceIoControl.OutputBufferLength = outLength;
    r.stack.Parameters.DeviceIoControl.IoControlCode = code;
    r.stack.DeviceObject = device;
    r.stack.FileObject = file;
    PDRIVER_DISPATCH dispatch = device->DriverObject->MajorFunction[major];
    if (dispatch == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
    const NTSTATUS status = dispatch(device, &r.irp);
    // The statuses are compared only after exactly one completion, so one mistake is not counted
    // twice.
    if (r.completions.load() != 1) RequestFault("a request was not completed exactly once");
    else if (status != r.irp.IoStatus.Status) RequestFault("a dispatch routine returned another status than it completed with");
    if (information != nullptr) *information = r.irp.IoStatus.Information;
    return status;
}

}  // namespace

// ---- Services the driver calls ----------------------------------------------------------

extern "C" ZQK_API NTSTATUS IoCreateDevice(DRIVER_OBJECT* driver, uint32_t deviceExtensionSize,
                                           UNICODE_STRING* deviceName, uint32_t deviceType,
                                           uint32_t deviceCharacteristics, BOOLEAN exclusive,
                                           DEVICE_OBJECT** deviceObject) {
    if (driver == nullptr || deviceObject == nullptr) return STATUS_INVALID_PARAMETER;
    std::string name;
    if (deviceName != nullptr) {
        // Length counts bytes, so an odd value cannot hold whole UTF-16 units: 10 is five units,
        // 11 is refused. A zero length with a null buffer passes and gives an unnamed device.
        if (deviceName->Length % 2 != 0 || deviceName->Length > deviceName->MaximumLength ||
            (deviceName->Length != 0 && deviceName->Buffer == nullptr))
            return STATUS_OBJECT_NAME_INVALID;
        name = zqsim::Utf8(deviceName->Buffer, deviceName->Length / sizeof(WCHAR));
    }
    // Leaves room for the terminator: 511 bytes of UTF-8 fit, 512 do not. A shortened copy would
    // no longer match the map key that IoDeleteDevice erases.
    if (name.size() >= sizeof(DeviceRecord::name)) return STATUS_OBJECT_NAME_INVALID;
    auto* record = new DeviceRecord{};
    std::snprintf(record->name, sizeof record->name, "%s", name.c_str());
    record->extensionSize = deviceExtensionSize;
    record->exclusive = exclusive != 0;
    record->object.DriverObject = driver;
    // The flag is set here and not cleared by the platform. zqk_driver_info reports the flags,
    // which shows whether the driver cleared it.
    record->object.Flags = DO_DEVICE_INITIALIZING;
    record->object.Characteristics = deviceCharacteristics;
    record->object.DeviceType = deviceType;
    // The extension starts zeroed. A size of zero gives a null pointer, not an empty block.
    record->object.DeviceExtension = deviceExtensionSize != 0 ? new uint8_t[deviceExtensionSize]() : nullptr;
    {
        // The name check and the insertion share one lock, so two callers cannot both claim a
        // name. On a collision the record is in neither the map nor the list and can simply be
        // freed.
        std::lock_guard<std::mutex> lock(g_namespaceMutex);
        if (!name.empty()) {
            if (g_devices.count(name) != 0) {
                delete[] static_cast<uint8_t*>(record->object.DeviceExtension);
                delete record;
                return STATUS_OBJECT_NAME_COLLISION;
            }
            g_devices[name] = record;
        }
        // New devices go to the front, which keeps the list newest first.
        record->object.NextDevice = driver->DeviceObject;
        driver->DeviceObject = &record->object;
    }
    *deviceObject = &record->object;
    return STATUS_SUCCESS;
}

extern "C" ZQK_API void IoDeleteDevice(DEVICE_OBJECT* device) {
    DeviceRecord* record = Record(device);
    {
        std::lock_guard<std::mutex> lock(g_namespaceMutex);
        if (record->name[0] != 0) g_devices.erase(record->name);
        // Walks the links, not the devices, so the head needs no special case. With the list C, B,
        // A, deleting B makes the NextDevice of C point to A.
        DEVICE_OBJECT** link = &device->DriverObject->DeviceObject;
        while (*link != nullptr && *link != device) link = &(*link)->NextDevice;
        if (*link == device) *link = device->NextDevice;
    }
    // By now neither the map nor the list leads to the device, so the memory can be freed outside
    // the lock.
    delete[] static_cast<uint8_t*>(device->DeviceExtension);
    delete record;
}

extern "C" ZQK_API void IofCompleteRequest(IRP* irp, CCHAR priorityBoost) {
    (void)priorityBoost;
    // Only counts. SendRequest judges the total after dispatch returns, which lets it catch a
    // double completion as well as a missing one.
    reinterpret_cast<RequestRecord*>(irp)->completions.fetch_add(1);
}

// ---- Host: driver images -------------------------------------------------------------------

extern "C" ZQK_HOST_API int32_t zqk_load_driver(const char* imagePath, const ZqkCountedString* registryPath,
                                                ZqkDriver** driver) {
    if (driver == nullptr) return STATUS_INVALID_PARAMETER;
    *driver = nullptr;
    // RTLD_NOLOAD gives a handle only if the image is already in the process. That handle holds a
    // reference of its own, so it is closed at once. A second load would share the globals of the
    // first.
    if (void* already = dlopen(imagePath, RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(already);
        return STATUS_IMAGE_ALREADY_LOADED;
    }
    auto* d = new ZqkDriver;
    d->path = imagePath;
    // RTLD_NOW resolves functions here, so an image that needs a missing service fails to load
    // instead of failing at its first call.
    d->image = dlopen(imagePath, RTLD_NOW | RTLD_LOCAL);
    if (d->image == nullptr) {
        std::fprintf(stderr, "zqkernel: cannot load %s: %s\n", imagePath, dlerror());
        delete d;
        return STATUS_DLL_NOT_FOUND;
    }
    d->entry = reinterpret_cast<PDRIVER_INITIALIZE>(dlsym(d->image, "DriverEntry"));
    Dl_info info;
    if (d->entry == nullptr || dladdr(reinterpret_cast<void*>(d->entry), &info) == 0) {
        std::fprintf(stderr, "zqkernel: %s has no DriverEntry\n", imagePath);
        dlclose(d->image);
        delete d;
        return STATUS_DLL_NOT_FOUND;
    }
    d->imageBase = info.dli_fbase;
    PrepareDriverObject(d);
    // A null registryPath reaches the driver as a null pointer, not as an empty string. Both
    // lengths are passed as given, so a host can also present an inconsistent string.
    UNICODE_STRING path{};
    UNICODE_STRING* pathArgument = nullptr;
    if (registryPath != nullptr) {
        path.Length = registryPath->length;
        path.MaximumLength = registryPath->maximumLength;
        path.Buffer = const_cast<WCHAR*>(registryPath->buffer);
        pathArgument = &path;
    }
    // The driver may already have created devices when it fails. Discard reports and deletes
    // those, closes the image, and *driver stays null.
    const NTSTATUS status = d->entry(&d->object, pathArgument);
    if (!NT_SUCCESS(status)) {
        Discard(d);
        return status;
    }
    *driver = d;
    return status;
}

extern "C" ZQK_HOST_API int32_t zqk_load_driver_utf8(const char* imagePath, const char* registryPath,
                                                     ZqkDriver** driver) {
    if (registryPath == nullptr) return zqk_load_driver(imagePath, nullptr, driver);
    const std::u16string text = zqsim::Utf16(registryPath);
    const size_t bytes = text.size() * sizeof(char16_t);
    // A counted string holds its size in 16 bits: 32767 units make 65534 bytes and pass, 32768
    // units make 65536 and are refused.
    if (bytes > 0xFFFF) return STATUS_INVALID_PARAMETER;
    const ZqkCountedString s{static_cast<uint16_t>(bytes), static_cast<uint16_t>(bytes),
                             reinterpret_cast<const uint16_t*>(text.data())};
    return zqk_load_driver(imagePath, &s, driver);
}

// Enters the loaded image again with a fresh driver object, so the driver meets the globals its
// first entry left behind. The object is on the stack and gone when this returns.
extern "C" ZQK_HOST_API int32_t zqk_driver_entry_again(ZqkDriver* driver, const char* registryPath) {
    ZqkDriver second;
    PrepareDriverObject(&second);
    std::u16string text = zqsim::Utf16(registryPath != nullptr ? registryPath : "");
    UNICODE_STRING path{static_cast<uint16_t>(text.size() * 2), static_cast<uint16_t>(text.size() * 2),
                        reinterpret_cast<WCHAR*>(&text[0])};
    const NTSTATUS status = driver->entry(&second.object, &path);
    // Devices made here link to the temporary driver object, so they must be deleted before it
    // goes out of scope.
    if (second.object.DeviceObject != nullptr) {
        RequestFault("a second DriverEntry created a device");
        DropDevices(&second);
    }
    return status;
}

extern "C" ZQK_HOST_API int32_t zqk_driver_info(ZqkDriver* driver, ZqkDriverInfo* info) {
    if (driver == nullptr || info == nullptr) return STATUS_INVALID_PARAMETER;
    *info = ZqkDriverInfo{};
    const DRIVER_OBJECT& o = driver->object;
    // Stays 1 only if entry 0 is set and every other entry equals it. A table of nulls therefore
    // counts as not uniform.
    info->dispatchUniform = o.MajorFunction[0] != nullptr ? 1 : 0;
    for (const PDRIVER_DISPATCH f : o.MajorFunction)
        if (f != o.MajorFunction[0]) info->dispatchUniform = 0;
    info->addDeviceNull = o.DriverExtension->AddDevice == nullptr ? 1 : 0;
    info->unloadSet = o.DriverUnload != nullptr ? 1 : 0;
    std::lock_guard<std::mutex> lock(g_namespaceMutex);
    for (DEVICE_OBJECT* dev = o.DeviceObject; dev != nullptr; dev = dev->NextDevice) ++info->devices;
    // The details describe the head of the list, which is the newest device. Without devices these
    // fields stay zero.
    if (o.DeviceObject != nullptr) {
        const DeviceRecord* r = Record(o.DeviceObject);
        info->deviceType = r->object.DeviceType;
        info->deviceCharacteristics = r->object.Characteristics;
        info->deviceFlags = r->object.Flags;
        info->deviceExtensionSize = r->extensionSize;
        info->exclusive = r->exclusive ? 1u : 0u;
        std::snprintf(info->deviceName, sizeof info->deviceName, "%s", r->name);
    }
    return STATUS_SUCCESS;
}

extern "C" ZQK_HOST_API int zqk_unload_allowed(ZqkDriver* driver) {
    // The driver can change this field while it runs, so the answer is only a snapshot.
    return __atomic_load_n(&driver->object.DriverUnload, __ATOMIC_SEQ_CST) != nullptr ? 1 : 0;
}

extern "C" ZQK_HOST_API int32_t zqk_unload(ZqkDriver* driver) {
    // Read once, so the pointer tested is the pointer called even if the driver clears the field
    // in between.
    PDRIVER_UNLOAD unload = __atomic_load_n(&driver->object.DriverUnload, __ATOMIC_SEQ_CST);
    if (unload == nullptr) return STATUS_UNSUCCESSFUL;
    // The unload routine must delete its devices, since Discard counts leftovers as faults. The
    // handle is freed after this, whereas the refusal above leaves it usable.
    unload(&driver->object);
    Discard(driver);
    return STATUS_SUCCESS;
}

// ---- Host: requests ---------------------------------------------------------------------------

extern "C" ZQK_HOST_API int32_t zqk_open(const char* deviceName, ZqkFile** file) {
    if (file == nullptr || deviceName == nullptr) return STATUS_INVALID_PARAMETER;
    *file = nullptr;
    DeviceRecord* device = FindDevice(deviceName);
    if (device == nullptr) return kNameNotFound;
    auto* f = new ZqkFile;
    f->deviceName = deviceName;
    f->object.DeviceObject = &device->object;
    f->object.FsContext = f;  // the driver is expected to set its own value
    const NTSTATUS status =
        SendRequest(&device->object, &f->object, IRP_MJ_CREATE, 0, 0, nullptr, 0, nullptr);
    // A refused create leaves no file behind, so no cleanup or close request follows it.
    if (!NT_SUCCESS(status)) {
        delete f;
        return status;
    }
    *file = f;
    return status;
}

extern "C" ZQK_HOST_API int32_t zqk_send(const char* deviceName, ZqkFile* file, uint32_t majorFunction,
                                         uint32_t requestorMode, uint32_t ioControlCode, void* outputBuffer,
                                         uint32_t outputLength, uint64_t* information) {
    DEVICE_OBJECT* device = nullptr;
    // A file decides the device and the name is then ignored. With a name alone the request
    // carries a null FileObject.
    if (file != nullptr) {
        device = file->object.DeviceObject;
    } else if (deviceName != nullptr) {
        DeviceRecord* r = FindDevice(deviceName);
        if (r != nullptr) device = &r->object;
    }
    if (device == nullptr) return kNameNotFound;
    return SendRequest(device, file != nullptr ? &file->object : nullptr, majorFunction, requestorMode,
                       ioControlCode, outputBuffer, outputLength, information);
}

extern "C" ZQK_HOST_API int32_t zqk_device_control(ZqkFile* file, int internal, uint32_t requestorMode,
                                                   uint32_t ioControlCode, void* outputBuffer, uint32_t outputLength) {
    if (file == nullptr) return STATUS_INVALID_PARAMETER;
    return zqk_send(nullptr, file, internal ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL, requestorMode,
                    ioControlCode, outputBuffer, outputLength, nullptr);
}

// Sends the cleanup request but keeps the file, so the handle still works until zqk_close.
extern "C" ZQK_HOST_API int32_t zqk_cleanup(ZqkFile* file) {
    if (file == nullptr) return STATUS_INVALID_PARAMETER;
    return zqk_send(nullptr, file, IRP_MJ_CLEANUP, 0, 0, nullptr, 0, nullptr);
}

extern "C" ZQK_HOST_API int32_t zqk_close(ZqkFile* file) {
    if (file == nullptr) return STATUS_INVALID_PARAMETER;
    // The file object must outlive the close request, as the driver reads it there. It is deleted
    // whatever status comes back, so the handle may not be used again.
    const NTSTATUS status = zqk_send(nullptr, file, IRP_MJ_CLOSE, 0, 0, nullptr, 0, nullptr);
    delete file;
    return status;
}

// A running total that is never reset, so a test compares the values before and after its own
// requests.
extern "C" ZQK_HOST_API uint64_t zqk_request_faults(void) { return g_requestFaults.load(); }
