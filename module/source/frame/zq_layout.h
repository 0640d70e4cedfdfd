// The layout ledger: every fixed size and offset that crosses the table or
// lives in a caller buffer, per word size. Each record asserts itself against
// these values beside its definition; tests print and compare them.
#pragma once

#include <cstdint>

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
#define ZQ_WORD64 1
#else
#define ZQ_WORD64 0
#endif

namespace zq {
namespace layout {

#if ZQ_WORD64
constexpr uint32_t kExportTableSize = 504;
constexpr uint32_t kModuleInfoSize = 22;
constexpr uint32_t kRsaKeyComponentsSize = 100;
// Context heads.
constexpr uint32_t kRngHeadSize = 48;
constexpr uint32_t kDigestHeadSize = 40;
constexpr uint32_t kMacHeadSize = 48;
constexpr uint32_t kCipherHeadSize = 32;
constexpr uint32_t kAsymHeadSize = 40;
// Objects.
constexpr uint32_t kMdCtxSize = 48;
constexpr uint32_t kHmacCtxSize = 288;
constexpr uint32_t kDrbgSize = 1168;
constexpr uint32_t kEcbCbcObjectSize = 512;
constexpr uint32_t kCfbObjectSize = 272;
constexpr uint32_t kXtsObjectSize = 760;
constexpr uint32_t kEcKeySize = 16;
// Asymmetric key context: head (foot pointer last), key region, foot tag.
constexpr uint32_t kAsymFootPointerOffset = 32;
constexpr uint32_t kAsymKeyRegionOffset = 40;
constexpr uint32_t kAsymKeyRegionSize = 160;
constexpr uint32_t kAsymFootTagOffset = 200;
constexpr uint32_t kAsymContextSize = 204;
#else
constexpr uint32_t kExportTableSize = 256;
constexpr uint32_t kModuleInfoSize = 18;
constexpr uint32_t kRsaKeyComponentsSize = 68;
constexpr uint32_t kRngHeadSize = 36;
constexpr uint32_t kDigestHeadSize = 32;
constexpr uint32_t kMacHeadSize = 40;
constexpr uint32_t kCipherHeadSize = 20;
constexpr uint32_t kAsymHeadSize = 32;
constexpr uint32_t kMdCtxSize = 24;
constexpr uint32_t kHmacCtxSize = 208;
constexpr uint32_t kDrbgSize = 1052;
constexpr uint32_t kEcbCbcObjectSize = 500;
constexpr uint32_t kCfbObjectSize = 256;
constexpr uint32_t kXtsObjectSize = 744;
constexpr uint32_t kEcKeySize = 12;
constexpr uint32_t kAsymFootPointerOffset = 28;
constexpr uint32_t kAsymKeyRegionOffset = 32;
constexpr uint32_t kAsymKeyRegionSize = 88;
constexpr uint32_t kAsymFootTagOffset = 120;
constexpr uint32_t kAsymContextSize = 124;
#endif

constexpr uint32_t kEcParamsSize = 8;
constexpr uint32_t kFootTagSize = 4;
constexpr uint32_t kStateBlobFrameSize = 44;  // 8 head magic + 28 header words + 8 foot magic

// Byte offset of slot k in the export table.
constexpr uint32_t SlotOffset(uint32_t k) { return ZQ_WORD64 ? 8 * k : 4 * (k + 1); }

}  // namespace layout
}  // namespace zq
