// The two EC objects in caller memory. They carry no tags: a parameters
// object is algorithm and curve id (8 bytes); a key object adds the pointer
// to the library's key on the heap (16 bytes in a 64-bit build, 12 in a
// 32-bit one). Callers may place them at any address, so every field is
// read and written by copying bytes, never through a typed pointer.
#pragma once

#include <openssl/ec.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zq_ec_curves.h"
#include "zq_layout.h"
#include "zq_result.h"

namespace zq {
namespace ec {

// The layouts as records, for their sizes and offsets only.
struct EcParamsRecord {
    uint32_t algorithm;
    uint32_t curveId;
};

struct EcKeyRecord {
    uint32_t algorithm;
    uint32_t curveId;
    EC_KEY* key;
};

static_assert(sizeof(EcParamsRecord) == layout::kEcParamsSize, "EcParams size");
static_assert(sizeof(EcKeyRecord) == layout::kEcKeySize, "EcKey size");
static_assert(offsetof(EcKeyRecord, curveId) == 4, "EcKey curveId offset");
static_assert(offsetof(EcKeyRecord, key) == 8, "EcKey key pointer offset");

constexpr uint32_t kParamsSize = layout::kEcParamsSize;
constexpr uint32_t kKeySize = layout::kEcKeySize;

inline uint32_t LoadU32(const void* base, size_t offset) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof v);
    return v;
}

inline void StoreU32(void* base, size_t offset, uint32_t v) {
    std::memcpy(static_cast<uint8_t*>(base) + offset, &v, sizeof v);
}

inline EC_KEY* LoadKeyPointer(const void* object) {
    EC_KEY* k;
    std::memcpy(&k, static_cast<const uint8_t*>(object) + offsetof(EcKeyRecord, key), sizeof k);
    return k;
}

inline void StoreKeyPointer(void* object, EC_KEY* k) {
    std::memcpy(static_cast<uint8_t*>(object) + offsetof(EcKeyRecord, key), &k, sizeof k);
}

// The check shared by the parameters and the key objects: not null,
// algorithm 1, a curve of the table. ZQ_E_INVALID_ARG otherwise.
ZQ_RESULT ValidateObject(const void* object, const CurveInfo** curve);

}  // namespace ec
}  // namespace zq
