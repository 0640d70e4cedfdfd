/*
 * zq_kernel.h - the kernel types and services the driver is written against.
 *
 * The driver reaches its platform only through what this header declares:
 * counted UTF-16 strings, the driver, device, file and request objects, pool
 * memory with type and tag, fast mutexes and events, interlocked operations,
 * the version and routine-lookup queries, device creation and request
 * completion. The simulated platform (libzqkernel.so) implements every
 * service here; only the behaviour the driver relies on is modelled, and the
 * records carry only the fields the driver and the platform use.
 *
 * Compiles as C99 and C++.
 */
#ifndef ZQ_KERNEL_H
#define ZQ_KERNEL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ZQK_API __attribute__((visibility("default")))
#else
#define ZQK_API
#endif

typedef int32_t NTSTATUS;
typedef int32_t LONG;
typedef uint16_t WCHAR; /* one UTF-16 code unit */
typedef uint8_t BOOLEAN;
typedef int8_t KPROCESSOR_MODE;
typedef int8_t CCHAR;

#define NT_SUCCESS(s) ((NTSTATUS)(s) >= 0)

#define STATUS_SUCCESS ((NTSTATUS)0x00000000)
#define STATUS_UNSUCCESSFUL ((NTSTATUS)0xC0000001u)
#define STATUS_NOT_IMPLEMENTED ((NTSTATUS)0xC0000002u)
#define STATUS_INVALID_INFO_CLASS ((NTSTATUS)0xC0000003u)
#define STATUS_BAD_INITIAL_PC ((NTSTATUS)0xC000000Au)
#define STATUS_INVALID_PARAMETER ((NTSTATUS)0xC000000Du)
#define STATUS_INVALID_DEVICE_REQUEST ((NTSTATUS)0xC0000010u)
#define STATUS_ALREADY_COMMITTED ((NTSTATUS)0xC0000021u)
#define STATUS_ACCESS_DENIED ((NTSTATUS)0xC0000022u)
#define STATUS_BUFFER_TOO_SMALL ((NTSTATUS)0xC0000023u)
#define STATUS_OBJECT_TYPE_MISMATCH ((NTSTATUS)0xC0000024u)
#define STATUS_UNWIND ((NTSTATUS)0xC0000027u)
#define STATUS_INVALID_QUOTA_LOWER ((NTSTATUS)0xC0000031u)
#define STATUS_OBJECT_NAME_INVALID ((NTSTATUS)0xC0000033u)
#define STATUS_OBJECT_NAME_COLLISION ((NTSTATUS)0xC0000035u)
#define STATUS_DATA_OVERRUN ((NTSTATUS)0xC000003Cu)
#define STATUS_REVISION_MISMATCH ((NTSTATUS)0xC0000059u)
#define STATUS_INSUFFICIENT_RESOURCES ((NTSTATUS)0xC000009Au)
#define STATUS_DEVICE_NOT_READY ((NTSTATUS)0xC00000A3u)
#define STATUS_NOT_SUPPORTED ((NTSTATUS)0xC00000BBu)
#define STATUS_IMAGE_ALREADY_LOADED ((NTSTATUS)0xC000010Eu)
#define STATUS_DLL_NOT_FOUND ((NTSTATUS)0xC0000135u)
#define STATUS_INVALID_DEVICE_STATE ((NTSTATUS)0xC0000184u)
#define STATUS_IO_DEVICE_ERROR ((NTSTATUS)0xC0000185u)
#define STATUS_DEVICE_PROTOCOL_ERROR ((NTSTATUS)0xC0000186u)
#define STATUS_TOO_LATE ((NTSTATUS)0xC0000189u)
#define STATUS_INVALID_BUFFER_SIZE ((NTSTATUS)0xC0000206u)
#define STATUS_NOT_FOUND ((NTSTATUS)0xC0000225u)
#define STATUS_NO_MATCH ((NTSTATUS)0xC0000272u)
#define STATUS_REQUEST_CANCELED ((NTSTATUS)0xC0000703u)
#define STATUS_ALREADY_REGISTERED ((NTSTATUS)0xC0000718u)
#define STATUS_INVALID_SIGNATURE ((NTSTATUS)0xC000A000u)

