// Non-owning byte ranges: how byte inputs and outputs travel inside the core
// (a pointer and a u32 length, as they cross the table).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zq {

struct ConstSpan {
    const uint8_t* data;
    uint32_t size;
    ConstSpan() : data(nullptr), size(0) {}
    ConstSpan(const void* p, uint32_t n) : data(static_cast<const uint8_t*>(p)), size(n) {}
};

struct MutableSpan {
    uint8_t* data;
    uint32_t size;
    MutableSpan() : data(nullptr), size(0) {}
    MutableSpan(void* p, uint32_t n) : data(static_cast<uint8_t*>(p)), size(n) {}
};

}  // namespace zq
