// The cipher context frame: a head record, the cipher object directly
// behind it, and the foot tag. Shared by the context slots and the state
// blob slots, which create contexts too.
//
// Caller buffers carry no alignment promise. Where the object's place in the
// buffer suits its type (every buffer aligned as an allocator aligns it), the
// object lives there. Elsewhere the buffer holds only the object's image: each
// call builds an object of the same class in aligned memory of its own, gives
// it the image's state, and hands the state back (and wipes its copy) when it
// ends, so no object is ever used at an address its type does not allow.
#pragma once

#include <cstdint>

#include "zq_cipher.h"
#include "zq_cipher_lookup.h"
#include "zq_span.h"
#include "zqmod.h"

namespace zq {
namespace symmetric {

// A validated context's object for the length of one call.
class CipherAccess {
public:
    CipherAccess() : image_(nullptr), entry_(nullptr), cipher_(nullptr), total_(0), copied_(false) {}
    ~CipherAccess() { End(true); }
    CipherAccess(const CipherAccess&) = delete;
    CipherAccess& operator=(const CipherAccess&) = delete;

    // The frame checks of a cipher context, then its object: ZQ_E_INVALID_ARG
    // for anything but the layout the module writes.
    ZQ_RESULT Open(const void* ctx);
    ICipher* get() const { return cipher_; }
    ICipher* operator->() const { return cipher_; }
    uint32_t totalSize() const { return total_; }
    // Whether the object lives in the buffer (rather than in this access).
    bool InBuffer() const { return !copied_; }
    // Whether an argument range lies inside the context.
    bool Touches(const void* p, size_t length) const;
    // Ends the access: the state goes back into the image when `keep`,
    // otherwise (the context is about to be wiped) it is dropped.
    void End(bool keep);

private:
    uint8_t* image_;
    const CipherFactoryEntry* entry_;
    ICipher* cipher_;
    uint32_t total_;
    bool copied_;
    alignas(16) uint8_t local_[kCipherObjectMaxSize];
};

// CryptoCipherCreate after the module checks. `input` is the caller's range
// the key comes from (the key itself, or the whole blob of an import): it
// must not lie in the bytes the context will take.
ZQ_RESULT CreateCipherContext(uint32_t algorithm, uint32_t mode, uint32_t keyBits, const void* key,
                              uint32_t keyLength, ConstSpan input, void* buffer, uint32_t* size,
                              ZqCipherContext** out);

}  // namespace symmetric
}  // namespace zq
