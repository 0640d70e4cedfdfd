// Pool memory for the algorithm layer of the kernel build, and the two
// operating-system facts DriverEntry probes for it: whether the non-paged
// pool has an NX type (Windows 6.2 and later), and whether the pool clears
// blocks itself when asked to.
#pragma once

#include <cstdint>

#include "zq_kernel.h"

namespace zq {
namespace kernel {

// Tags as four characters in memory order, as pool tools display them.
constexpr uint32_t PoolTag(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}
constexpr uint32_t kTagPaged = PoolTag("ZQPP");
constexpr uint32_t kTagNonPaged = PoolTag("ZQNP");
constexpr uint32_t kTagDeviceName = PoolTag("QVKD");

// Set once by DriverEntry, before anything allocates.
void SetPoolProbes(bool nxPool, bool poolZeroing);
bool NxPool();
bool PoolZeroing();
// NonPagedPoolNx once the NX flag is set, else NonPagedPool.
POOL_TYPE DefaultNonPagedType();
// Gives back every block the allocator handed out and nobody released: for a
// DriverEntry that fails after the module's set-up allocated, and at unload.
void ReleaseEveryPoolBlock();

}  // namespace kernel
}  // namespace zq