/* ---- Counted strings ------------------------------------------------------ */

/* Length and MaximumLength count bytes; the text has no terminator. */
typedef struct UNICODE_STRING {
    uint16_t Length;
    uint16_t MaximumLength;
    WCHAR *Buffer;
} UNICODE_STRING;

ZQK_API LONG RtlCompareUnicodeString(const UNICODE_STRING *a, const UNICODE_STRING *b, BOOLEAN caseInsensitive);
ZQK_API void RtlCopyUnicodeString(UNICODE_STRING *destination, const UNICODE_STRING *source);
ZQK_API NTSTATUS RtlAppendUnicodeStringToString(UNICODE_STRING *destination, const UNICODE_STRING *source);

/* ---- Version and system queries ----------------------------------------- */

typedef struct RTL_OSVERSIONINFOW {
    uint32_t dwOSVersionInfoSize; /* 276 */
    uint32_t dwMajorVersion;
    uint32_t dwMinorVersion;
    uint32_t dwBuildNumber;
    uint32_t dwPlatformId;
    WCHAR szCSDVersion[128];
} RTL_OSVERSIONINFOW;

ZQK_API NTSTATUS RtlGetVersion(RTL_OSVERSIONINFOW *info);
/* Address of an exported system routine by name, or null. */
ZQK_API void *MmGetSystemRoutineAddress(const UNICODE_STRING *name);

/* The routine that "NtQuerySystemInformation" resolves to. */
typedef NTSTATUS (*PFN_NtQuerySystemInformation)(uint32_t informationClass, void *information,
                                                 uint32_t length, uint32_t *returnLength);
#define SystemPoolZeroingInformation 227u
typedef struct SYSTEM_POOL_ZEROING_INFORMATION {
    BOOLEAN PoolZeroingSupportPresent;
} SYSTEM_POOL_ZEROING_INFORMATION;

/* ---- Pool memory ------------------------------------------------------------ */

typedef uint32_t POOL_TYPE;
#define NonPagedPool 0u
#define PagedPool 1u
#define NonPagedPoolNx 512u
#define POOL_ZERO_ALLOCATION 0x400u /* added to a type: the pool clears the block */

/* Null when the pool refuses. Tags are four characters in memory order. */
ZQK_API void *ExAllocatePoolWithTag(POOL_TYPE type, size_t numberOfBytes, uint32_t tag);
ZQK_API void ExFreePoolWithTag(void *block, uint32_t tag);

/* ---- Synchronisation -------------------------------------------------------- */

typedef enum EVENT_TYPE { NotificationEvent = 0, SynchronizationEvent = 1 } EVENT_TYPE;

typedef struct KEVENT {
    int32_t Type;
    volatile int32_t SignalState;
} KEVENT;

/* Set up as the system's fast-mutex initialiser does: Count 1, no owner, no
 * contention, a synchronization event that is not signalled. */
typedef struct FAST_MUTEX {
    volatile LONG Count;
    void *volatile Owner;
    uint32_t Contention;
    KEVENT Event;
    uint32_t OldIrql;
} FAST_MUTEX;

ZQK_API void KeInitializeEvent(KEVENT *event, EVENT_TYPE type, BOOLEAN state);
ZQK_API void ExAcquireFastMutex(FAST_MUTEX *mutex);
ZQK_API void ExReleaseFastMutex(FAST_MUTEX *mutex);

/* Full barriers; each returns as its name says. */
ZQK_API LONG InterlockedIncrement(volatile LONG *target);          /* the new value */
ZQK_API LONG InterlockedDecrement(volatile LONG *target);          /* the new value */
ZQK_API LONG InterlockedExchangeAdd(volatile LONG *target, LONG v); /* the old value */
ZQK_API LONG InterlockedCompareExchange(volatile LONG *target, LONG exchange, LONG comparand); /* the old value */
ZQK_API void *InterlockedExchangePointer(void *volatile *target, void *value);                 /* the old value */

/* ---- Driver, device, file and request objects ----------------------------------- */

