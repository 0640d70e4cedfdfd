// The AES mode bases of the cipher object model: key schedules per mode, the
// CFB transform slot, key set-up and recovery. Each base works on OpenSSL's
// AES-NI routines (through the mode kernels) or its portable routines, as the
// one AES-NI switch of zq_aes_block.h says at every call.
#pragma once

#include <cstdint>

#include <openssl/aes.h>

#include "zq_cipher.h"

namespace zq {
namespace symmetric {
namespace aes {

// Builds the encryption schedule, and the decryption schedule when `dec` is
// not null, for a 16, 24 or 32-byte key. ZQ_E_INVALID_ARG for a null key or
// another length, ZQ_E_UNEXPECTED when OpenSSL refuses.
ZQ_RESULT ZQ_aes_set_key(const uint8_t* key, uint32_t length, AES_KEY* enc, AES_KEY* dec);

// Writes the key an encryption schedule was made from (exactly out.size
// bytes, which must be the key length). ZQ_E_UNEXPECTED for a round count
// that no AES key has, ZQ_E_INVALID_ARG for a null or wrongly sized out.
ZQ_RESULT RecoverKey(const AES_KEY& enc, MutableSpan out);

// ECB and CBC hold an encryption and a decryption schedule of one key; the
// key handling is theirs in common (zq_aes_key.cpp), the data path each its own.
class KeyPairCipherBase : public CipherBase {
public:
    ZQ_RESULT SetKeyImpl(ConstSpan key) override;
    ZQ_RESULT GetKeyImpl(MutableSpan out) const override;
    void ClearKeyImpl() override;
    // Only called for the same concrete class (CipherBase::IsEqual checks).
    bool IsEqualImpl(const ICipher& other) const override;

protected:
    KeyPairCipherBase() : enc_{}, dec_{} {}
    AES_KEY enc_;
    AES_KEY dec_;
};

class EcbCipherBase : public KeyPairCipherBase {
public:
    void ProcessImpl(operation::Type op, ConstSpan in, ConstSpan iv, MutableSpan out) const override;
};

class CbcCipherBase : public KeyPairCipherBase {
public:
    void ProcessImpl(operation::Type op, ConstSpan in, ConstSpan iv, MutableSpan out) const override;
};

// The signature of ICipher slot 8: runs a CFB variant over `length` bytes
// with the forward cipher; `iv` is the call's own 16-byte block.
typedef void (*CfbTransformFn)(const unsigned char* in, unsigned char* out, unsigned int length,
                               const AES_KEY& key, unsigned char* iv, int& num, operation::Type op);

void Cfb128Transform(const unsigned char* in, unsigned char* out, unsigned int length, const AES_KEY& key,
                     unsigned char* iv, int& num, operation::Type op);
void Cfb8Transform(const unsigned char* in, unsigned char* out, unsigned int length, const AES_KEY& key,
                   unsigned char* iv, int& num, operation::Type op);

class CfbCipherBase : public CipherBase {
public:
    ZQ_RESULT SetKeyImpl(ConstSpan key) override;
    ZQ_RESULT GetKeyImpl(MutableSpan out) const override;
    void ClearKeyImpl() override;
    void ProcessImpl(operation::Type op, ConstSpan in, ConstSpan iv, MutableSpan out) const override;
    bool IsEqualImpl(const ICipher& other) const override;
    virtual void CfbTransform(const unsigned char* in, unsigned char* out, unsigned int length, const AES_KEY& key,
                              unsigned char* iv, int& num, operation::Type op) const = 0;

protected:
    CfbCipherBase() : enc_{} {}
    AES_KEY enc_;
};

template <CfbTransformFn Transform>
class CfbCipherBaseImpl : public CfbCipherBase {
public:
    void CfbTransform(const unsigned char* in, unsigned char* out, unsigned int length, const AES_KEY& key,
                      unsigned char* iv, int& num, operation::Type op) const override {
        Transform(in, out, length, key, iv, num, op);
    }
};

class XtsCipherBase : public CipherBase {
public:
    ZQ_RESULT SetKeyImpl(ConstSpan key) override;
    ZQ_RESULT GetKeyImpl(MutableSpan out) const override;
    void ClearKeyImpl() override;
    void ProcessImpl(operation::Type op, ConstSpan in, ConstSpan iv, MutableSpan out) const override;
    bool IsEqualImpl(const ICipher& other) const override;

protected:
    XtsCipherBase() : enc1_{}, dec1_{}, enc2_{} {}
    AES_KEY enc1_;
    AES_KEY dec1_;
    AES_KEY enc2_;
};

}  // namespace aes
}  // namespace symmetric
}  // namespace zq
