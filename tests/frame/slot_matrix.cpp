/*
 * Calls the filled slots of the export table from 5 on, with valid and with damaged handles, in
 * one module state, and compares each result code with the one the rules predict. Run builds a
 * World of shared inputs, prepares all cells while creating still works, enters the state, makes
 * the calls, leaves the state and cleans up; that order matters because creates and destroys are
 * refused in some states. Rows tells how a slot is called, Families how a context is built and
 * destroyed, and Expected derives the code from row, state and damage.
 */
#include "slot_matrix.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "zq_test_library.h"
#include "zq_rsa_key_blob.h"

namespace matrix {
namespace {

using zqtest::Bytes;

// Caller memory with room for any context, 16-byte aligned.
struct Buffer {
    // 1024 words give 8192 zeroed bytes. The vector must not be resized once a context lives in
    // it: framed contexts hold addresses into this block.
    std::vector<uint64_t> words = std::vector<uint64_t>(1024, 0);
    uint8_t* data() { return reinterpret_cast<uint8_t*>(words.data()); }
    uint32_t size() const { return static_cast<uint32_t>(words.size() * 8); }
};

// Gives the same bytes on every run, reduced modulo 256. Pattern(20, 3) begins 3, 10, 17 and has 3
// + 56 + 1 = 60 at index 8, where the i >> 3 term first adds something.
Bytes Pattern(size_t n, uint8_t seed) {
    Bytes v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + 7 * i + (i >> 3));
    return v;
}


// The 512-bit key of the PKCS#1 v1.5 decryption vectors as an RsaKeyBlob.

// What the calls share: keys, seeds, blobs and a context of each kind that
// stays valid (the second operand of a compare, blobs exported from them).
struct World {
    const CryptoExportTable* t = nullptr;
    // The first nine bytes of cipherKey stay zero; Build fills the other seven. entropy and nonce
    // stay empty until Build has asked the generator for its minimum lengths.
    Bytes cipherKey = Bytes(16, 0), macKey = Pattern(20, 3), entropy, nonce, rsaBlob;
    // These lengths are capacities. What the exports really produced is kept in the matching size
    // fields, and those, not the vector sizes, go to the import slots.
    Bytes cipherState = Bytes(1024), asymState = Bytes(2048), ciphertext = Bytes(64);
    uint32_t cipherStateSize = 0, asymStateSize = 0;
    // Filled by parsing rsaBlob and handed to the blob build slot later. The parse gets no other
    // output memory, so rsaBlob has to stay as it is while this record is in use.
    RsaKeyComponents components{};
    Buffer cipherBuffer, asymBuffer, rngBuffer;
    ZqCipherContext* cipher = nullptr;
    ZqAsymContext* asym = nullptr;
    ZqRngContext* rng = nullptr;
    // 16 and 32 bytes, more than the 8 and the 8 + pointer size that FamilyOps gives for these
    // objects; uint64_t elements keep them aligned for the key pointer.
    uint64_t ecParamsBuffer[2] = {}, ecKeyBuffer[4] = {};
    ZqEcParams* ecParams = nullptr;
    ZqEcKey* ecKey = nullptr;
    Bytes ecState = Bytes(256), ecPublic = Bytes(64);
    uint32_t ecStateSize = 0, ecPublicSize = 0;
    uint8_t data[64] = {};
    // Fixed bytes that stand in for the random padding of RSA encryption, so the ciphertext is the
    // same on every run.
    Bytes random = Pattern(64, 0x51);

