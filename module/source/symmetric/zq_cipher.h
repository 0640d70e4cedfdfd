// The AES cipher object model. An object lives in a caller's context buffer,
// holds only its key schedules and a key-present flag, and completes every
// call in itself: the IV or tweak is an argument, no chaining state is kept.
//
// ICipher is the public face; ICipherImpl is the per-mode work underneath.
// CipherBase implements the checks of the public operations once, the mode
// bases of zq_aes_ciphers.h implement the work, and CipherImpl binds a mode
// base to its constant traits. Virtual slot order is part of the design and
// must not be rearranged.
#pragma once

#include <cstdint>

#include "zq_cipher_traits.h"
#include "zq_result.h"
#include "zq_span.h"

namespace zq {
namespace symmetric {

class ICipher {
public:
    virtual ZQ_RESULT SetKey(ConstSpan key) = 0;
    virtual ZQ_RESULT GetKey(MutableSpan out, uint32_t& written) = 0;
    virtual ZQ_RESULT ClearKey() = 0;
    virtual ZQ_RESULT Process(operation::Type op, ConstSpan in, ConstSpan iv, MutableSpan out,
                              uint32_t& written) = 0;
    virtual const CipherTraits& GetTraits() const = 0;
    virtual bool IsEqual(const ICipher& other) const = 0;
    virtual const void* GetTypeId() const = 0;
    virtual ~ICipher() {}
    // Objects are never allocated; this keeps the deleting destructor from
    // pulling in the global operator delete.
    static void operator delete(void*) {}
};

class ICipherImpl {
public:
    virtual ~ICipherImpl() {}
    virtual ZQ_RESULT SetKeyImpl(ConstSpan key) = 0;
    virtual ZQ_RESULT GetKeyImpl(MutableSpan out) const = 0;
    virtual void ClearKeyImpl() = 0;
    // in.size bytes from in.data to out.data; every check was made by Process.
    virtual void ProcessImpl(operation::Type op, ConstSpan in, ConstSpan iv, MutableSpan out) const = 0;
    virtual bool IsEqualImpl(const ICipher& other) const = 0;
    static void operator delete(void*) {}
};

class CipherBase : public ICipher, public ICipherImpl {
public:
    ZQ_RESULT SetKey(ConstSpan key) override;
    ZQ_RESULT GetKey(MutableSpan out, uint32_t& written) override;
    ZQ_RESULT ClearKey() override;
    ZQ_RESULT Process(operation::Type op, ConstSpan in, ConstSpan iv, MutableSpan out, uint32_t& written) override;
    bool IsEqual(const ICipher& other) const override;

    bool HasKey() const { return keyPresent_; }
    static void operator delete(void*) {}

protected:
    CipherBase() : keyPresent_(false), pad_{} {}

private:
    bool keyPresent_;
    // Fills the word after the flag, so that derived members start behind the
    // whole base (no reuse of its tail padding): this fixes the object sizes.
    uint8_t pad_[sizeof(void*) - 1];
};
static_assert(sizeof(CipherBase) == 3 * sizeof(void*), "two table pointers and one word of flag");

// A concrete class: a mode base bound to its traits. The type id is the
// address of a static object of each instantiation.
template <class Base, const CipherTraits& Traits>
class CipherImpl final : public Base {
public:
    const CipherTraits& GetTraits() const override { return Traits; }
    const void* GetTypeId() const override { return &kTypeId; }

private:
    static constexpr char kTypeId = 0;
};

}  // namespace symmetric
}  // namespace zq