#define IRP_MJ_CREATE 0x00
#define IRP_MJ_CLOSE 0x02
#define IRP_MJ_DEVICE_CONTROL 0x0E
#define IRP_MJ_INTERNAL_DEVICE_CONTROL 0x0F
#define IRP_MJ_CLEANUP 0x12
#define IRP_MJ_PNP 0x1B
#define IRP_MJ_MAXIMUM_FUNCTION 0x1B

#define KernelMode ((KPROCESSOR_MODE)0)
#define UserMode ((KPROCESSOR_MODE)1)

#define IO_NO_INCREMENT ((CCHAR)0)

#define FILE_DEVICE_UNKNOWN 0x22u
#define FILE_DEVICE_SECURE_OPEN 0x100u
#define DO_DEVICE_INITIALIZING 0x80u

#define METHOD_NEITHER 3u
#define FILE_ANY_ACCESS 0u
#define CTL_CODE(type, function, method, access) (((type) << 16) | ((access) << 14) | ((function) << 2) | (method))

struct DRIVER_OBJECT;
struct DEVICE_OBJECT;
struct IRP;

typedef NTSTATUS (*PDRIVER_DISPATCH)(struct DEVICE_OBJECT *device, struct IRP *irp);
typedef void (*PDRIVER_UNLOAD)(struct DRIVER_OBJECT *driver);
typedef NTSTATUS (*PDRIVER_ADD_DEVICE)(struct DRIVER_OBJECT *driver, struct DEVICE_OBJECT *physicalDevice);
typedef NTSTATUS (*PDRIVER_INITIALIZE)(struct DRIVER_OBJECT *driver, UNICODE_STRING *registryPath);

typedef struct DRIVER_EXTENSION {
    struct DRIVER_OBJECT *DriverObject;
    PDRIVER_ADD_DEVICE AddDevice;
} DRIVER_EXTENSION;

typedef struct DRIVER_OBJECT {
    struct DEVICE_OBJECT *DeviceObject; /* the driver's devices, newest first */
    DRIVER_EXTENSION *DriverExtension;
    PDRIVER_UNLOAD volatile DriverUnload;
    PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
} DRIVER_OBJECT;

typedef struct DEVICE_OBJECT {
    struct DRIVER_OBJECT *DriverObject;
    struct DEVICE_OBJECT *NextDevice;
    uint32_t Flags;
    uint32_t Characteristics;
    uint32_t DeviceType;
    void *DeviceExtension;
} DEVICE_OBJECT;

typedef struct FILE_OBJECT {
    DEVICE_OBJECT *DeviceObject;
    void *FsContext;
    void *FsContext2;
} FILE_OBJECT;

typedef struct IO_STATUS_BLOCK {
    NTSTATUS Status;
    uintptr_t Information;
} IO_STATUS_BLOCK;

typedef struct IO_STACK_LOCATION {
    uint8_t MajorFunction;
    uint8_t MinorFunction;
    union {
        struct {
            uint32_t OutputBufferLength;
            uint32_t InputBufferLength;
            uint32_t IoControlCode;
            void *Type3InputBuffer;
        } DeviceIoControl;
    } Parameters;
    DEVICE_OBJECT *DeviceObject;
    FILE_OBJECT *FileObject;
} IO_STACK_LOCATION;

typedef struct IRP {
    IO_STATUS_BLOCK IoStatus;
    KPROCESSOR_MODE RequestorMode;
    void *UserBuffer;
    IO_STACK_LOCATION *CurrentStackLocation;
} IRP;

static inline IO_STACK_LOCATION *IoGetCurrentIrpStackLocation(IRP *irp) { return irp->CurrentStackLocation; }

/* The name is copied by the system. */
ZQK_API NTSTATUS IoCreateDevice(DRIVER_OBJECT *driver, uint32_t deviceExtensionSize, UNICODE_STRING *deviceName,
                                uint32_t deviceType, uint32_t deviceCharacteristics, BOOLEAN exclusive,
                                DEVICE_OBJECT **deviceObject);
ZQK_API void IoDeleteDevice(DEVICE_OBJECT *device);
ZQK_API void IofCompleteRequest(IRP *irp, CCHAR priorityBoost);

#ifdef __cplusplus
}
#endif

#endif /* ZQ_KERNEL_H */