    // Needs a module that is initialised, with RSA enabled. The order of steps follows what they
    // feed on: the ciphertext needs the RSA key, and the EC key needs the generator. A failed
    // assertion leaves only this function, so the caller has to test for it before using the
    // World.
    void Build(const CryptoExportTable& table) {
        t = &table;
        // Bytes 9 to 15 become 0x3A to 0x40.
        for (size_t i = 9; i < 16; ++i) cipherKey[i] = static_cast<uint8_t>(0x31 + i);
        for (size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<uint8_t>(i * 3 + 1);
        // The seed lengths come from the generator's own limits, so the creates below, in the RNG
        // family and in slot 33 meet its minimum without a number fixed here.
        RngLimits l{};
        ASSERT_ZQ(ZQ_S_OK, t->CryptoRngGetLimits(ZQ_RNG_HASH_SHA2, 256, &l));
        entropy = Pattern(l.minEntropy, 1);
        nonce = Pattern(l.minNonce, 101);
        rsaBlob = zqtest::VectorRsaKeyBlob();
        // This cipher has the same algorithm, mode and key as the ones the cipher cells create.
        // The two compare rows rely on that: they expect ZQ_S_OK from comparing a cell's context
        // with this one.
        uint32_t size = cipherBuffer.size();
        ASSERT_ZQ(ZQ_S_OK, t->CryptoCipherCreate(ZQ_CIPHER_AES, ZQ_CIPHER_MODE_ECB, 128, cipherKey.data(), 16,
                                                 cipherBuffer.data(), &size, &cipher));
        // Goes in as the capacity, 1024, and is used afterwards as the length of the exported
        // state.
        cipherStateSize = static_cast<uint32_t>(cipherState.size());
        ASSERT_ZQ(ZQ_S_OK, t->CryptoCipherExportState(cipher, cipherState.data(), &cipherStateSize));
        size = asymBuffer.size();
        ASSERT_ZQ(ZQ_S_OK, t->CryptoAsymCreate(ZQ_ALG_RSA, 0, rsaBlob.data(), static_cast<uint32_t>(rsaBlob.size()),
                                               asymBuffer.data(), &size, &asym));
        asymStateSize = static_cast<uint32_t>(asymState.size());
        ASSERT_ZQ(ZQ_S_OK, t->CryptoAsymExportState(asym, ZQ_KEY_EXPORT_FULL, asymState.data(), &asymStateSize));
        // The key has 512 bits, so a ciphertext is 64 bytes. With a 20-byte message PKCS#1 v1.5
        // needs 64 - 3 - 20 = 41 padding bytes, for which the 64 offered in random are enough.
        uint32_t rl = 64, ol = 64;
        ASSERT_ZQ(ZQ_S_OK,
                  t->CryptoAsymEncrypt(asym, ZQ_RSA_PAD_PKCS1, data, 20, random.data(), &rl, ciphertext.data(), &ol));
        ASSERT_ZQ(ZQ_S_OK, t->CryptoRsaBlobParse(CryptoBuffer{rsaBlob.data(), static_cast<uint32_t>(rsaBlob.size())},
                                                 &components));
        size = rngBuffer.size();
        ASSERT_ZQ(ZQ_S_OK, t->CryptoRngCreate(ZQ_RNG_HASH_SHA2, 256, entropy.data(),
                                              static_cast<uint32_t>(entropy.size()), nonce.data(),
                                              static_cast<uint32_t>(nonce.size()), nullptr, 0, rngBuffer.data(), &size,
                                              &rng));
        // The EC pointers then stay null, which Release checks for. Run leaves out rows whose slot
        // is null, so nothing reads the empty EC inputs.
        if (t->CryptoEcParamsCreate == nullptr) return;  // a build without the EC family
        size = sizeof ecParamsBuffer;
        ASSERT_ZQ(ZQ_S_OK, t->CryptoEcParamsCreate(ZQ_ALG_EC, ZQ_EC_CURVE_SECP192K1, ecParamsBuffer, &size, &ecParams));
        size = sizeof ecKeyBuffer;
        // Draws from the World's generator, which has to exist by now.
        ASSERT_ZQ(ZQ_S_OK, t->CryptoEcGenerateKey(ecParams, rng, ecKeyBuffer, &size, &ecKey));
        // The full export, private part included, is what the EC key family imports from, so every
        // EC key cell holds this same key.
        ecStateSize = static_cast<uint32_t>(ecState.size());
        ASSERT_ZQ(ZQ_S_OK, t->CryptoEcExportState(ecKey, ZQ_KEY_EXPORT_FULL, ecState.data(), &ecStateSize));
        // Serves later as the other party's key in slot 59; being the key's own public half, it is
        // surely a point on the right curve.
        ecPublicSize = static_cast<uint32_t>(ecPublic.size());
        ASSERT_ZQ(ZQ_S_OK, t->CryptoEcGetPublicKey(ecKey, ecPublic.data(), &ecPublicSize));
    }
    // Only valid before the module enters the error state.
    void Release() {
        // An asymmetric destroy is refused in the error state, so Run calls this only for the
        // other states, and after the cells are cleaned up, since their destroys go through this
        // World's table pointer.
        if (asym != nullptr) t->CryptoAsymDestroy(asym);
        if (cipher != nullptr) t->CryptoCipherDestroy(cipher);
        if (rng != nullptr) t->CryptoRngDestroy(rng);
        // The null checks matter for the EC pair in a table without that family.
        if (ecKey != nullptr) t->CryptoEcKeyDestroy(ecKey);
        if (ecParams != nullptr) t->CryptoEcParamsDestroy(ecParams);
    }
};

// Creates and destroys a context of one family in caller memory.
struct FamilyOps {
    // Prepare and CleanUp find their entry by this value, so it must be unique in the list.
    Family family;
    const char* name;
    // Objects of the common context frame carry tags and self-addresses; the
    // EC objects are plain values of a fixed size (a copy of one is valid).
    uint32_t plainSize;  // 0 for framed contexts
    // The size goes in as the capacity of the memory. For a framed context Prepare takes the value
    // that comes back as the context length; for an EC object it uses plainSize instead.
    std::function<ZQ_RESULT(World&, uint8_t*, uint32_t*, void**)> create;
    // Must be given a context of this family; CleanUp ensures that by recording the family it
    // really built, not the one the slot expects.
    std::function<ZQ_RESULT(World&, void*)> destroy;
};

const std::vector<FamilyOps>& Families() {
    // Built on the first call and kept, so the references that Ops returns stay good for the rest
    // of the process.
    static const std::vector<FamilyOps> ops = {
        {Family::Digest, "digest", 0,
         [](World& w, uint8_t* b, uint32_t* s, void** h) {
             // The list handles all families through one void pointer type, and the cast gives the
             // slot the pointer type it is declared with.
             return w.t->CryptoDigestCreate(ZQ_DIGEST_SHA2, 256, b, s, reinterpret_cast<ZqDigestContext**>(h));
         },
         [](World& w, void* h) { return w.t->CryptoDigestDestroy(static_cast<ZqDigestContext*>(h)); }},
        {Family::Mac, "MAC", 0,
         [](World& w, uint8_t* b, uint32_t* s, void** h) {
             // 20 is the full length of macKey, and 256 picks the same digest length that MacFinal
             // later asks for as 32 bytes.
             return w.t->CryptoMacCreate(ZQ_DIGEST_SHA2, ZQ_MAC_VARIANT_HMAC, 256, w.macKey.data(), 20, b, s,
                                         reinterpret_cast<ZqMacContext**>(h));
         },
         [](World& w, void* h) { return w.t->CryptoMacDestroy(static_cast<ZqMacContext*>(h)); }},
        {Family::Cipher, "cipher", 0,
         [](World& w, uint8_t* b, uint32_t* s, void** h) {
             return w.t->CryptoCipherCreate(ZQ_CIPHER_AES, ZQ_CIPHER_MODE_ECB, 128, w.cipherKey.data(), 16, b, s,
                                            reinterpret_cast<ZqCipherContext**>(h));
         },
         [](World& w, void* h) { return w.t->CryptoCipherDestroy(static_cast<ZqCipherContext*>(h)); }},
        {Family::Rng, "RNG", 0,
         [](World& w, uint8_t* b, uint32_t* s, void** h) {
             // Every RNG context starts from the same seed material, so the matrix does not depend
             // on a system source of randomness.
             return w.t->CryptoRngCreate(ZQ_RNG_HASH_SHA2, 256, w.entropy.data(),
                                         static_cast<uint32_t>(w.entropy.size()), w.nonce.data(),
                                         static_cast<uint32_t>(w.nonce.size()), nullptr, 0, b, s,
                                         reinterpret_cast<ZqRngContext**>(h));
         },
         [](World& w, void* h) { return w.t->CryptoRngDestroy(static_cast<ZqRngContext*>(h)); }},
        {Family::Asym, "asymmetric", 0,
         [](World& w, uint8_t* b, uint32_t* s, void** h) {
             return w.t->CryptoAsymCreate(ZQ_ALG_RSA, 0, w.rsaBlob.data(), static_cast<uint32_t>(w.rsaBlob.size()), b,
                                          s, reinterpret_cast<ZqAsymContext**>(h));
         },
         [](World& w, void* h) { return w.t->CryptoAsymDestroy(static_cast<ZqAsymContext*>(h)); }},
        {Family::EcParams, "EC parameters", 8,
         [](World& w, uint8_t* b, uint32_t* s, void** h) {
             // The World's key lies on the same curve. EcParamsCreate in Rows uses another one, so
             // two curves are covered.
             return w.t->CryptoEcParamsCreate(ZQ_ALG_EC, ZQ_EC_CURVE_SECP192K1, b, s,
                                              reinterpret_cast<ZqEcParams**>(h));
         },
         [](World& w, void* h) { return w.t->CryptoEcParamsDestroy(static_cast<ZqEcParams*>(h)); }},
        {Family::EcKey, "EC key", static_cast<uint32_t>(8 + sizeof(void*)),
         [](World& w, uint8_t* b, uint32_t* s, void** h) {
             // Importing the World's key, rather than generating one, draws nothing from a
             // generator. It works only after Build has exported ecState.
             return w.t->CryptoEcImportState(w.ecState.data(), w.ecStateSize, b, s, reinterpret_cast<ZqEcKey**>(h));
         },
         [](World& w, void* h) { return w.t->CryptoEcKeyDestroy(static_cast<ZqEcKey*>(h)); }},
    };
    return ops;
}

const FamilyOps& Ops(Family f) {
    for (const FamilyOps& o : Families())
        if (o.family == f) return o;
    // Its functions are empty, and calling one would throw. Prepare returns before asking for
    // Family::None, and CleanUp asks only for families that really hold a context.
    static const FamilyOps none{Family::None, "none", 0, nullptr, nullptr};
    return none;
}

// The kinds of handle a cell hands to its slot.
enum class Damage {
    // Foreign and Destroyed are used for both kinds of object. The copy, tag, size and
    // pointer-field kinds are for framed contexts; a copied EC object would still be valid and so
    // could not serve as a bad handle.
    Valid, Foreign, Copied, Destroyed, HeadTag, HeadSize, FootTag, PointerNull, PointerToHead,
    // The EC objects: algorithm, curve id, the library key pointer.
    Algorithm, Curve, KeyPointerNull
};

const char* DamageName(Damage d) {
    switch (d) {
        case Damage::Valid: return "valid handle";
        case Damage::Foreign: return "context of another family";
        case Damage::Copied: return "copy at another address";
        case Damage::Destroyed: return "destroyed context";
        case Damage::HeadTag: return "head tag damaged";
        case Damage::HeadSize: return "head size damaged";
        case Damage::FootTag: return "foot tag damaged";
        case Damage::PointerNull: return "pointer field set to null";
        case Damage::PointerToHead: return "pointer field aimed at the head";
        case Damage::Algorithm: return "algorithm damaged";
        case Damage::Curve: return "curve id damaged";
        case Damage::KeyPointerNull: return "library key pointer null";
    }
    // Reached only for a value outside the enumeration.
    return "?";
}

// Cell points at its Row, and the call of a Row takes a Cell, so one of them has to be declared
// ahead.
struct Row;

// One call to make: a row with one kind of damage. It has its own memory and its own results, so a
// slot that destroys or alters its context cannot spoil the call of another cell.
struct Cell {
    const Row* row = nullptr;
    Damage damage = Damage::Valid;
    size_t field = 0;  // offset of the damaged pointer field
    // ctx holds the context that Prepare builds, copy the moved duplicate, and scratch is where a
    // create slot puts its new object. Keeping scratch apart lets slot 53 read a handle in ctx and
    // build a key at the same time.
    Buffer ctx, copy, scratch;
    // Has to hold the largest capacity a row announces, which is 2048 for AsymExportState.
    Bytes out = Bytes(2048, 0);
    // These start at zero. A row whose slot reads a capacity must set it inside its call.
    uint32_t size = 0, length = 0, value = 0, a = 0, b = 0, k = 0, p = 0;
    RngLimits limits{};
    RsaKeyComponents components{};
    // Stays null in rows without a handle, and Run then skips the check for changed memory.
    void* handle = nullptr;     // what the slot is given
    // Null once Prepare has destroyed the context on purpose, which keeps CleanUp from destroying
    // it again.
    void* live = nullptr;       // the context in ctx, for clean-up
    // Differs from the row's family when the damage is Foreign.
    Family liveFamily = Family::None;
    uint32_t total = 0;         // context length
    // CleanUp writes these bytes back, because a damaged context would be refused by its own
    // destroy and stay behind.
    Bytes pristine;             // the context as created, before the damage
    // Run compares the memory with this after a call that should fail: a refusal must not touch
    // the object it was given.
    Bytes before;               // the handle's memory before the call
    void* created = nullptr;    // what a create slot returned
    template <typename H>
    H* As() {
        // The cast checks nothing. That is wanted here, since a Foreign cell passes a context
        // under the wrong type to see the slot refuse it.
        return static_cast<H*>(handle);
    }
};

struct Row {
    unsigned slot;
    const char* name;
    Family family;  // of the handle under test
    // True for destroys that still work in the error state; Expected then goes on to judge the
    // handle itself.
    bool skipsErrorState;
    bool behindRsaSwitch;
    Family creates;  // family of the context a create slot returns
    // Returns the slot's code unchanged, and leaves all judging to Run.
    std::function<ZQ_RESULT(const CryptoExportTable&, World&, Cell&)> call;
    ZQ_RESULT good;  // with a valid handle, initialised, RSA switch on
    // With a bad handle, once the common checks have passed.
    ZQ_RESULT bad = ZQ_E_INVALID_ARG;
    // With an EC key whose library key pointer is null (slots that do not
    // need the library key answer as for a valid one).
    ZQ_RESULT nullKey = ZQ_E_INVALID_ARG;
};

using T = const CryptoExportTable&;
constexpr Family kNone = Family::None;

// Every slot from 5 on. Slots 1 to 4 (version, module information,
// initialise, uninitialise) have their own tests: they are what the states
// are made of.
const std::vector<Row>& Rows() {
    // The values after the slot and name are family, skipsErrorState, behindRsaSwitch, creates,
    // call, good, bad and nullKey; the last two are left out where the defaults apply. Rows of one
    // slot must stand next to each other, as Run counts slots by comparing with the row before.
    // Cells keep pointers to these rows, so the list must outlive them.
    static const std::vector<Row> rows = {
        {5, "SetParameter", kNone, false, false, kNone,
         [](T t, World&, Cell&) { return t.CryptoSetParameter(ZQ_PARAM_RNG_MODE, ZQ_RNG_MODE_NORMAL); }, ZQ_S_OK},
        {6, "GetParameter", kNone, false, false, kNone,
         [](T t, World&, Cell& c) { return t.CryptoGetParameter(ZQ_PARAM_FLAVOUR, &c.value); }, ZQ_S_OK},
        {7, "CipherCreate", kNone, false, false, Family::Cipher,
         [](T t, World& w, Cell& c) {
             c.size = c.scratch.size();
             return t.CryptoCipherCreate(ZQ_CIPHER_AES, ZQ_CIPHER_MODE_ECB, 128, w.cipherKey.data(), 16,
                                         c.scratch.data(), &c.size, reinterpret_cast<ZqCipherContext**>(&c.created));
         },
         ZQ_S_OK},
        {8, "CipherDestroy", Family::Cipher, true, false, kNone,
         [](T t, World&, Cell& c) { return t.CryptoCipherDestroy(c.As<ZqCipherContext>()); }, ZQ_S_OK},
        {9, "CipherClearKey", Family::Cipher, false, false, kNone,
         [](T t, World&, Cell& c) { return t.CryptoCipherClearKey(c.As<ZqCipherContext>()); }, ZQ_S_OK},
        {10, "CipherEncrypt", Family::Cipher, false, false, kNone,
         [](T t, World& w, Cell& c) {
             // 64 is the room for output; the input is one AES block of 16 bytes, and ECB uses no
             // initialisation vector.
             c.length = 64;
             return t.CryptoCipherEncrypt(c.As<ZqCipherContext>(), w.data, 16, nullptr, 0, c.out.data(), &c.length);
         },
         ZQ_S_OK},
        {11, "CipherDecrypt", Family::Cipher, false, false, kNone,
         [](T t, World& w, Cell& c) {
             // The input was never encrypted. Raw ECB turns any whole block into some other block,
             // so the call still succeeds, and only the code is compared.
             c.length = 64;
             return t.CryptoCipherDecrypt(c.As<ZqCipherContext>(), w.data, 16, nullptr, 0, c.out.data(), &c.length);
         },
         ZQ_S_OK},
        {12, "CipherSetKey", Family::Cipher, false, false, kNone,
         [](T t, World& w, Cell& c) { return t.CryptoCipherSetKey(c.As<ZqCipherContext>(), w.cipherKey.data(), 16); },
         ZQ_S_OK},
        {13, "CipherGetStateInfo", kNone, false, false, kNone,
         [](T t, World& w, Cell& c) {
             // Works on an exported blob rather than a context, so there is no handle to damage
             // and the row has a single cell.
             return t.CryptoCipherGetStateInfo(w.cipherState.data(), w.cipherStateSize, &c.a, &c.b, &c.k, &c.p);
         },
         ZQ_S_OK},
        {14, "CipherImportState", kNone, false, false, Family::Cipher,
         [](T t, World& w, Cell& c) {
             c.size = c.scratch.size();
             return t.CryptoCipherImportState(w.cipherState.data(), w.cipherStateSize, c.scratch.data(), &c.size,
                                              reinterpret_cast<ZqCipherContext**>(&c.created));
         },
         ZQ_S_OK},
        {15, "CipherExportState", Family::Cipher, false, false, kNone,
         [](T t, World&, Cell& c) {
             c.size = 1024;
             return t.CryptoCipherExportState(c.As<ZqCipherContext>(), c.out.data(), &c.size);
         },
         ZQ_S_OK},
        {16, "CipherGetKey", Family::Cipher, false, false, kNone,
         [](T t, World&, Cell& c) {
             // More than the 16 bytes of the key, so a short buffer cannot be the cause of a
             // failure.
             c.length = 64;
             return t.CryptoCipherGetKey(c.As<ZqCipherContext>(), c.out.data(), &c.length);
         },
         ZQ_S_OK},
        {17, "CipherCompare (first)", Family::Cipher, false, false, kNone,
         [](T t, World& w, Cell& c) { return t.CryptoCipherCompare(c.As<ZqCipherContext>(), w.cipher); }, ZQ_S_OK},
        {17, "CipherCompare (second)", Family::Cipher, false, false, kNone,
         [](T t, World& w, Cell& c) { return t.CryptoCipherCompare(w.cipher, c.As<ZqCipherContext>()); }, ZQ_S_OK},
        {18, "CipherGenerateKey", Family::Rng, false, false, kNone,
         [](T t, World&, Cell& c) {
             // 16 bytes are the 128 bits asked for. The handle under test is the generator,
             // although the slot belongs to the cipher group.
             c.length = 16;
             return t.CryptoCipherGenerateKey(ZQ_CIPHER_AES, ZQ_CIPHER_MODE_ECB, 128, c.As<ZqRngContext>(),
                                              c.out.data(), &c.length);
         },
         ZQ_S_OK},
        {19, "CipherGetInfo", Family::Cipher, false, false, kNone,
         [](T t, World&, Cell& c) {
             return t.CryptoCipherGetInfo(c.As<ZqCipherContext>(), ZQ_CIPHER_INFO_MODE, &c.value);
         },
         ZQ_S_OK},
        {20, "Pbkdf2Derive", Family::Mac, false, false, kNone,
         [](T t, World& w, Cell& c) {
             // The two inputs are bytes 0 to 7 and 8 to 15 of data. PBKDF2 works in blocks of one
             // MAC length, so 32 bytes of output from a SHA-256 HMAC are a single block.
             return t.CryptoPbkdf2Derive(c.As<ZqMacContext>(), w.data, 8, w.data + 8, 8, 2, c.out.data(), 32);
         },
         ZQ_S_OK},
        {21, "MacCreate", kNone, false, false, Family::Mac,
         [](T t, World& w, Cell& c) {
             c.size = c.scratch.size();
             return t.CryptoMacCreate(ZQ_DIGEST_SHA2, ZQ_MAC_VARIANT_HMAC, 256, w.macKey.data(), 20, c.scratch.data(),
                                      &c.size, reinterpret_cast<ZqMacContext**>(&c.created));
         },
         ZQ_S_OK},
        {22, "MacInit", Family::Mac, false, false, kNone,
         [](T t, World& w, Cell& c) { return t.CryptoMacInit(c.As<ZqMacContext>(), w.macKey.data(), 20); }, ZQ_S_OK},
        {23, "MacDestroy", Family::Mac, true, false, kNone,
         [](T t, World&, Cell& c) { return t.CryptoMacDestroy(c.As<ZqMacContext>()); }, ZQ_S_OK},
        {24, "MacUpdate", Family::Mac, false, false, kNone,
         [](T t, World& w, Cell& c) { return t.CryptoMacUpdate(c.As<ZqMacContext>(), w.data, 3); }, ZQ_S_OK},
        {25, "MacFinal", Family::Mac, false, false, kNone,
         [](T t, World&, Cell& c) { return t.CryptoMacFinal(c.As<ZqMacContext>(), c.out.data(), 32); }, ZQ_S_OK},
        {26, "MacGetInfo", Family::Mac, false, false, kNone,
         [](T t, World&, Cell& c) { return t.CryptoMacGetInfo(c.As<ZqMacContext>(), ZQ_MAC_INFO_BITS, &c.value); },
         ZQ_S_OK},
        {27, "DigestCreate", kNone, false, false, Family::Digest,
         [](T t, World&, Cell& c) {
             c.size = c.scratch.size();
             return t.CryptoDigestCreate(ZQ_DIGEST_SHA2, 256, c.scratch.data(), &c.size,
                                         reinterpret_cast<ZqDigestContext**>(&c.created));
         },
         ZQ_S_OK},
        // A reset of a fresh context has nothing to do.
        {28, "DigestReset", Family::Digest, false, false, kNone,
         [](T t, World&, Cell& c) { return t.CryptoDigestReset(c.As<ZqDigestContext>()); }, ZQ_S_FALSE},
        {29, "DigestDestroy", Family::Digest, true, false, kNone,
         [](T t, World&, Cell& c) { return t.CryptoDigestDestroy(c.As<ZqDigestContext>()); }, ZQ_S_OK},
        {30, "DigestUpdate", Family::Digest, false, false, kNone,
         [](T t, World& w, Cell& c) { return t.CryptoDigestUpdate(c.As<ZqDigestContext>(), w.data, 3); }, ZQ_S_OK},
        {31, "DigestFinal", Family::Digest, false, false, kNone,
         [](T t, World&, Cell& c) { return t.CryptoDigestFinal(c.As<ZqDigestContext>(), c.out.data(), 32); },
         ZQ_S_OK},
        {32, "DigestGetInfo", Family::Digest, false, false, kNone,
         [](T t, World&, Cell& c) {
             return t.CryptoDigestGetInfo(c.As<ZqDigestContext>(), ZQ_DIGEST_INFO_BITS, &c.value);
         },
         ZQ_S_OK},
        {33, "RngCreate", kNone, false, false, Family::Rng,
         [](T t, World& w, Cell& c) {
             // The new generator goes into scratch, and CleanUp destroys it through the creates
             // entry of the row.
             c.size = c.scratch.size();
             return t.CryptoRngCreate(ZQ_RNG_HASH_SHA2, 256, w.entropy.data(), static_cast<uint32_t>(w.entropy.size()),
                                      w.nonce.data(), static_cast<uint32_t>(w.nonce.size()), nullptr, 0,
                                      c.scratch.data(), &c.size, reinterpret_cast<ZqRngContext**>(&c.created));
         },
         ZQ_S_OK},
        {34, "RngGetLimits", kNone, false, false, kNone,
         [](T t, World&, Cell& c) { return t.CryptoRngGetLimits(ZQ_RNG_HASH_SHA2, 256, &c.limits); }, ZQ_S_OK},
        {35, "RngReseed", Family::Rng, false, false, kNone,
         [](T t, World&, Cell& c) {
             // Lives until the call returns, which is as long as the slot is given a pointer to
             // it.
             const Bytes e = Pattern(64, 0x44);
             return t.CryptoRngReseed(c.As<ZqRngContext>(), e.data(), 64, nullptr, 0);
         },
         ZQ_S_OK},
        {36, "RngDestroy", Family::Rng, true, false, kNone,
         [](T t, World&, Cell& c) { return t.CryptoRngDestroy(c.As<ZqRngContext>()); }, ZQ_S_OK},
        {37, "RngGenerate", Family::Rng, false, false, kNone,
         [](T t, World&, Cell& c) {
             return t.CryptoRngGenerate(c.As<ZqRngContext>(), nullptr, 0, 8, c.out.data(), nullptr);
         },
         ZQ_S_OK},
        {38, "RngGetInfo", Family::Rng, false, false, kNone,
         [](T t, World&, Cell& c) {
             return t.CryptoRngGetInfo(c.As<ZqRngContext>(), ZQ_RNG_INFO_STRENGTH, &c.value);
         },
         ZQ_S_OK},
        // Key generation does not validate the RNG handle itself: the draws
        // through it fail, and so does the reading of its counters that tells
        // an exhausted generator from a broken one.
        {39, "AsymGenerateKey", Family::Rng, false, true, kNone,
         [](T t, World&, Cell& c) {
             // A 256-bit RSA key is far too small for real use but quick to generate, and its blob
             // fits easily in 1024 bytes.
             c.size = 1024;
             return t.CryptoAsymGenerateKey(ZQ_ALG_RSA, 256, 65537, c.As<ZqRngContext>(), c.out.data(), &c.size);
         },
         ZQ_S_OK, ZQ_E_UNEXPECTED},
        {40, "AsymCreate", kNone, false, true, Family::Asym,
         [](T t, World& w, Cell& c) {
             c.size = c.scratch.size();
             return t.CryptoAsymCreate(ZQ_ALG_RSA, 0, w.rsaBlob.data(), static_cast<uint32_t>(w.rsaBlob.size()),
                                       c.scratch.data(), &c.size, reinterpret_cast<ZqAsymContext**>(&c.created));
         },
         ZQ_S_OK},
        // The asymmetric destroy does not skip the error-state check.
        {41, "AsymDestroy", Family::Asym, false, true, kNone,
         [](T t, World&, Cell& c) { return t.CryptoAsymDestroy(c.As<ZqAsymContext>()); }, ZQ_S_OK},
        {42, "AsymExportKey", Family::Asym, false, true, kNone,
         [](T t, World&, Cell& c) {
             c.size = 1024;
             return t.CryptoAsymExportKey(c.As<ZqAsymContext>(), ZQ_KEY_EXPORT_PUBLIC, c.out.data(), &c.size);
         },
         ZQ_S_OK},
        {43, "AsymEncrypt", Family::Asym, false, true, kNone,
         [](T t, World& w, Cell& c) {
             // Both lengths are the 64 bytes of the 512-bit modulus: length for the padding bytes
             // on offer, size for the room in out.
             c.length = 64;
             c.size = 64;
             return t.CryptoAsymEncrypt(c.As<ZqAsymContext>(), ZQ_RSA_PAD_PKCS1, w.data, 20, w.random.data(),
                                        &c.length, c.out.data(), &c.size);
         },
         ZQ_S_OK},
        {44, "AsymDecrypt", Family::Asym, false, true, kNone,
         [](T t, World& w, Cell& c) {
             // Build encrypted this ciphertext with the same key that every asymmetric cell loads
             // from rsaBlob. With another key the padding check would be expected to fail even for
             // a valid handle.
             c.size = 64;
             return t.CryptoAsymDecrypt(c.As<ZqAsymContext>(), ZQ_RSA_PAD_PKCS1, w.ciphertext.data(), 64,
                                        c.out.data(), &c.size);
         },
         ZQ_S_OK},
        {45, "AsymExportState", Family::Asym, false, true, kNone,
         [](T t, World&, Cell& c) {
             // The same capacity and export kind that Build used for asymState, so a valid handle
             // cannot fail for lack of room.
             c.size = 2048;
             return t.CryptoAsymExportState(c.As<ZqAsymContext>(), ZQ_KEY_EXPORT_FULL, c.out.data(), &c.size);
         },
         ZQ_S_OK},
        {46, "AsymImportState", kNone, false, true, Family::Asym,
         [](T t, World& w, Cell& c) {
             c.size = c.scratch.size();
             return t.CryptoAsymImportState(w.asymState.data(), w.asymStateSize, c.scratch.data(), &c.size,
                                            reinterpret_cast<ZqAsymContext**>(&c.created));
         },
         ZQ_S_OK},
        {47, "AsymGetInfo", Family::Asym, false, true, kNone,
         [](T t, World&, Cell& c) {
             return t.CryptoAsymGetInfo(c.As<ZqAsymContext>(), 0, ZQ_ASYM_INFO_KEY_BITS, &c.value);
         },
         ZQ_S_OK},
        // The key blob slots are not behind the switch.
        {50, "RsaBlobBuild", kNone, false, false, kNone,
         [](T t, World& w, Cell& c) {
             // The capacity travels inside the CryptoBuffer here, so size is not set beforehand
             // and just receives a value.
             return t.CryptoRsaBlobBuild(&w.components, CryptoBuffer{c.out.data(), 1024}, &c.size);
         },
         ZQ_S_OK},
        {51, "RsaBlobParse", kNone, false, false, kNone,
         [](T t, World& w, Cell& c) {
             return t.CryptoRsaBlobParse(CryptoBuffer{w.rsaBlob.data(), static_cast<uint32_t>(w.rsaBlob.size())},
                                         &c.components);
         },
         ZQ_S_OK},
        // The EC family: plain objects, not behind the RSA switch; its two
        // destroys skip the error-state check.
        {52, "EcParamsCreate", kNone, false, false, Family::EcParams,
         [](T t, World&, Cell& c) {
             // Exactly the fixed size of an EC parameter object, although scratch is much larger,
             // so the slot must manage with 8 bytes.
             c.size = 8;
             return t.CryptoEcParamsCreate(ZQ_ALG_EC, ZQ_EC_CURVE_SECP384R1, c.scratch.data(), &c.size,
                                           reinterpret_cast<ZqEcParams**>(&c.created));
         },
         ZQ_S_OK},
        {53, "EcGenerateKey (parameters)", Family::EcParams, false, false, Family::EcKey,
         [](T t, World& w, Cell& c) {
             // An EC key takes 8 bytes and a pointer: 16 in a 64-bit build, 12 in a 32-bit one.
             // The World's generator supplies the draws, so the parameters are the only operand
             // that can be bad.
             c.size = 16;
             return t.CryptoEcGenerateKey(c.As<ZqEcParams>(), w.rng, c.scratch.data(), &c.size,
                                          reinterpret_cast<ZqEcKey**>(&c.created));
         },
         ZQ_S_OK},
        // As in RSA key generation, the RNG handle is only drawn from.
        {53, "EcGenerateKey (RNG)", Family::Rng, false, false, Family::EcKey,
         [](T t, World& w, Cell& c) {
             // The reverse of the row above: good parameters from the World, with the generator
             // under test. A bad generator shows up as a failed draw, hence the different code for
             // bad handles.
             c.size = 16;
             return t.CryptoEcGenerateKey(w.ecParams, c.As<ZqRngContext>(), c.scratch.data(), &c.size,
                                          reinterpret_cast<ZqEcKey**>(&c.created));
         },
         ZQ_S_OK, ZQ_E_UNEXPECTED},
        {54, "EcGetInfo", Family::EcKey, false, false, kNone,
         [](T t, World&, Cell& c) { return t.CryptoEcGetInfo(c.As<ZqEcKey>(), ZQ_EC_INFO_FIELD_BITS, &c.value); },
         ZQ_S_OK, ZQ_E_INVALID_ARG, ZQ_S_OK},
        {55, "EcExportState", Family::EcKey, false, false, kNone,
         [](T t, World&, Cell& c) {
             c.size = 256;
             return t.CryptoEcExportState(c.As<ZqEcKey>(), ZQ_KEY_EXPORT_FULL, c.out.data(), &c.size);
         },
         ZQ_S_OK},
        {56, "EcImportState", kNone, false, false, Family::EcKey,
         [](T t, World& w, Cell& c) {
             c.size = 16;
             return t.CryptoEcImportState(w.ecState.data(), w.ecStateSize, c.scratch.data(), &c.size,
                                          reinterpret_cast<ZqEcKey**>(&c.created));
         },
         ZQ_S_OK},
        {57, "EcGetPublicKey", Family::EcKey, false, false, kNone,
         [](T t, World&, Cell& c) {
             // A coordinate on this 192-bit curve has 24 bytes, so an uncompressed point takes 48,
             // or 49 with a format byte, and fits in 64.
             c.length = 64;
             return t.CryptoEcGetPublicKey(c.As<ZqEcKey>(), c.out.data(), &c.length);
         },
         ZQ_S_OK},
        {58, "EcGetPrivateKey", Family::EcKey, false, false, kNone,
         [](T t, World&, Cell& c) {
             c.length = 64;
             return t.CryptoEcGetPrivateKey(c.As<ZqEcKey>(), c.out.data(), &c.length);
         },
         ZQ_S_OK},
        {59, "EcDeriveSecret", Family::EcKey, false, false, kNone,
         [](T t, World& w, Cell& c) {
             // The other party's key is the cell's own public key, exported from the same World
             // key. That is a valid agreement, as the point lies on the right curve.
             c.length = 64;
             return t.CryptoEcDeriveSecret(c.As<ZqEcKey>(), w.ecPublic.data(), w.ecPublicSize, c.out.data(),
                                           &c.length);
         },
         ZQ_S_OK},
        {60, "EcKeyDestroy", Family::EcKey, true, false, kNone,
         [](T t, World&, Cell& c) { return t.CryptoEcKeyDestroy(c.As<ZqEcKey>()); }, ZQ_S_OK, ZQ_E_INVALID_ARG,
         ZQ_S_OK},
        {61, "EcParamsDestroy", Family::EcParams, true, false, kNone,
         [](T t, World&, Cell& c) { return t.CryptoEcParamsDestroy(c.As<ZqEcParams>()); }, ZQ_S_OK},
    };
    return rows;
}

// Reads a slot by its number, so loops can test slots without naming members. A null result means
// the table does not offer that slot. The offsets are those of the header layout: slot 10 is read
// at 80 or at 44.
const void* SlotPointer(const CryptoExportTable& t, unsigned k) {
    const size_t offset = sizeof(void*) == 8 ? 8u * k : 4u * (k + 1);
    const void* p;
    // Copying bytes avoids reading a function pointer through a pointer of another type.
    std::memcpy(&p, reinterpret_cast<const uint8_t*>(&t) + offset, sizeof p);
    return p;
}

uint32_t Le32(const uint8_t* p) {
    // The bytes 01 02 00 00 give 0x0201 = 513. Each byte is widened before the shift, since a
    // value of 0x80 or more moved up by 24 would overflow an int.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The head's pointer fields: the pointer-sized words behind the tag and the
// head size whose value lies inside the context.
std::vector<size_t> PointerFields(const uint8_t* context, uint32_t total) {
    std::vector<size_t> fields;
    // Read from the context itself, so this function must get an undamaged one.
    const uint32_t headSize = Le32(context + 4);
    const auto base = reinterpret_cast<uintptr_t>(context);
    // Starts behind the 4-byte tag and the 4-byte size, and stops when a whole word no longer
    // fits. A head of 32 bytes in a 64-bit build is searched at 8, 16 and 24.
    for (size_t at = 8; at + sizeof(uintptr_t) <= headSize; at += sizeof(uintptr_t)) {
        uintptr_t v;
        std::memcpy(&v, context + at, sizeof v);
        // The upper bound is included, so a pointer to the first byte behind the context counts as
        // well.
        if (v >= base && v <= base + total) fields.push_back(at);
    }
    return fields;
}

ZQ_RESULT Expected(const Row& r, State s, Damage d) {
    // The order of these tests is the order of precedence the slots are held to: module state
    // first, then the RSA switch, then the handle. A damaged key given to AsymEncrypt with the
    // switch off must answer ZQ_E_DISABLED, not ZQ_E_INVALID_ARG.
    if (s == State::NotInitialised) return ZQ_E_NOT_INITIALIZED;
    // A destroy that skips this check is still judged by its handle: CipherDestroy in the error
    // state gives ZQ_S_OK for a valid context and ZQ_E_INVALID_ARG for a damaged one.
    if (s == State::ErrorState && !r.skipsErrorState) return ZQ_E_MODULE_ERROR_STATE;
    if (s == State::RsaSwitchOff && r.behindRsaSwitch) return ZQ_E_DISABLED;
    // Has to come before the general test for damage, because some slots accept such a key:
    // EcGetInfo still answers ZQ_S_OK.
    if (d == Damage::KeyPointerNull) return r.nullKey;
    if (d != Damage::Valid) return r.bad;
    return r.good;
}

std::string CellName(const Cell& c, State s) {
    std::string n = "slot " + std::to_string(c.row->slot) + " " + c.row->name + ", " + StateName(s) + ", " +
                    DamageName(c.damage);
    // The other kinds leave field at 0, where an offset would mislead. With it, two cells that
    // differ only in the pointer they damage can be told apart.
    if (c.damage == Damage::PointerNull || c.damage == Damage::PointerToHead)
        n += " (head offset " + std::to_string(c.field) + ")";
    return n;
}

// Builds the handle a cell hands over; false when the set-up failed.
bool Prepare(World& w, Cell& c) {
    const Family f = c.row->family;
    // The handle stays null and there is nothing to build or damage.
    if (f == Family::None) return true;
    // A digest slot gets a MAC context and all others get a digest context, so the handle is never
    // of the family the slot expects.
    const Family built = c.damage == Damage::Foreign ? (f == Family::Digest ? Family::Mac : Family::Digest) : f;
    uint32_t size = c.ctx.size();
    void* h = nullptr;
    const ZQ_RESULT r = Ops(built).create(w, c.ctx.data(), &size, &h);
    EXPECT_ZQ(ZQ_S_OK, r) << "creating a " << Ops(built).name << " context";
    if (r != ZQ_S_OK) return false;
    c.live = h;
    c.liveFamily = built;
    // From here on the context length is used rather than the buffer size; the foot tag is found
    // by counting back from it.
    c.total = Ops(built).plainSize != 0 ? Ops(built).plainSize : size;
    size = c.total;
    c.handle = h;
    uint8_t* p = c.ctx.data();
    // Must be taken before the damage below, or CleanUp would restore the damaged bytes.
    c.pristine.assign(p, p + size);
    switch (c.damage) {
        case Damage::Valid:
        case Damage::Foreign: break;
        case Damage::Copied:
            // Every byte is equal, so only the addresses stored in the context, which still point
            // into ctx, can give the copy away.
            std::memcpy(c.copy.data(), p, size);
            c.handle = c.copy.data();
            break;
        case Damage::Destroyed:
            // The handle keeps pointing at the memory, which is what a caller using a context
            // after its destroy would pass.
            EXPECT_ZQ(ZQ_S_OK, Ops(built).destroy(w, h));
            c.live = nullptr;
            break;
        // Changes one bit within the first four bytes, the tag.
        case Damage::HeadTag: p[1] ^= 0x20; break;
        // Flips one bit of the low size byte, so the size is off by exactly 4: 32 becomes 36, and
        // 36 becomes 32.
        case Damage::HeadSize: p[4] ^= 0x04; break;
        // The last byte of the context belongs to the foot tag.
        case Damage::FootTag: p[size - 1] ^= 0x01; break;
        case Damage::PointerNull: std::memset(p + c.field, 0, sizeof(void*)); break;
        case Damage::PointerToHead: {
            // This address is not null and lies inside the context, so a slot that tests only for
            // null or for the range would accept it. It has to compare with the exact address.
            const uintptr_t v = reinterpret_cast<uintptr_t>(p);
            std::memcpy(p + c.field, &v, sizeof v);
            break;
        }
        case Damage::Algorithm: p[0] ^= 0x02; break;
        // Overwrites the low byte of the curve id, which follows the 4-byte algorithm.
        case Damage::Curve: p[4] = 7; break;
        // The library key pointer comes after algorithm and curve id, at offset 8.
        case Damage::KeyPointerNull: std::memset(p + 8, 0, sizeof(void*)); break;
    }
    // The snapshot is taken from the handle's own memory and after the damage. For a copied
    // context that is copy and not ctx.
    const auto* hp = static_cast<const uint8_t*>(c.handle);
    c.before.assign(hp, hp + size);
    return true;
}

// Undoes the damage and releases what the cell holds. False where a release
// was refused (the error state keeps asymmetric keys).
bool CleanUp(World& w, Cell& c) {
    bool released = true;
    // A damaged object gets its bytes back (an EC key destroyed with a null
    // key pointer was wiped, and its library key is still to be freed).
    if (c.live != nullptr && c.damage != Damage::Valid)
        std::memcpy(c.ctx.data(), c.pristine.data(), c.pristine.size());
    // A valid cell did not get its bytes back above: its slot may have destroyed the context, and
    // restoring it would bring back an object already released.
    if (c.live != nullptr) {
        // A context that its own slot destroyed is all zero by now.
        if (Le32(c.ctx.data()) != 0) released = Ops(c.liveFamily).destroy(w, c.live) == ZQ_S_OK;
    }
    // Only create slots that were expected to succeed still have a pointer here. The destroy
    // stands left of the && so that it runs even if the release before it failed.
    if (c.created != nullptr && c.row->creates != Family::None)
        released = Ops(c.row->creates).destroy(w, c.created) == ZQ_S_OK && released;
    return released;
}

}  // namespace

const char* StateName(State s) {
    switch (s) {
        case State::NotInitialised: return "not initialised";
        case State::Initialised: return "initialised";
        case State::ErrorState: return "error state";
        case State::RsaSwitchOff: return "RSA switch off";
    }
    return "?";
}

// Lets a test show that the matrix is complete: an empty result means that every filled slot from
// 5 to 62 has at least one row.
std::vector<unsigned> SlotsWithoutRow(const CryptoExportTable& t) {
    std::vector<unsigned> missing;
    for (unsigned k = 5; k <= 62; ++k) {
        // A reserved slot, or one of a family left out of the table, needs no row while it is
        // null.
        if (SlotPointer(t, k) == nullptr) continue;
        bool found = false;
        for (const Row& r : Rows()) found = found || r.slot == k;
        // Tested after all rows were seen, so a missing slot is listed once.
        if (!found) missing.push_back(k);
    }
    return missing;
}

Figures Run(const CryptoExportTable& t, State state, const StateControl& control, const Translate& translate) {
    // Stays at the counts reached so far if the set-up fails, so a caller that checks the figures
    // notices a matrix that did not run.
    Figures figures;
    // Kept for the life of the process in the error state, where the
    // asymmetric destroy refuses and the keys stay with their buffers.
    auto* world = new World;
    world->Build(t);
    // A fatal assertion in Build returns only from Build, so it has to be noticed here. This is
    // also true if the same test had a fatal failure earlier.
    if (::testing::Test::HasFatalFailure()) return figures;

    // Pointer fields of each family's head, from one context of it.
    std::vector<std::pair<Family, std::vector<size_t>>> fields;
    // The fields are found by looking at a real context, so the matrix follows the head layout of
    // this build and word size. They are kept as offsets, which hold for other contexts of the
    // family at other addresses.
    for (const FamilyOps& o : Families()) {
        // EC objects have no head to search.
        if (o.plainSize != 0) continue;
        Buffer b;
        uint32_t size = b.size();
        void* h = nullptr;
        EXPECT_ZQ(ZQ_S_OK, o.create(*world, b.data(), &size, &h)) << o.name;
        fields.emplace_back(o.family, PointerFields(b.data(), size));
        // With fewer fields the pointer cells would silently be missing from the matrix.
        EXPECT_GE(fields.back().second.size(), 2u) << o.name << ": the object and foot pointers";
        // The buffer ends with this turn of the loop, so the context has to go first.
        o.destroy(*world, h);
    }

    // On the heap because the error state has to keep the cells after this function returns.
    auto* cells = new std::vector<std::unique_ptr<Cell>>;
    // No row has slot 0, so the first one is counted.
    unsigned lastSlot = 0;
    for (const Row& row : Rows()) {
        if (SlotPointer(t, row.slot) == nullptr) continue;
        // Slots 17 and 53 have two rows each but add one to the count.
        if (row.slot != lastSlot) ++figures.slots;
        lastSlot = row.slot;
        // Rows without a handle keep just this one kind.
        std::vector<std::pair<Damage, size_t>> kinds = {{Damage::Valid, 0}};
        // EC parameters get 5 cells and EC keys 6. A framed handle gets 7 and two more for each
        // pointer field, so a head with two such fields makes 11.
        if (row.family == Family::EcParams || row.family == Family::EcKey) {
            for (Damage d : {Damage::Foreign, Damage::Destroyed, Damage::Algorithm, Damage::Curve})
                kinds.emplace_back(d, 0);
            if (row.family == Family::EcKey) kinds.emplace_back(Damage::KeyPointerNull, 0);
        } else if (row.family != Family::None) {
            for (Damage d : {Damage::Foreign, Damage::Copied, Damage::Destroyed, Damage::HeadTag, Damage::HeadSize,
                             Damage::FootTag})
                kinds.emplace_back(d, 0);
            for (const auto& f : fields) {
                if (f.first != row.family) continue;
                // Each pointer is damaged alone, so a slot that leaves out the check of a single
                // field is found.
                for (size_t at : f.second) {
                    kinds.emplace_back(Damage::PointerNull, at);
                    kinds.emplace_back(Damage::PointerToHead, at);
                }
            }
        }
        for (const auto& k : kinds) {
            auto c = std::make_unique<Cell>();
            c->row = &row;
            c->damage = k.first;
            c->field = k.second;
            cells->push_back(std::move(c));
        }
    }
    // All contexts are built before the state is entered, because an uninitialised module or one
    // in the error state refuses the creates.
    for (auto& cp : *cells)
        if (!Prepare(*world, *cp)) return figures;

    control.enter();
    for (auto& cp : *cells) {
        Cell& c = *cp;
        // Kept apart from the translated code: the checks below ask whether the slot should have
        // failed, and that must not depend on the translation.
        const ZQ_RESULT expected = Expected(*c.row, state, c.damage);
        // An empty translate means the codes are compared as they are.
        const ZQ_RESULT want = translate ? translate(expected) : expected;
        // Calls run in row order and share the World, whose generator moves on with each key that
        // slot 53 makes from it.
        const ZQ_RESULT got = c.row->call(t, *world, c);
        EXPECT_ZQ(want, got) << CellName(c, state);
        // Holds for refusals because of the module state too, not only for bad handles. A
        // successful call may change its context, so it is not compared.
        if (expected < 0 && c.handle != nullptr) {
            const auto* hp = static_cast<const uint8_t*>(c.handle);
            EXPECT_TRUE(std::equal(c.before.begin(), c.before.end(), hp)) << CellName(c, state) << ": context changed";
        }
        // Whatever a refused call left there is not an object, and CleanUp must not try to destroy
        // it.
        if (expected < 0) c.created = nullptr;
        ++figures.cells;
    }
    // Has to come before the clean-up, since destroys are refused while the module is
    // uninitialised or the RSA switch is off.
    control.leave();

    bool allReleased = true;
    // CleanUp stands left of the && so that it runs for every cell, even after one release was
    // refused.
    for (auto& cp : *cells) allReleased = CleanUp(*world, *cp) && allReleased;
    if (state != State::ErrorState) {
        EXPECT_TRUE(allReleased) << "a context of the matrix could not be destroyed";
        // Follows the cells, whose destroys still use the World.
        world->Release();
        delete cells;
        delete world;
    } else {
        // The asymmetric keys cannot be released now: their buffers stay
        // reachable for the rest of the process.
        static auto* kept = new std::vector<std::pair<World*, std::vector<std::unique_ptr<Cell>>*>>;
        // The list is reached through a static pointer and is never deleted, so contexts the
        // module still regards as live keep their memory.
        kept->emplace_back(world, cells);
    }
    return figures;
}

}  // namespace matrix
