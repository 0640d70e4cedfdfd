// The cipher factory: (algorithm, mode, key bits) to the class's traits,
// object size and placement constructor.
#pragma once

#include <cstdint>

#include "zq_cipher_traits.h"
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

}  // namespace symmetric
}  // namespace zq
