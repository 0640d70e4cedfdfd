// PBKDF2 on a MAC context: RFC 6070 and Wycheproof answers after the
// key-strength limit (only the last 7 bytes kept), the argument checks, the
// context it leaves behind (byte for byte what a derivation driven step by
// step through the MAC slots leaves), and the role of the context's key.
#include <openssl/evp.h>

#include <cstring>
#include <string>

#include "digest_client.h"

namespace {

using digesttest::Algo;
using digesttest::Bytes;
using digesttest::MacCtx;

// Derives keys through the table's CryptoPbkdf2Derive and compares the bytes with published
// vectors and with OpenSSL as the reference. A derivation that succeeds hands back zeros except in
// its last 7 bytes, so expected values pass through Limited first. Derive wraps the slot call with
// guard bytes, while StepByStep rebuilds the full result from the MAC init, update and final
// slots, with no limit applied. The MAC context is both input and output here: it may supply the
// key, and the state a derivation leaves in its buffer is checked too.
class Pbkdf2 : public zqtest::ModuleTest {};

// Cases above this many iterations (RFC 6070's 16777216) are left out to
// keep the suite fast; every other published case runs.
constexpr long kMaxIterations = 1000000;

// SHA-3 entries are passed over because they share the lengths 224 to 512 with SHA-2; without that
// test a bit length alone would not pick one MAC. 160 selects SHA-1.
const Algo& ByBits(uint32_t bits) {
    for (const Algo& a : digesttest::Algos())
        if (a.family != ZQ_DIGEST_SHA3 && a.bits == bits) return a;
    throw std::runtime_error("no such MAC");
}

// The published output with the limit applied: all but the last 7 bytes zero.
Bytes Limited(Bytes dk) {
    // Written as i + 7 < size because the size is unsigned: size - 7 would wrap for shorter
    // outputs. With 20 bytes, indices 0 to 12 are cleared and 13 to 19 kept; with 7 or fewer
    // nothing is cleared.
    for (size_t i = 0; i + 7 < dk.size(); ++i) dk[i] = 0;
    return dk;
}

// The reference value at full length, without the limit. Callers compare it raw where the slot
// leaves its bytes as derived, and through Limited where the slot succeeds.
Bytes OpensslPbkdf2(const Algo& a, const Bytes& password, const Bytes& salt, uint32_t iterations, size_t length) {
    Bytes out(length);
    PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), static_cast<int>(password.size()), salt.data(),
                      static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_get_digestbyname(a.evp),
                      static_cast<int>(length), out.data());
    return out;
}

// A pointer that is never null, even for an empty input: a null password
// means "the context's key".
const uint8_t* Ptr(const Bytes& b) {
    // Static, so the address stays valid after the return. The data() of an empty vector may be
    // null, so it can't be passed straight through.
    static const uint8_t none = 0;
    return b.empty() ? &none : b.data();
}

// Derives into a buffer with guard bytes behind the output; checks the guard.
Bytes Derive(const CryptoExportTable& t, MacCtx& m, const Bytes& password, const Bytes& salt, uint32_t iterations,
             size_t length, ZQ_RESULT expected = ZQ_S_OK) {
    // The slot is told length, not length + 8. For 32 bytes the buffer holds 40, and bytes 32 to
    // 39 must still be 0xEE after the call; the resize then cuts them off.
    Bytes out(length + 8, 0xEE);
    EXPECT_ZQ(expected, t.CryptoPbkdf2Derive(m.ctx, Ptr(password), static_cast<uint32_t>(password.size()),
                                             Ptr(salt), static_cast<uint32_t>(salt.size()), iterations, out.data(),
                                             static_cast<uint32_t>(length)));
    EXPECT_EQ(Bytes(8, 0xEE), Bytes(out.end() - 8, out.end())) << "written beyond the output";
    out.resize(length);
    return out;
}

