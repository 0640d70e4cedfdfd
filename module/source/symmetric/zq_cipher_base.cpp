// The public cipher operations, checked once for every mode: key length and
// strength, output capacity, data and IV lengths against the class's traits,
// and the key-present flag, in a fixed order.
#include "zq_cipher.h"

#include "zq_context.h"
#include "zq_key_strength.h"

namespace zq {
namespace symmetric {

ZQ_RESULT CipherBase::SetKey(ConstSpan key) {
    const CipherTraits& t = GetTraits();
    if (key.data == nullptr || key.size != t.keySize) return ZQ_E_INVALID_ARG;
    const ZQ_RESULT strength = CheckKeyStrength(KeyPieces(t), key.size, key.data);
    if (Failed(strength)) return strength;
    keyPresent_ = false;
    const ZQ_RESULT r = SetKeyImpl(key);
    if (Failed(r)) {
        ClearKeyImpl();  // no half-made schedule stays behind
        return r;
    }
    keyPresent_ = true;
    return ZQ_S_OK;
}

ZQ_RESULT CipherBase::GetKey(MutableSpan out, uint32_t& written) {
    const uint32_t keySize = GetTraits().keySize;
    written = keySize;
    if (out.size < keySize) return ZQ_E_BUFFER_TOO_SMALL;
    if (out.data == nullptr) return ZQ_E_INVALID_ARG;
    if (!keyPresent_) return ZQ_E_INVALID_STATE;
    return GetKeyImpl(MutableSpan(out.data, keySize));
}

ZQ_RESULT CipherBase::ClearKey() {
    ClearKeyImpl();
    keyPresent_ = false;
    return ZQ_S_OK;
}

ZQ_RESULT CipherBase::Process(operation::Type op, ConstSpan in, ConstSpan iv, MutableSpan out, uint32_t& written) {
    const CipherTraits& t = GetTraits();
    if (op != operation::Encrypt && op != operation::Decrypt) return ZQ_E_INVALID_ARG;
    if (in.size < t.minDataSize) return ZQ_E_INVALID_ARG;
    if (t.maxDataSize != 0 && in.size > t.maxDataSize) return ZQ_E_INVALID_ARG;
    // Every granularity is a power of two; a division would cost more than
    // the rest of the checks together on short calls.
    const uint32_t g = t.dataGranularity;
    if ((g & (g - 1)) == 0 ? (in.size & (g - 1)) != 0 : in.size % g != 0) return ZQ_E_INVALID_ARG;
    if (out.size < in.size) {
        written = in.size;
        return ZQ_E_BUFFER_TOO_SMALL;
    }
    if (out.data == nullptr || in.data == nullptr) return ZQ_E_INVALID_ARG;
    // In place (the same address) works in every mode. Input and output that
    // overlap shifted do not: the mode routines read ahead and write in whole
    // runs of blocks, so they would read bytes they have already written.
    if (SameLengthRangesOverlapShifted(in.data, out.data, in.size)) return ZQ_E_INVALID_ARG;
    if (iv.size < t.minIvSize || iv.size > t.maxIvSize) return ZQ_E_INVALID_ARG;
    if (iv.size != 0 && iv.data == nullptr) return ZQ_E_INVALID_ARG;
    if (!keyPresent_) return ZQ_E_INVALID_STATE;
    ProcessImpl(op, in, iv, out);
    written = in.size;
    return ZQ_S_OK;
}

bool CipherBase::IsEqual(const ICipher& other) const {
    return GetTypeId() == other.GetTypeId() && IsEqualImpl(other);
}

}  // namespace symmetric
}  // namespace zq
