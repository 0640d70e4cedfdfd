// The ten concrete AES cipher classes, and how the class of an object image
// in a context buffer is told from its virtual-table pointers. Inline: every
// call on a cipher context checks its object this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "zq_aes_block.h"
#include "zq_aes_ciphers.h"
#include "zq_cipher_traits.h"
#include "zq_layout.h"

namespace zq {
namespace symmetric {
namespace aes {

typedef CipherImpl<EcbCipherBase, Ecb128CipherTraits> Ecb128Cipher;
typedef CipherImpl<EcbCipherBase, Ecb256CipherTraits> Ecb256Cipher;
typedef CipherImpl<CbcCipherBase, Cbc128CipherTraits> Cbc128Cipher;
typedef CipherImpl<CbcCipherBase, Cbc256CipherTraits> Cbc256Cipher;
typedef CipherImpl<CfbCipherBaseImpl<Cfb128Transform>, Cfb128_128CipherTraits> Cfb128_128Cipher;
typedef CipherImpl<CfbCipherBaseImpl<Cfb128Transform>, Cfb128_256CipherTraits> Cfb128_256Cipher;
typedef CipherImpl<XtsCipherBase, Xts128CipherTraits> Xts128Cipher;
typedef CipherImpl<XtsCipherBase, Xts256CipherTraits> Xts256Cipher;
typedef CipherImpl<CfbCipherBaseImpl<Cfb8Transform>, Cfb8_128CipherTraits> Cfb8_128Cipher;
typedef CipherImpl<CfbCipherBaseImpl<Cfb8Transform>, Cfb8_256CipherTraits> Cfb8_256Cipher;

// Whether `tables` (an image's two table pointers) are those an object of
// class C carries. The object is built in storage of this frame only to read
// them: the compiler folds this to the two addresses and drops the rest.
template <class C>
inline __attribute__((always_inline)) bool CarriesTablesOf(const uintptr_t tables[2]) {
    static_assert(alignof(C) == alignof(void*), "object alignment");
    alignas(C) unsigned char storage[sizeof(C)];
    const C* probe = new (storage) C;
    uintptr_t expected[2];
    std::memcpy(expected, static_cast<const void*>(probe), sizeof expected);
    return tables[0] == expected[0] && tables[1] == expected[1];
}

// The class of an object image (any alignment) among those whose objects are
// `objectSize` bytes long, as its index in the factory (ECB, CBC, CFB128,
// XTS, CFB8, each 128 then 256); -1 when its table pointers are not exactly
// those of one of them.
inline __attribute__((always_inline)) int CipherClassOf(const void* image, uint32_t objectSize) {
    uintptr_t t[2];
    std::memcpy(t, image, sizeof t);
    switch (objectSize) {
        case layout::kEcbCbcObjectSize:
            if (CarriesTablesOf<Cbc128Cipher>(t)) return 2;
            if (CarriesTablesOf<Cbc256Cipher>(t)) return 3;
            if (CarriesTablesOf<Ecb128Cipher>(t)) return 0;
            if (CarriesTablesOf<Ecb256Cipher>(t)) return 1;
            return -1;
        case layout::kCfbObjectSize:
            if (CarriesTablesOf<Cfb128_128Cipher>(t)) return 4;
            if (CarriesTablesOf<Cfb128_256Cipher>(t)) return 5;
            if (CarriesTablesOf<Cfb8_128Cipher>(t)) return 8;
            if (CarriesTablesOf<Cfb8_256Cipher>(t)) return 9;
            return -1;
        case layout::kXtsObjectSize:
            if (CarriesTablesOf<Xts128Cipher>(t)) return 6;
            if (CarriesTablesOf<Xts256Cipher>(t)) return 7;
            return -1;
        default: return -1;
    }
}

// Whether the rounds field of every key schedule in an object image of class
// `index` (any alignment) is what key set-up writes: the schedules follow the
// base's words, ECB and CBC two, CFB one, XTS three, each of the class's key
// length. A schedule's rounds decide how far the AES routines read it, so
// with the key present each must be exact; without, the object never runs
// AES and cleared schedules (0) are accepted too.
inline __attribute__((always_inline)) bool SchedulesIntact(const void* image, int index, bool keyPresent) {
    static constexpr uint8_t kSchedules[] = {2, 2, 2, 2, 1, 1, 3, 3, 1, 1};
    const int want = ScheduleRounds(index % 2 == 0 ? 16 : 32);
    const uint8_t* schedule = static_cast<const uint8_t*>(image) + sizeof(CipherBase);
    for (uint8_t i = 0; i < kSchedules[index]; ++i, schedule += sizeof(AES_KEY)) {
        int rounds;
        std::memcpy(&rounds, schedule + offsetof(AES_KEY, rounds), sizeof rounds);
        if (rounds != want && (keyPresent || rounds != 0)) return false;
    }
    return true;
}

}  // namespace aes
}  // namespace symmetric
}  // namespace zq
