// The status translation as the kernel's status table documents it, written
// as a table of its own so tests compare the driver against an independent
// statement of the mapping: explicit pairs, the ten module-specific codes
// raised from warning to error severity, 1 to 500, and a rule by sign for
// everything else.
#pragma once

#include <cstdint>
#include <map>

#include "zqmod.h"

namespace kerneltest {

// Keeps the expected translation as plain data and answers lookups from it. ReferencePairs turns a
// literal list into a map keyed by result, and ReferenceNtStatus consults that map first, falling
// back to the sign bit of inputs it does not find. The map is built on the first call and shared
// by later ones, so there is nothing to set up beforehand.
struct ReferencePair {
    uint32_t result;
    uint32_t status;
    // Points at a string literal, so copying a pair into the map is harmless. Where no symbolic
    // name is given the text spells the number instead: "500" in decimal, "0xC1F00001" in hex.
    const char* statusName;
};

// Every explicitly listed input with its status.
inline const std::map<uint32_t, ReferencePair>& ReferencePairs() {
    // A function-local static is initialised once, even when threads make the first call together,
    // and the returned reference stays valid until program exit.
    static const std::map<uint32_t, ReferencePair> pairs = [] {
        // The mapping cannot be inverted: 0x80000046 and 0x8000005E both give 0xC000000D. Nor is
        // the module group a matter of setting one bit, since 0xA1F00001 becomes 0xC1F00001, which
        // sets bit 30 and clears bit 29.
        const ReferencePair list[] = {
            {0x00000000u, 0x00000000u, "STATUS_SUCCESS"},
            {0x00000001u, 0x000001F4u, "500"},
            {0x80000040u, 0xC0000027u, "STATUS_UNWIND"},
            {0x80000041u, 0xC000009Au, "STATUS_INSUFFICIENT_RESOURCES"},
            {0x80000042u, 0xC00000BBu, "STATUS_NOT_SUPPORTED"},
            {0x80000043u, 0xC0000002u, "STATUS_NOT_IMPLEMENTED"},
            {0x80000044u, 0xC0000023u, "STATUS_BUFFER_TOO_SMALL"},
            {0x80000045u, 0xC0000022u, "STATUS_ACCESS_DENIED"},
            {0x80000046u, 0xC000000Du, "STATUS_INVALID_PARAMETER"},
            {0x8000004Au, 0xC0000272u, "STATUS_NO_MATCH"},
            {0x8000004Bu, 0xC0000001u, "STATUS_UNSUCCESSFUL"},
            {0x8000004Cu, 0xC0000225u, "STATUS_NOT_FOUND"},
            {0x8000004Du, 0xC0000718u, "STATUS_ALREADY_REGISTERED"},
            {0x80000051u, 0xC0000703u, "STATUS_REQUEST_CANCELED"},
            {0x80000057u, 0xC0000010u, "STATUS_INVALID_DEVICE_REQUEST"},
            {0x80000059u, 0xC0000185u, "STATUS_IO_DEVICE_ERROR"},
            {0x8000005Au, 0xC000A000u, "STATUS_INVALID_SIGNATURE"},
            {0x8000005Bu, 0xC0000059u, "STATUS_REVISION_MISMATCH"},
            {0x8000005Cu, 0xC0000206u, "STATUS_INVALID_BUFFER_SIZE"},
            {0x8000005Du, 0xC0000024u, "STATUS_OBJECT_TYPE_MISMATCH"},
            {0x8000005Eu, 0xC000000Du, "STATUS_INVALID_PARAMETER"},
            {0x80000062u, 0xC000003Cu, "STATUS_DATA_OVERRUN"},
            {0x80000063u, 0xC00000A3u, "STATUS_DEVICE_NOT_READY"},
            {0x80000064u, 0xC0000031u, "STATUS_INVALID_QUOTA_LOWER"},
            {0x80000065u, 0xC000003Cu, "STATUS_DATA_OVERRUN"},
            {0x80000067u, 0xC0000021u, "STATUS_ALREADY_COMMITTED"},
            {0x8000006Au, 0xC0000184u, "STATUS_INVALID_DEVICE_STATE"},
            {0x8000006Bu, 0xC000000Au, "STATUS_BAD_INITIAL_PC"},
            {0x8000006Cu, 0xC000009Au, "STATUS_INSUFFICIENT_RESOURCES"},
            {0x80000071u, 0xC000A000u, "STATUS_INVALID_SIGNATURE"},
            {0x80000073u, 0xC0000186u, "STATUS_DEVICE_PROTOCOL_ERROR"},
            {0x80000221u, 0xC0000189u, "STATUS_TOO_LATE"},
            {0xA1F00001u, 0xC1F00001u, "0xC1F00001"},
            {0xA1F00002u, 0xC1F00002u, "0xC1F00002"},
            {0xA1F00003u, 0xC1F00003u, "0xC1F00003"},
            {0xA1F00004u, 0xC1F00004u, "0xC1F00004"},
            {0xA1F00005u, 0xC1F00005u, "0xC1F00005"},
            {0xA1F00006u, 0xC1F00006u, "0xC1F00006"},
            {0xA1F00007u, 0xC1F00007u, "0xC1F00007"},
            {0xA1F00008u, 0xC1F00008u, "0xC1F00008"},
            {0xA1F00009u, 0xC1F00009u, "0xC1F00009"},
            {0xA1F0000Au, 0xC1F0000Au, "0xC1F0000A"},
        };
        std::map<uint32_t, ReferencePair> m;
        // Assigning through the key means that a repeated result would silently replace the
        // earlier row.
        for (const ReferencePair& p : list) m[p.result] = p;
        return m;
    }();
    return pairs;
}

// The listed pairs must win over the sign rule: 1 gives 500, although by sign it would give 0.
// Unlisted 2 gives 0, and unlisted 0x80000050 gives 0xC0000001. The casts keep the bit pattern, so
// failures come back negative.
inline int32_t ReferenceNtStatus(uint32_t result) {
    const auto& pairs = ReferencePairs();
    auto it = pairs.find(result);
    if (it != pairs.end()) return static_cast<int32_t>(it->second.status);
    return (result & 0x80000000u) != 0 ? static_cast<int32_t>(0xC0000001u) : 0;
}

}  // namespace kerneltest
