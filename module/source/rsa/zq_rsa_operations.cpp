// The block loops and size rules of RSA encryption and decryption. A block
// refused for size is counted and the walk goes on with the buffers dropped,
// so the totals written back are always those of the whole input. Totals
// are kept in 64 bits: one that does not fit the u32 it is returned in
// gives ZQ_E_OVERFLOW.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "zq_rsa_operations.h"

#include <openssl/rsa.h>

#include <cstring>

#include "zq_ossl_rsa_ex.h"
#include "zq_ossl_rsa_lib.h"
#include "zq_ossl_services.h"
#include "zq_wipe.h"

namespace zq {
namespace rsa {

namespace {

struct PaddingRow {
    uint32_t id;
    int library;
    uint32_t overhead;
};

constexpr PaddingRow kPaddings[] = {
    {ZQ_RSA_PAD_NONE, ZQ_RSA_LIB_NONE, 0},
    {ZQ_RSA_PAD_PKCS1, ZQ_RSA_LIB_PKCS1, 11},
    {ZQ_RSA_PAD_OAEP, ZQ_RSA_LIB_OAEP, 42},
    {ZQ_RSA_PAD_X931, ZQ_RSA_LIB_X931, 5},
    {ZQ_RSA_PAD_PSS, ZQ_RSA_LIB_PSS, 0},
};

// k never exceeds 64 bytes for a loaded key (the 512-bit cap).
constexpr uint32_t kMaxBlock = kMaxModulusBits / 8;

const PaddingRow* FindPadding(uint32_t id) {
    for (const PaddingRow& row : kPaddings)
        if (row.id == id) return &row;
    return nullptr;
}

// The library's PKCS#1 v1.5 check must fail on a bad padding; where the
// library would answer with a substitute message instead, ask it not to.
int LibraryDecryptPadding(int padding) {
#ifdef RSA_PKCS1_NO_IMPLICIT_REJECT_PADDING
    if (padding == RSA_PKCS1_PADDING) return RSA_PKCS1_NO_IMPLICIT_REJECT_PADDING;
#endif
    return padding;
}

// The library's private operation on one block with the library padding
// `padding`; the message goes to `message` (room for k bytes). OAEP is
// checked by the library's own OAEP check on the raw block with the key's
// SHA-1, so that the check does not look the digest up on every use.
int PrivateDecrypt(const RsaKey& key, int padding, const uint8_t* in, uint32_t length, uint8_t* message,
                   uint32_t k) {
    // Its results would be those of a zero d (see KeyAttach).
    if (key.crtFailsCheck != 0) return -1;
    if (padding != ZQ_RSA_LIB_OAEP || key.oaepDigest == nullptr)
        return RSA_private_decrypt(static_cast<int>(length), in, message, key.rsa, LibraryDecryptPadding(padding));
    uint8_t em[kMaxBlock];
    const int n = RSA_private_decrypt(static_cast<int>(length), in, em, key.rsa, RSA_NO_PADDING);
    const int r = n != static_cast<int>(k) ? -1
                                           : RSA_padding_check_PKCS1_OAEP_mgf1(message, n, em, n, n, nullptr, 0,
                                                                               key.oaepDigest, key.oaepDigest);
    ZQ_wipe(em, sizeof em);
    return r;
}

uint32_t RandomPerBlock(uint32_t padding, uint32_t k, uint32_t blockLength) {
    if (padding == ZQ_RSA_PAD_PKCS1) return k - blockLength - 3;
    if (padding == ZQ_RSA_PAD_OAEP) return ZQ_RSA_OAEP_SEED_LENGTH;
    return 0;
}

}  // namespace

ZQ_RESULT Encrypt(const RsaKey& key, uint32_t padding, const uint8_t* in, uint32_t inLength, const uint8_t* random,
                  uint32_t* randomLength, uint8_t* out, uint32_t* outLength) {
    const uint32_t k = ModulusBytes(key);
    if (k == 0) return ZQ_E_INVALID_ARG;
    const PaddingRow* row = FindPadding(padding);
    if (row == nullptr) return ZQ_E_INVALID_ARG;
    if (row->overhead >= k) return ZQ_E_UNEXPECTED;
    if (!CanEncrypt(key)) return ZQ_E_UNEXPECTED;
    const uint32_t b = k - row->overhead;
    const uint64_t randomCapacity = *randomLength;
    const uint64_t outCapacity = *outLength;
    uint64_t usedRandom = 0;
    uint64_t written = 0;
    ZQ_RESULT result = ZQ_S_OK;
    for (uint32_t done = 0; done < inLength;) {
        const uint32_t blockLength = inLength - done < b ? inLength - done : b;
        const uint32_t needed = RandomPerBlock(padding, k, blockLength);
        const bool outShort = out == nullptr || outCapacity - (written < outCapacity ? written : outCapacity) < k;
        const bool randomShort =
            needed != 0 && (random == nullptr || randomCapacity < usedRandom || randomCapacity - usedRandom < needed);
        if (outShort || randomShort) {
            // From here on the blocks are only measured.
            result = ZQ_E_BUFFER_TOO_SMALL;
            out = nullptr;
            random = nullptr;
        } else {
            if (!ZqEx_RSA_public_encrypt(key.component[kModulus], key.component[kPublicExponent], key.montModulus,
                                         row->library, in + done, blockLength,
                                         needed != 0 ? random + usedRandom : nullptr, needed, out + written)) {
                ossl::DiscardErrors();
                return ZQ_E_CRYPTO_FAILED;
            }
        }
        usedRandom += needed;
        written += k;
        done += blockLength;
    }
    if (usedRandom > UINT32_MAX || written > UINT32_MAX) return ZQ_E_OVERFLOW;
    *randomLength = static_cast<uint32_t>(usedRandom);
    *outLength = static_cast<uint32_t>(written);
    return result;
}

ZQ_RESULT Decrypt(const RsaKey& key, uint32_t padding, const uint8_t* in, uint32_t inLength, uint8_t* out,
                  uint32_t* outLength) {
    const uint32_t k = ModulusBytes(key);
    if (k == 0) return ZQ_E_INVALID_ARG;
    const PaddingRow* row = FindPadding(padding);
    if (row == nullptr) return ZQ_E_INVALID_ARG;
    if (row->overhead >= k) return ZQ_E_UNEXPECTED;
    if (!CanDecrypt(key) || k > kMaxBlock) return ZQ_E_UNEXPECTED;
    const uint32_t maxMessage = k - row->overhead;
    const uint64_t capacity = *outLength;
    uint64_t written = 0;
    ZQ_RESULT result = ZQ_S_OK;
    uint8_t message[kMaxBlock];
    for (uint32_t done = 0; done < inLength;) {
        const uint32_t blockLength = inLength - done < k ? inLength - done : k;
        if (out == nullptr || capacity < written || capacity - written < maxMessage) {
            result = ZQ_E_BUFFER_TOO_SMALL;
            out = nullptr;
            written += maxMessage;
        } else {
            // The library writes up to k bytes; only the message reaches the caller.
            const int n = PrivateDecrypt(key, row->library, in + done, blockLength, message, k);
            if (n < 0 || static_cast<uint32_t>(n) > maxMessage) {
                ZQ_wipe(message, sizeof message);
                ossl::DiscardErrors();
                return ZQ_E_CRYPTO_FAILED;
            }
            std::memcpy(out + written, message, static_cast<size_t>(n));
            written += static_cast<uint32_t>(n);
        }
        done += blockLength;
    }
    ZQ_wipe(message, sizeof message);
    if (written > UINT32_MAX) return ZQ_E_OVERFLOW;
    *outLength = static_cast<uint32_t>(written);
    return result;
}

ZQ_RESULT MaxInput(uint32_t nominalBits, uint32_t padding, uint32_t* value) {
    const uint32_t bytes = nominalBits / 8;
    const PaddingRow* row = FindPadding(padding);
    if (row == nullptr) return ZQ_E_INVALID_ARG;
    if (row->overhead >= bytes) return ZQ_E_UNEXPECTED;
    *value = bytes - row->overhead;
    return ZQ_S_OK;
}

}  // namespace rsa
}  // namespace zq
