// The cipher factory: (algorithm, mode, key bits) to the class's traits,
// object size and placement constructor.
#pragma once

#include <cstdint>

#include "zq_cipher_traits.h"
#include "zq_layout.h"
#include "zq_result.h"

namespace zq {
namespace symmetric {

class ICipher;

struct CipherFactoryEntry {
    const CipherTraits* traits;
    uint32_t objectSize;
    // Builds the object in `memory` without a key. ZQ_E_INVALID_ARG for null
    // memory or a size other than objectSize; otherwise stores the object
    // through `out` (ending, by its destructor only, whatever *out held
    // before) and gives ZQ_S_OK.
    ZQ_RESULT (*construct)(void* memory, uint32_t size, ICipher** out);
};

// The entry for a known triple, nullptr for any other.
const CipherFactoryEntry* ZQ_cipher_lookup(uint32_t algorithm, uint32_t mode, uint32_t keyBits);

// The entry of the class whose object an image in a context buffer holds:
// its two virtual-table pointers (at the start of the object, however the
// image is aligned) must be exactly those a constructed object of one of the
// ten classes carries, and that class's object must be `objectSize` bytes.
// nullptr for anything else, so no slot follows a table the module did not
// write.
const CipherFactoryEntry* ZQ_cipher_identify(const void* image, uint32_t objectSize);

// Every class's objects need this alignment, and none is longer than this.
constexpr uint32_t kCipherObjectAlign = alignof(void*);
constexpr uint32_t kCipherObjectMaxSize = ZQ_WORD64 ? 760 : 744;
// The bytes of an object behind its two table pointers: the key-present flag
// (always 0 or 1) and the mode's key schedules.
constexpr uint32_t kCipherObjectStateOffset = 2 * sizeof(void*);

}  // namespace symmetric
}  // namespace zq