// The RFC 6070 vectors spell a NUL byte as a backslash and a zero. The pair becomes one byte, so
// "pass\0word" is 10 characters in the file and 9 bytes here. A backslash before anything else, or
// at the end, is copied as it stands.
Bytes Text(const std::string& s) {
    Bytes out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '0') {
            out.push_back(0);
            ++i;
        } else {
            out.push_back(static_cast<uint8_t>(s[i]));
        }
    }
    return out;
}

TEST_F(Pbkdf2, Rfc6070) {
    const Algo& a = ByBits(160);
    // One context with an empty key serves all cases: each derivation re-keys it with its own
    // password, so the order of the cases doesn't matter.
    MacCtx m(T(), a, {});
    size_t ran = 0;
    for (const auto& r : zqtest::ReadRsp("pbkdf2/rfc-6070-PBKDF2-SHA1.txt")) {
        if (r.Int("ITERATIONS") > kMaxIterations) continue;
        const Bytes want = Limited(r.Hex("DERIVED_KEY"));
        const Bytes got = Derive(T(), m, Text(r.Get("PASSWORD")), Text(r.Get("SALT")),
                                 static_cast<uint32_t>(r.Int("ITERATIONS")), static_cast<size_t>(r.Int("LENGTH")));
        EXPECT_EQ(zqtest::ToHex(want), zqtest::ToHex(got)) << "line " << r.line;
        ++ran;
    }
    // Catches a vector file that yields nothing or a filter that drops too much. RFC 6070 has six
    // cases, and only the one with 16777216 iterations is skipped.
    EXPECT_EQ(5u, ran);
}

TEST_F(Pbkdf2, Wycheproof) {
    for (uint32_t bits : {160u, 224u, 256u, 384u, 512u}) {
        const Algo& a = ByBits(bits);
        // The file names follow the hash names, so 160 bits maps to "hmacsha1" while 256 gives
        // "hmacsha256".
        const std::string file = "pbkdf2/wycheproof_pbkdf2_hmacsha" + std::to_string(bits == 160 ? 1 : bits) +
                                 "_test.json";
        // This key must have no effect: Derive never passes a null password, even for an empty
        // one, so a result that used {9, 9, 9} would show up as a mismatch.
        MacCtx m(T(), a, {9, 9, 9});
        const zqtest::Json doc = zqtest::ReadJson(file);
        for (const auto& group : doc["testGroups"].items) {
            for (const auto& tc : group["tests"].items) {
                if (tc["iterationCount"].Int() > kMaxIterations) continue;
                // Every case is derived expecting ZQ_S_OK, so one marked otherwise stops the test
                // here instead of being compared on a wrong assumption.
                ASSERT_EQ("valid", tc["result"].str());
                const Bytes want = Limited(zqtest::FromHex(tc["dk"].str()));
                const Bytes got = Derive(T(), m, zqtest::FromHex(tc["password"].str()),
                                         zqtest::FromHex(tc["salt"].str()),
                                         static_cast<uint32_t>(tc["iterationCount"].Int()), want.size());
                EXPECT_EQ(zqtest::ToHex(want), zqtest::ToHex(got)) << file << " tcId " << tc["tcId"].Int();
            }
        }
    }
}

