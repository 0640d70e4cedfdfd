/*
 * zqkernel_host.h - the host side of the simulated kernel platform.
 *
 * Tests and tools drive the simulation through these functions: they set
 * what the system reports (version, pool zeroing), make pool requests fail,
 * load a driver image and call its DriverEntry with a registry path, act as a
 * kernel client of its devices (create, device control, cleanup, close), ask
 * whether the driver may be unloaded and unload it, and read the pool's
 * bookkeeping (live blocks by tag and type, the request history, and the
 * faults it saw: a release with the wrong tag, a second release, a block
 * left behind when its driver was unloaded).
 *
 * Plain C with C linkage and fixed-width types only, so C, C++ and ctypes can
 * use it. Status results are NTSTATUS values (0 success, negative failure).
 * Not safe to reconfigure while requests run on other threads; the request
 * functions themselves may be called from many threads at once.
 */
#ifndef ZQKERNEL_HOST_H
#define ZQKERNEL_HOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ZQK_HOST_API __attribute__((visibility("default")))
#else
#define ZQK_HOST_API
#endif

typedef struct ZqkDriver ZqkDriver; /* a loaded driver image */
typedef struct ZqkFile ZqkFile;     /* a file object opened by the host */

/* A counted UTF-16 string as DriverEntry receives it; lengths in bytes. */
typedef struct ZqkCountedString {
    uint16_t length;
    uint16_t maximumLength;
    const uint16_t *buffer;
} ZqkCountedString;

/* ---- What the system reports ------------------------------------------------ */

/* Back to the defaults: version 10.0 build 19045, the version query and the
 * system-information routine present, pool zeroing reported, no failure
 * armed, history and fault counters cleared. Live blocks are kept. */
ZQK_HOST_API void zqk_reset(void);
ZQK_HOST_API void zqk_set_version(uint32_t major, uint32_t minor, uint32_t build);
ZQK_HOST_API void zqk_set_version_query_fails(int fails);
/* 0: "NtQuerySystemInformation" resolves and answers; 1: the lookup finds no
 * such routine; 2: the routine fails every request. */
#define ZQK_SYSQUERY_PRESENT 0
#define ZQK_SYSQUERY_MISSING 1
#define ZQK_SYSQUERY_FAILS 2
ZQK_HOST_API void zqk_set_system_query(int mode);
/* Whether class 227 reports pool zeroing support; the pool clears blocks
 * requested with the zero flag only while it does, and fills every other
 * block with 0xCD. */
ZQK_HOST_API void zqk_set_pool_zeroing(int supported);

/* ---- Pool ------------------------------------------------------------------------ */

/* The tag value of four characters in memory order, e.g. zqk_tag("ZQNP"). */
ZQK_HOST_API uint32_t zqk_tag(const char *fourCharacters);
/* Arm a failure: the nth pool request from now (1 = the next one) whose tag is
 * `tag` (0: any tag) is refused. nth 0 disarms. */
ZQK_HOST_API void zqk_pool_fail(uint32_t tag, uint32_t nth);
/* Number of live blocks with this tag (0: any) and type (ZQK_ANY_TYPE: any;
 * the type as requested, zero flag included). */
#define ZQK_ANY_TYPE 0xFFFFFFFFu
ZQK_HOST_API size_t zqk_pool_live(uint32_t tag, uint32_t type);

typedef struct ZqkPoolBlock {
    uint64_t address;
    uint32_t tag;
    uint32_t type; /* as requested */
    uint64_t size;
} ZqkPoolBlock;
/* Copies up to `max` of the live blocks with this tag and type (the same
 * selection as zqk_pool_live) and returns how many there are. */
ZQK_HOST_API size_t zqk_pool_blocks(uint32_t tag, uint32_t type, ZqkPoolBlock *out, size_t max);

typedef struct ZqkPoolRequest {
    uint32_t tag;
    uint32_t type;      /* as requested */
    uint64_t size;      /* bytes requested */
    int32_t granted;    /* 1 when a block was handed out */
    int32_t released;   /* 1 once released (by its own tag or not) */
    uint32_t releasedTag; /* the tag given at release */
    uint32_t zeroed;    /* 1 when the pool cleared the block itself */
} ZqkPoolRequest;
/* Copies up to `max` entries of the request history (oldest first) and
 * returns how many requests it holds. */
ZQK_HOST_API size_t zqk_pool_history(ZqkPoolRequest *out, size_t max);
ZQK_HOST_API void zqk_pool_clear_history(void);

