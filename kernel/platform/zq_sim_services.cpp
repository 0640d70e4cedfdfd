// The simulated system services other than pool and I/O: the version and
// routine-lookup queries with the system-information routine behind the
// lookup, counted strings, events and fast mutexes, interlocked operations.
// The host's settings decide what the queries report.
#include <pthread.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "zq_sim_state.h"
#include "zqkernel_host.h"

namespace {

// Five 32-bit fields and 128 UTF-16 units make 20 + 256 = 276 bytes; the extended form adds 8.
// RtlGetVersion accepts either size.
constexpr uint32_t kVersionInfoSize = 276;
constexpr uint32_t kVersionInfoExSize = 284;
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004u);

// One wait queue for every event: waiters re-check their own event.
std::mutex g_eventMutex;
std::condition_variable g_eventSignal;

// Reached through the pointer MmGetSystemRoutineAddress returns. The failure setting is tested on
// each call, so it also affects callers that looked the routine up earlier. The length is checked
// before the pointer, so a null buffer of length 0 yields the length mismatch. returnLength is
// written only on success.
NTSTATUS QuerySystemInformation(uint32_t informationClass, void* information, uint32_t length,
                                uint32_t* returnLength) {
    if (zqsim::Settings().systemQuery == ZQK_SYSQUERY_FAILS) return STATUS_UNSUCCESSFUL;
    if (informationClass != SystemPoolZeroingInformation) return STATUS_INVALID_INFO_CLASS;
    if (length < sizeof(SYSTEM_POOL_ZEROING_INFORMATION)) return kInfoLengthMismatch;
    if (information == nullptr) return STATUS_INVALID_PARAMETER;
    // Reads the same setting as ExAllocatePoolWithTag, so the reported support and the pool's
    // behaviour agree.
    SYSTEM_POOL_ZEROING_INFORMATION answer{static_cast<BOOLEAN>(zqsim::Settings().poolZeroing ? 1 : 0)};
    std::memcpy(information, &answer, sizeof answer);
    if (returnLength != nullptr) *returnLength = sizeof answer;
    return STATUS_SUCCESS;
}

// Folds only a to z; any other letter, accented ones included, compares by its exact value.
WCHAR Upcase(WCHAR c) { return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - (u'a' - u'A')) : c; }

void SetEvent(KEVENT* event) {
    {
        std::lock_guard<std::mutex> lock(g_eventMutex);
        // Set under the mutex, so the change cannot slip in between a waiter's check of the state
        // and its going to sleep, which would lose the wake-up.
        event->SignalState = 1;
    }
    // All waiters must be woken because the queue is shared: waking just one might pick a waiter
    // of another event, which would go back to sleep and leave the right one waiting.
    g_eventSignal.notify_all();
}

// A synchronization event releases one waiter and resets itself.
void WaitForEvent(KEVENT* event) {
    std::unique_lock<std::mutex> lock(g_eventMutex);
    g_eventSignal.wait(lock, [event] { return event->SignalState != 0; });
    // The reset happens before the lock is dropped, so other waiters woken by the same signal find
    // 0 and sleep again. Other event types stay signalled.
    if (event->Type == SynchronizationEvent) event->SignalState = 0;
}

}  // namespace