TEST_F(Pbkdf2, ArgumentsAndTheLimit) {
    const Algo& a = ByBits(256);
    MacCtx m(T(), a, {1});
    const Bytes pw = {'p', 'w'}, salt = {'s', 'a', 'l', 't'};
    // Each row starts from a call that would succeed and spoils one argument. The lengths are
    // passed on even when the pointer is null, which is what separates a null password of length
    // 2, refused, from a null password of length 0, which selects the context's key.
    struct Row {
        const char* what;
        bool nullMac, nullPassword, nullSalt, nullOut;
        uint32_t passwordLength, saltLength, iterations, outLength;
        ZQ_RESULT expected;
    };
    // 0x80000000 is one more than the largest signed 32-bit value. Those rows still pass buffers
    // of 2, 4 or 16 bytes, so the refusal has to come before any data is read or written at that
    // length.
    const Row rows[] = {
        {"null context", true, false, false, false, 2, 4, 1, 16, ZQ_E_INVALID_ARG},
        {"null out", false, false, false, true, 2, 4, 1, 16, ZQ_E_INVALID_ARG},
        {"null password with a length", false, true, false, false, 2, 4, 1, 16, ZQ_E_INVALID_ARG},
        {"null salt with a length", false, false, true, false, 2, 4, 1, 16, ZQ_E_INVALID_ARG},
        {"0 iterations", false, false, false, false, 2, 4, 0, 16, ZQ_E_INVALID_ARG},
        {"0 output bytes", false, false, false, false, 2, 4, 1, 0, ZQ_E_INVALID_ARG},
        {"password length 2^31", false, false, false, false, 0x80000000u, 4, 1, 16, ZQ_E_INVALID_ARG},
        {"salt length 2^31", false, false, false, false, 2, 0x80000000u, 1, 16, ZQ_E_INVALID_ARG},
        {"2^31 iterations", false, false, false, false, 2, 4, 0x80000000u, 16, ZQ_E_INVALID_ARG},
        {"2^31 output bytes", false, false, false, false, 2, 4, 1, 0x80000000u, ZQ_E_INVALID_ARG},
    };
    for (const Row& r : rows) {
        // A refused call must change neither the output nor the context, so both are compared with
        // their state before the call.
        const Bytes before = m.buffer;
        Bytes out(16, 0xEE);
        EXPECT_ZQ(r.expected, T().CryptoPbkdf2Derive(r.nullMac ? nullptr : m.ctx, r.nullPassword ? nullptr : pw.data(),
                                                     r.passwordLength, r.nullSalt ? nullptr : salt.data(),
                                                     r.saltLength, r.iterations, r.nullOut ? nullptr : out.data(),
                                                     r.outLength))
            << r.what;
        EXPECT_EQ(Bytes(16, 0xEE), out) << r.what;
        EXPECT_EQ(before, m.buffer) << r.what;
    }
    // Seven bytes or fewer: derived, then refused by the limit, bytes left as derived.
    for (size_t n : {1u, 7u}) {
        const Bytes got = Derive(T(), m, pw, salt, 3, n, ZQ_E_OVERFLOW);
        EXPECT_EQ(zqtest::ToHex(OpensslPbkdf2(a, pw, salt, 3, n)), zqtest::ToHex(got)) << n;
    }
    // The first length the limit lets through: byte 0 is cleared and bytes 1 to 7 are kept. The
    // check of eight[0] states this without relying on Limited.
    const Bytes eight = Derive(T(), m, pw, salt, 3, 8);
    EXPECT_EQ(zqtest::ToHex(Limited(OpensslPbkdf2(a, pw, salt, 3, 8))), zqtest::ToHex(eight));
    EXPECT_EQ(0, eight[0]);
    // An empty salt, given as null or not, is accepted.
    const Bytes empty = Derive(T(), m, pw, Bytes(), 2, 40);
    EXPECT_EQ(zqtest::ToHex(Limited(OpensslPbkdf2(a, pw, {}, 2, 40))), zqtest::ToHex(empty));
    // Derive turns an empty salt into a non-null pointer, so the really null salt needs a direct
    // call.
    Bytes out(40);
    EXPECT_ZQ(ZQ_S_OK, T().CryptoPbkdf2Derive(m.ctx, pw.data(), 2, nullptr, 0, 2, out.data(), 40));
    EXPECT_EQ(empty, out);
}