typedef struct ZqkPoolFaults {
    uint64_t wrongTag;       /* released with a tag other than its own */
    uint64_t doubleRelease;  /* released when already released */
    uint64_t unknownRelease; /* an address the pool never handed out */
    uint64_t badType;        /* a request with a type the pool does not know */
    uint64_t leaked;         /* blocks still live when a driver was unloaded or discarded */
} ZqkPoolFaults;
ZQK_HOST_API void zqk_pool_faults(ZqkPoolFaults *out);

/* ---- Driver images ------------------------------------------------------------ */

/* Loads the image and calls DriverEntry with a fresh driver object and the
 * registry path (null: a null path). Returns DriverEntry's status; on
 * failure the image is discarded, as the system does, and *driver is null.
 * STATUS_DLL_NOT_FOUND when the image cannot be loaded, and
 * STATUS_IMAGE_ALREADY_LOADED when it is loaded already. */
ZQK_HOST_API int32_t zqk_load_driver(const char *imagePath, const ZqkCountedString *registryPath,
                                     ZqkDriver **driver);
/* The same with the path given as UTF-8 text. */
ZQK_HOST_API int32_t zqk_load_driver_utf8(const char *imagePath, const char *registryPath, ZqkDriver **driver);
/* Calls the loaded image's DriverEntry once more, with another driver object. */
ZQK_HOST_API int32_t zqk_driver_entry_again(ZqkDriver *driver, const char *registryPath);

typedef struct ZqkDriverInfo {
    uint32_t devices;            /* devices the driver has created and not deleted */
    uint32_t deviceType;         /* of its first device */
    uint32_t deviceCharacteristics;
    uint32_t deviceFlags;
    uint32_t deviceExtensionSize;
    uint32_t exclusive;
    int32_t dispatchUniform;     /* 1 when all 28 major-function entries hold one routine */
    int32_t addDeviceNull;       /* 1 when the extension's add-device entry is null */
    int32_t unloadSet;           /* 1 when the driver object has an unload routine */
    char deviceName[512];        /* UTF-8 name of the first device */
} ZqkDriverInfo;
ZQK_HOST_API int32_t zqk_driver_info(ZqkDriver *driver, ZqkDriverInfo *info);

/* 1 when the driver object carries an unload routine now. */
ZQK_HOST_API int zqk_unload_allowed(ZqkDriver *driver);
/* Unloads when allowed: calls the unload routine, reports devices it left and
 * blocks still live, discards the image. STATUS_UNSUCCESSFUL (and nothing
 * done) while the driver has no unload routine. */
ZQK_HOST_API int32_t zqk_unload(ZqkDriver *driver);

/* ---- Requests ------------------------------------------------------------------------ */

/* A create request with a new file object on the named device, kernel mode.
 * On success *file is the open file object. STATUS_OBJECT_NAME_NOT_FOUND
 * (0xC0000034) when no device has that name. */
ZQK_HOST_API int32_t zqk_open(const char *deviceName, ZqkFile **file);
/* Any request to the named device. file may be null: the stack location then
 * carries no file object. requestorMode 0 kernel, 1 user. The output buffer
 * is the request's user buffer. *information receives IoStatus.Information
 * (may be null). The status the dispatch routine returned; the platform
 * counts a request completed other than exactly once, or whose returned
 * status differs from its completion status, as a fault (zqk_request_faults). */
ZQK_HOST_API int32_t zqk_send(const char *deviceName, ZqkFile *file, uint32_t majorFunction, uint32_t requestorMode,
                              uint32_t ioControlCode, void *outputBuffer, uint32_t outputLength,
                              uint64_t *information);
/* Device control on an open file: internal (1) or external (0), the given
 * requestor mode, code and output buffer. */
ZQK_HOST_API int32_t zqk_device_control(ZqkFile *file, int internal, uint32_t requestorMode, uint32_t ioControlCode,
                                        void *outputBuffer, uint32_t outputLength);
/* Cleanup request on the file; the file stays allocated until zqk_close. */
ZQK_HOST_API int32_t zqk_cleanup(ZqkFile *file);
/* Close request on the file, then the file object is freed. */
ZQK_HOST_API int32_t zqk_close(ZqkFile *file);
ZQK_HOST_API uint64_t zqk_request_faults(void);

#ifdef __cplusplus
}
#endif

#endif /* ZQKERNEL_HOST_H */