namespace zqsim {

SystemSettings& Settings() {
    // Created on first use and shared by every caller through the reference. No lock guards it.
    static SystemSettings s;
    return s;
}

std::u16string Utf16(const char* utf8) {
    std::u16string out;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    while (p != nullptr && *p != 0) {
        uint32_t cp = *p++;
        int more = 0;
        // Lead bytes are tested from the longest form down, and the mask strips the length bits.
        // For E2 82 AC, 0xE2 leaves 2 with two bytes to follow; adding 0x82 gives 0x82, and adding
        // 0xAC gives 0x20AC.
        if (cp >= 0xF0) {
            cp &= 0x07;
            more = 3;
        } else if (cp >= 0xE0) {
            cp &= 0x0F;
            more = 2;
        } else if (cp >= 0xC0) {
            cp &= 0x1F;
            more = 1;
        }
        // Stops at the first byte that is not a continuation. The terminating zero is not one, so
        // a sequence cut short at the end never reads past the text.
        for (; more > 0 && (*p & 0xC0) == 0x80; --more) cp = (cp << 6) | (*p++ & 0x3Fu);
        if (cp >= 0x10000) {
            // Splits into a surrogate pair. 0x1F600 becomes 0xF600 here; its upper bits 0x3D give
            // 0xD83D and its low ten bits 0x200 give 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf8(const WCHAR* text, size_t units) {
    std::string out;
    for (size_t i = 0; i < units; ++i) {
        uint32_t cp = text[i];
        // Joins a surrogate pair only when the second half lies within the given units, and the
        // ++i consumes it: 0xD83D 0xDE00 gives back 0x1F600. An unpaired half falls through and is
        // written as three bytes.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00u);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            // For 0x1F600 the four bytes are F0 9F 98 80.
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace zqsim

// ---- Version and routine lookup ----------------------------------------------

extern "C" ZQK_API NTSTATUS RtlGetVersion(RTL_OSVERSIONINFOW* info) {
    if (info == nullptr) return STATUS_INVALID_PARAMETER;
    // The caller must set the size field before the call; it is checked even when the query is set
    // to fail.
    if (info->dwOSVersionInfoSize != kVersionInfoSize && info->dwOSVersionInfoSize != kVersionInfoExSize)
        return STATUS_INVALID_PARAMETER;
    const zqsim::SystemSettings& s = zqsim::Settings();
    if (s.versionQueryFails) return STATUS_UNSUCCESSFUL;
    info->dwMajorVersion = s.major;
    info->dwMinorVersion = s.minor;
    info->dwBuildNumber = s.build;
    info->dwPlatformId = 2;
    // The last field written. In the extended form, the bytes after it keep what the caller had
    // there.
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    return STATUS_SUCCESS;
}

extern "C" ZQK_API void* MmGetSystemRoutineAddress(const UNICODE_STRING* name) {
    static const char16_t kName[] = u"NtQuerySystemInformation";
    if (name == nullptr || name->Buffer == nullptr) return nullptr;
    if (zqsim::Settings().systemQuery == ZQK_SYSQUERY_MISSING) return nullptr;
    // Length counts bytes without a terminator, so the 24 characters must give 48. Checking it
    // first also keeps the comparison below inside kName. The match is exact and case-sensitive.
    if (name->Length != sizeof kName - sizeof(char16_t)) return nullptr;
    if (std::memcmp(name->Buffer, kName, name->Length) != 0) return nullptr;
    return reinterpret_cast<void*>(&QuerySystemInformation);
}

// ---- Counted strings ------------------------------------------------------------

extern "C" ZQK_API LONG RtlCompareUnicodeString(const UNICODE_STRING* a, const UNICODE_STRING* b,
                                                BOOLEAN caseInsensitive) {
    // Lengths are in bytes; an odd trailing byte is dropped by the division. Neither string
    // pointer may be null.
    const size_t na = a->Length / sizeof(WCHAR), nb = b->Length / sizeof(WCHAR);
    const size_t n = na < nb ? na : nb;
    for (size_t i = 0; i < n; ++i) {
        WCHAR x = a->Buffer[i], y = b->Buffer[i];
        if (caseInsensitive) {
            x = Upcase(x);
            y = Upcase(y);
        }
        // The sign gives the order by unit value: "a" against "B" is 0x61 - 0x42 = 31, but -1 when
        // case is ignored. If one string is a prefix of the other, the length difference decides
        // below.
        if (x != y) return static_cast<LONG>(x) - static_cast<LONG>(y);
    }
    return static_cast<LONG>(na) - static_cast<LONG>(nb);
}

extern "C" ZQK_API void RtlCopyUnicodeString(UNICODE_STRING* destination, const UNICODE_STRING* source) {
    if (source == nullptr || source->Buffer == nullptr) {
        destination->Length = 0;
        return;
    }
    // A longer source is cut without any report: 10 bytes into a maximum of 6 copies 6, three
    // units. No terminator is added.
    const uint16_t n = source->Length < destination->MaximumLength ? source->Length : destination->MaximumLength;
    std::memmove(destination->Buffer, source->Buffer, n);
    destination->Length = n;
}

extern "C" ZQK_API NTSTATUS RtlAppendUnicodeStringToString(UNICODE_STRING* destination,
                                                         const UNICODE_STRING* source) {
    // Returns before the source buffer is touched, so an empty source may have a null one.
    if (source->Length == 0) return STATUS_SUCCESS;
    // Summed in 32 bits because 16 would wrap: 0xFFF0 + 0x20 is 0x10010, which would shrink to
    // 0x10 and pass the check. When the result does not fit, the destination is left unchanged.
    const uint32_t total = uint32_t{destination->Length} + source->Length;
    if (total > destination->MaximumLength) return STATUS_BUFFER_TOO_SMALL;
    std::memmove(reinterpret_cast<uint8_t*>(destination->Buffer) + destination->Length, source->Buffer,
                 source->Length);
    destination->Length = static_cast<uint16_t>(total);
    return STATUS_SUCCESS;
}

// ---- Events and fast mutexes -------------------------------------------------------

extern "C" ZQK_API void KeInitializeEvent(KEVENT* event, EVENT_TYPE type, BOOLEAN state) {
    event->Type = type;
    event->SignalState = state != 0 ? 1 : 0;
}

// Count 1 is free; whoever takes it below 1 while it is held waits on the
// event, which the releasing owner signals when someone is waiting.
extern "C" ZQK_API void ExAcquireFastMutex(FAST_MUTEX* mutex) {
    // The first taker brings Count from 1 to 0 and goes on; a second brings it to -1 and waits.
    // The first one's release makes it 0 and signals, handing over ownership, since a newcomer
    // arriving meanwhile gets -1 and waits as well. Taking the mutex twice on one thread waits for
    // that thread's own release.
    if (__atomic_sub_fetch(&mutex->Count, 1, __ATOMIC_SEQ_CST) != 0) {
        __atomic_add_fetch(&mutex->Contention, 1u, __ATOMIC_RELAXED);
        WaitForEvent(&mutex->Event);
    }
    mutex->Owner = reinterpret_cast<void*>(pthread_self());
}

extern "C" ZQK_API void ExReleaseFastMutex(FAST_MUTEX* mutex) {
    // Cleared before Count goes up, because from then on another thread may own the mutex and have
    // stored its own Owner.
    mutex->Owner = nullptr;
    if (__atomic_add_fetch(&mutex->Count, 1, __ATOMIC_SEQ_CST) != 1) SetEvent(&mutex->Event);
}

// ---- Interlocked operations --------------------------------------------------------

extern "C" ZQK_API LONG InterlockedIncrement(volatile LONG* target) {
    // Returns the new value, so a counter that starts at 0 yields 1 to exactly the first caller.
    return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}

extern "C" ZQK_API LONG InterlockedDecrement(volatile LONG* target) {
    return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}

extern "C" ZQK_API LONG InterlockedExchangeAdd(volatile LONG* target, LONG v) {
    // Returns the value before the addition, unlike the increment and decrement above.
    return __atomic_fetch_add(target, v, __ATOMIC_SEQ_CST);
}

extern "C" ZQK_API LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
    // On a mismatch the builtin stores the value found into comparand; on a match comparand
    // already equals it. Either way the old value is returned. With 5 in the target, comparand 5
    // and exchange 9 store 9 and return 5; comparand 4 changes nothing and also returns 5.
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

extern "C" ZQK_API void* InterlockedExchangePointer(void* volatile* target, void* value) {
    // Reads the old pointer and stores the new one in a single step, so no other thread's store
    // can be lost in between.
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

// ---- Host settings -------------------------------------------------------------------

extern "C" ZQK_HOST_API void zqk_set_version(uint32_t major, uint32_t minor, uint32_t build) {
    zqsim::SystemSettings& s = zqsim::Settings();
    s.major = major;
    s.minor = minor;
    s.build = build;
}

extern "C" ZQK_HOST_API void zqk_set_version_query_fails(int fails) { zqsim::Settings().versionQueryFails = fails != 0; }
// The mode is stored unchecked; any value other than the missing and failing modes behaves as
// present.
extern "C" ZQK_HOST_API void zqk_set_system_query(int mode) { zqsim::Settings().systemQuery = mode; }
extern "C" ZQK_HOST_API void zqk_set_pool_zeroing(int supported) { zqsim::Settings().poolZeroing = supported != 0; }

extern "C" ZQK_HOST_API void zqk_reset(void) {
    // Assigns into the existing object, so references obtained from Settings() stay valid and see
    // the defaults.
    zqsim::Settings() = zqsim::SystemSettings{};
    zqsim::ResetPool();
}