// The derivation as RFC 8018 5.2 spells it, driven through the MAC slots:
// every PRF call re-keys the context with the password.
Bytes StepByStep(const CryptoExportTable& t, ZqMacContext* mac, const Bytes& password, bool nullPassword,
                 const Bytes& salt, uint32_t iterations, uint32_t length) {
    // The PRF output length is read from the context, so the helper needs no algorithm argument.
    uint32_t bits = 0;
    EXPECT_ZQ(ZQ_S_OK, t.CryptoMacGetInfo(mac, ZQ_MAC_INFO_BITS, &bits));
    const uint32_t hLen = bits / 8;
    // Null re-initialises with the key the context already holds; an empty but non-null password
    // sets an empty key. Both have length 0, so only the pointer tells them apart.
    const void* pw = nullPassword ? nullptr : Ptr(password);
    const uint32_t pwLength = static_cast<uint32_t>(password.size());
    Bytes out(length), u(hLen);
    // Block numbers start at 1 and enter the MAC as four big-endian bytes. The last block is
    // trimmed by n: 45 bytes from a 20-byte MAC are built as 20, 20 and 5.
    for (uint32_t i = 1, done = 0; done < length; ++i) {
        const uint32_t n = std::min(hLen, length - done);
        const uint8_t index[4] = {static_cast<uint8_t>(i >> 24), static_cast<uint8_t>(i >> 16),
                                  static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
        EXPECT_ZQ(ZQ_S_OK, t.CryptoMacInit(mac, pw, pwLength));
        // An update with no bytes answers ZQ_S_FALSE, a success code of its own, so the expected
        // result depends on the salt.
        EXPECT_ZQ(salt.empty() ? ZQ_S_FALSE : ZQ_S_OK,
                  t.CryptoMacUpdate(mac, salt.data(), static_cast<uint32_t>(salt.size())));
        EXPECT_ZQ(ZQ_S_OK, t.CryptoMacUpdate(mac, index, 4));
        EXPECT_ZQ(ZQ_S_OK, t.CryptoMacFinal(mac, u.data(), hLen));
        std::memcpy(out.data() + done, u.data(), n);
        // Starts at 2 because the first PRF output is already in place; with one iteration the
        // loop doesn't run at all.
        for (uint32_t j = 2; j <= iterations; ++j) {
            EXPECT_ZQ(ZQ_S_OK, t.CryptoMacInit(mac, pw, pwLength));
            EXPECT_ZQ(ZQ_S_OK, t.CryptoMacUpdate(mac, u.data(), hLen));
            EXPECT_ZQ(ZQ_S_OK, t.CryptoMacFinal(mac, u.data(), hLen));
            // Only n bytes go into the output, but all hLen bytes of u feed the next round.
            // Trimming u as well would change every later value of a short last block.
            for (uint32_t k = 0; k < n; ++k) out[done + k] ^= u[k];
        }
        done += n;
    }
    return out;
}

TEST_F(Pbkdf2, LeavesTheContextAsTheStepByStepDerivation) {
    struct Case {
        uint32_t bits;
        size_t passwordLength;
        bool nullPassword;
        size_t saltLength;
        uint32_t iterations, length;
    };
    // The rows cross the edges of both algorithms: outputs of one block and of several with a
    // short last one, empty salts, an empty password next to a null one, and passwords up to, at
    // and above the HMAC block size. For example 128 bytes fill a SHA-384 block exactly, while 100
    // bytes exceed the 64 of SHA-256 and are hashed first. Each length is above 7, so the limit
    // doesn't refuse it.
    const Case cases[] = {
        {160, 8, false, 4, 1, 20},    {160, 8, false, 4, 50, 45},   {224, 30, false, 16, 7, 64},
        {256, 100, false, 0, 20, 80}, {256, 0, false, 8, 3, 32},    {256, 0, true, 8, 9, 70},
        {384, 128, false, 20, 11, 100}, {512, 200, false, 12, 13, 130}, {512, 0, true, 0, 2, 64},
    };
    for (const Case& c : cases) {
        const Algo& a = ByBits(c.bits);
        SCOPED_TRACE(std::string(a.evp) + " password " + std::to_string(c.passwordLength) + " iterations " +
                     std::to_string(c.iterations) + " length " + std::to_string(c.length));
        Bytes password(c.passwordLength), salt(c.saltLength);
        for (size_t i = 0; i < password.size(); ++i) password[i] = static_cast<uint8_t>(i * 7 + 1);
        for (size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<uint8_t>(i * 3 + 2);
        const Bytes prior = {'o', 'l', 'd'};
        // One buffer for both runs: the context holds its own address.
        MacCtx m(T(), a, prior);
        // Leaves the context in the middle of a message, so the derivation also has to replace
        // unfinished state.
        const Bytes data(33, 0x42);
        ASSERT_ZQ(ZQ_S_OK, T().CryptoMacUpdate(m.ctx, data.data(), 33));
        Bytes fast(c.length);
        ASSERT_ZQ(ZQ_S_OK, T().CryptoPbkdf2Derive(m.ctx, c.nullPassword ? nullptr : Ptr(password),
                                                  static_cast<uint32_t>(password.size()), salt.data(),
                                                  static_cast<uint32_t>(salt.size()), c.iterations, fast.data(),
                                                  c.length));
        // Copied before the destroy, which wipes the buffer.
        const Bytes afterFast = m.buffer;
        ASSERT_ZQ(ZQ_S_OK, T().CryptoMacDestroy(m.ctx));
        uint32_t size = static_cast<uint32_t>(m.buffer.size());
        // Same storage, prior key and 33 pending bytes as the first run, so the two final buffers
        // can differ only through the way of deriving.
        ASSERT_ZQ(ZQ_S_OK, T().CryptoMacCreate(a.family, 0, a.bits, prior.data(), 3, m.buffer.data(), &size, &m.ctx));
        ASSERT_ZQ(ZQ_S_OK, T().CryptoMacUpdate(m.ctx, data.data(), 33));
        const Bytes slow = StepByStep(T(), m.ctx, password, c.nullPassword, salt, c.iterations, c.length);
        EXPECT_EQ(afterFast, m.buffer) << "the contexts differ";
        // StepByStep applies no limit, so its result is limited to match the slot and compared raw
        // with OpenSSL below.
        EXPECT_EQ(zqtest::ToHex(Limited(slow)), zqtest::ToHex(fast));
        // And RFC 8018 agrees (a null password stands for the prior key).
        EXPECT_EQ(zqtest::ToHex(OpensslPbkdf2(a, c.nullPassword ? prior : password, salt, c.iterations, c.length)),
                  zqtest::ToHex(slow));
    }
}

TEST_F(Pbkdf2, TheContextAfterwardsAndItsPriorKey) {
    const Algo& a = ByBits(256);
    const Bytes pw = {'p', 'a', 's', 's'}, salt = {1, 2, 3}, data(20, 0x33);
    MacCtx one(T(), a, {'a'}), two(T(), a, {'b'});
    const Bytes d1 = Derive(T(), one, pw, salt, 5, 32), d2 = Derive(T(), two, pw, salt, 5, 32);
    EXPECT_EQ(d1, d2) << "a given password makes the prior key irrelevant";
    // Finished, and keyed with the password.
    EXPECT_ZQ(ZQ_E_INVALID_STATE, T().CryptoMacUpdate(one.ctx, data.data(), 20));
    // The password has replaced 'a' as the held key: the MAC that follows equals HMAC under pw.
    EXPECT_EQ(zqtest::ToHex(digesttest::EvpHmac(a, pw, data)), zqtest::ToHex(one.Mac(data)));
    // A null password of length 0 derives with the key the context holds.
    MacCtx three(T(), a, {'a'}), four(T(), a, {'b'});
    Bytes n3(32), n4(32);
    ASSERT_ZQ(ZQ_S_OK, T().CryptoPbkdf2Derive(three.ctx, nullptr, 0, salt.data(), 3, 5, n3.data(), 32));
    ASSERT_ZQ(ZQ_S_OK, T().CryptoPbkdf2Derive(four.ctx, nullptr, 0, salt.data(), 3, 5, n4.data(), 32));
    // Different prior keys must now give different output, the reverse of d1 and d2 above. The
    // next check pins n3 to 'a' used as the password.
    EXPECT_NE(n3, n4);
    EXPECT_EQ(zqtest::ToHex(Limited(OpensslPbkdf2(a, {'a'}, salt, 5, 32))), zqtest::ToHex(n3));
}

}  // namespace
