// Parameters, key objects, EC state blobs and key output through the table:
// the codes, sizes and bytes of each slot, the import checks one by one, and
// keys moving between the module and the system OpenSSL.
#include <openssl/evp.h>

#include <algorithm>
#include <initializer_list>
#include <memory>

#include "ec_client.h"

namespace {

using ectest::Bytes;
using ectest::Curve;

// Gives OpenSSL keys to unique_ptr, so they are freed even when an ASSERT macro returns early from
// a test.
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Adds no state to the module fixture, only helpers that make reference keys. The tests hold the
// module's output against these, so an error in the module cannot hide behind its own round trip.
class EcKeys : public zqtest::ModuleTest {
protected:
    // An oracle key pair and the full blob of it, built by the test.
    struct Pair {
        // Owning the key makes Pair movable but not copyable, which is why the tests pass it by
        // reference.
        Pkey oracle;
        // The public part is the compressed point. The scalar may be shorter than the field, so
        // expected sizes are taken from priv.size() and not from a constant.
        Bytes pub, priv, blob;
    };
    // Draws a new key on each call, so two pairs on one curve serve as two ECDH parties and blob
    // lengths can differ from run to run.
    static Pair MakePair(const Curve& c) {
        Pair p;
        p.oracle.reset(ectest::OracleGenerate(c.nid));
        p.pub = ectest::OraclePoint(p.oracle.get(), true);
        p.priv = ectest::OraclePrivate(p.oracle.get());
        p.blob = ectest::BuildBlob(c, p.pub, p.priv);
        return p;
    }
    // A scalar whose top byte is zero, so its minimal form is one byte short.
    static Bytes ShortScalar(const Curve& c) {
        // For a 24-byte field this gives 00 01 followed by 22 bytes of 5A. The 01 makes sure that
        // exactly one byte is dropped, leaving 23.
        Bytes d(c.fieldBytes, 0x5A);
        d[0] = 0;
        d[1] = 0x01;
        return ectest::Minimal(d);
    }
};

TEST_F(EcKeys, ParamsCreateAndDestroy) {
    uint8_t buffer[12];
    uint32_t size = 0;
    ZqEcParams* p = nullptr;
    // The size is still 0 here, yet the bad curve or algorithm is what gets reported: those checks
    // come before the size check.
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcParamsCreate(ZQ_ALG_EC, 4, buffer, &size, &p));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcParamsCreate(ZQ_ALG_EC, 0, buffer, &size, &p));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcParamsCreate(2, ZQ_EC_CURVE_SECP192K1, buffer, &size, &p));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcParamsCreate(ZQ_ALG_EC, ZQ_EC_CURVE_SECP192K1, buffer, nullptr, &p));
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoEcParamsCreate(ZQ_ALG_EC, ZQ_EC_CURVE_SECP192K1, nullptr, &size, &p));
    EXPECT_EQ(8u, size);
    // One byte under the 8 needed. The refusal must put 8 back, and the next call relies on that.
    size = 7;
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoEcParamsCreate(ZQ_ALG_EC, ZQ_EC_CURVE_SECP192K1, buffer, &size, &p));
    EXPECT_EQ(8u, size);
    // The size is 8 again after the refusal above, so the missing output pointer is the only thing
    // wrong with this call.
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcParamsCreate(ZQ_ALG_EC, ZQ_EC_CURVE_SECP192K1, buffer, &size, nullptr));
    // The four start offsets show that the object needs no alignment. At shift 3 it fills bytes 3
    // to 10, and byte 11, the last of the buffer, is the guard.
    for (uint8_t shift = 0; shift < 4; ++shift) {
        std::memset(buffer, 0xEE, sizeof buffer);
        // More than the object takes, so the 8 found afterwards must have been written by the
        // call.
        size = 11;
        ASSERT_ZQ(ZQ_S_OK, T().CryptoEcParamsCreate(ZQ_ALG_EC, ZQ_EC_CURVE_SECP384R1, buffer + shift, &size, &p));
        EXPECT_EQ(8u, size);
        EXPECT_EQ(static_cast<void*>(buffer + shift), static_cast<void*>(p));
        // Two little-endian 32-bit words: algorithm 1, then curve 3.
        EXPECT_EQ("0100000003000000", zqtest::ToHex(buffer + shift, 8));
        EXPECT_EQ(0xEE, buffer[shift + 8]) << "written beyond the object";
        ASSERT_ZQ(ZQ_S_OK, T().CryptoEcParamsDestroy(p));
        // Destroying clears the object, and the zero algorithm word is what lets the second
        // destroy recognise it as dead.
        EXPECT_EQ("0000000000000000", zqtest::ToHex(buffer + shift, 8));
        // A destroyed object is no parameters object any more.
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcParamsDestroy(p));
    }
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcParamsDestroy(nullptr));
}

// For each curve and export type the sequence is size query, buffer one byte short, successful
// export, then import of the result. A full secp192k1 blob with a 24-byte scalar takes 64 + 25 +
// 24 = 113 bytes.
TEST_F(EcKeys, ExportWritesTheBlobAndImportReadsIt) {
    for (const Curve& c : ectest::Curves()) {
        SCOPED_TRACE(c.name);
        Pair pair = MakePair(c);
        ectest::Key key(T());
        ASSERT_ZQ(ZQ_S_OK, key.Import(pair.blob));
        uint32_t bits = 0;
        EXPECT_ZQ(ZQ_S_OK, T().CryptoEcGetInfo(key.get(), ZQ_EC_INFO_FIELD_BITS, &bits));
        EXPECT_EQ(c.fieldBits, bits);
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcGetInfo(key.get(), 2, &bits));
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcGetInfo(key.get(), ZQ_EC_INFO_FIELD_BITS, nullptr));

        const struct {
            uint32_t type;
            // Which parts the blob must hold. PAIR and FULL name the same parts, so they are
            // expected to give identical bytes.
            bool pub, priv;
        } types[] = {{ZQ_KEY_EXPORT_PUBLIC, true, false},
                     {ZQ_KEY_EXPORT_PRIVATE, false, true},
                     {ZQ_KEY_EXPORT_PAIR, true, true},
                     {ZQ_KEY_EXPORT_FULL, true, true}};
        for (const auto& ty : types) {
            SCOPED_TRACE("export type " + std::to_string(ty.type));
            // A part that the type leaves out is passed as empty, so its length and its bytes are
            // both absent from the expected blob.
            const Bytes expected = ectest::BuildBlob(c, ty.pub ? pair.pub : Bytes{}, ty.priv ? pair.priv : Bytes{});
            uint32_t size = 0;
            EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoEcExportState(key.get(), ty.type, nullptr, &size));
            ASSERT_EQ(expected.size(), size);
            // The four extra bytes are offered to the module as room but must come back untouched,
            // which shows that it writes the blob's length and no more.
            Bytes out(size + 4, 0xEE);
            // The boundary case: one byte short must be refused, with the needed size reported
            // again.
            size -= 1;
            EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoEcExportState(key.get(), ty.type, out.data(), &size));
            EXPECT_EQ(expected.size(), size);
            EXPECT_EQ(0xEE, out[0]) << "a refused export writes nothing";
            size = static_cast<uint32_t>(out.size());
            ASSERT_ZQ(ZQ_S_OK, T().CryptoEcExportState(key.get(), ty.type, out.data(), &size));
            EXPECT_EQ(expected.size(), size);
            EXPECT_EQ("eeeeeeee", zqtest::ToHex(out.data() + size, 4));
            out.resize(size);
            EXPECT_EQ(zqtest::ToHex(expected), zqtest::ToHex(out));

            // Loading the blob gives back the parts it holds, and only those.
            ectest::Key back(T());
            ASSERT_ZQ(ZQ_S_OK, back.Import(out));
            Bytes pub, priv;
            // A missing part is reported as ZQ_E_CRYPTO_FAILED and not as an invalid argument,
            // because the key object itself is valid. Callers can tell the two cases apart.
            EXPECT_ZQ(ty.pub ? ZQ_S_OK : ZQ_E_CRYPTO_FAILED, back.Public(pub));
            EXPECT_ZQ(ty.priv ? ZQ_S_OK : ZQ_E_CRYPTO_FAILED, back.Private(priv));
            if (ty.pub) {
                EXPECT_EQ(zqtest::ToHex(pair.pub), zqtest::ToHex(pub));
            }
            if (ty.priv) {
                EXPECT_EQ(zqtest::ToHex(pair.priv), zqtest::ToHex(priv));
            }
            Bytes blob;
            // Export follows the same rule as the getters: it fails when the requested part is
            // absent and does not write a blob with an empty part.
            EXPECT_ZQ(ty.priv ? ZQ_S_OK : ZQ_E_CRYPTO_FAILED, back.Export(ZQ_KEY_EXPORT_PRIVATE, blob));
            EXPECT_ZQ(ty.pub ? ZQ_S_OK : ZQ_E_CRYPTO_FAILED, back.Export(ZQ_KEY_EXPORT_PUBLIC, blob));
        }
        uint32_t size = 1000;
        Bytes out(size);
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcExportState(key.get(), 0, out.data(), &size));
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcExportState(key.get(), 5, out.data(), &size));
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcExportState(key.get(), ZQ_KEY_EXPORT_FULL, out.data(), nullptr));
        // The refused types leave the size alone, unlike a buffer that is too small, where the
        // needed size is written.
        EXPECT_EQ(1000u, size);
    }
}

// The size of a full curve-3 blob is 64 + 49 + the scalar's minimal length,
// and a scalar one byte short travels as such.
TEST_F(EcKeys, ScalarLengthFollowsTheScalar) {
    for (const Curve& c : ectest::Curves()) {
        SCOPED_TRACE(c.name);
        const Bytes d = ShortScalar(c);
        Pkey oracle(ectest::OracleKey(c.nid, d));
        ASSERT_TRUE(oracle);
        ectest::Key key(T());
        ASSERT_ZQ(ZQ_S_OK, key.Import(ectest::BuildBlob(c, ectest::OraclePoint(oracle.get(), true), d)));
        Bytes priv, blob;
        ASSERT_ZQ(ZQ_S_OK, key.Private(priv));
        // The module must neither pad the scalar to the field width nor keep a leading zero. On
        // secp384r1 that means 47 bytes instead of 48.
        EXPECT_EQ(c.fieldBytes - 1, priv.size());
        EXPECT_EQ(zqtest::ToHex(d), zqtest::ToHex(priv));
        ASSERT_ZQ(ZQ_S_OK, key.Export(ZQ_KEY_EXPORT_FULL, blob));
        // On secp384r1 this is 64 + 49 + 47 = 160 bytes, so a caller cannot work out the blob size
        // from the curve alone.
        EXPECT_EQ(64u + c.publicLength + c.fieldBytes - 1, blob.size());
    }
    // secp224k1's order has 225 bits: a scalar above 2^224 takes 29 bytes.
    const Curve& c = ectest::CurveById(ZQ_EC_CURVE_SECP224K1);
    Bytes d(29, 0x11);
    d[0] = 0x01;
    d[1] = 0x00;  // below the order 0x01000...01DCE8...
    Pkey oracle(ectest::OracleKey(c.nid, d));
    ASSERT_TRUE(oracle);
    ectest::Key key(T());
    ASSERT_ZQ(ZQ_S_OK, key.Import(ectest::BuildBlob(c, ectest::OraclePoint(oracle.get(), true), d)));
    Bytes priv, blob;
    ASSERT_ZQ(ZQ_S_OK, key.Private(priv));
    EXPECT_EQ(zqtest::ToHex(d), zqtest::ToHex(priv));
    ASSERT_ZQ(ZQ_S_OK, key.Export(ZQ_KEY_EXPORT_FULL, blob));
    EXPECT_EQ(zqtest::ToHex(ectest::BuildBlob(c, ectest::OraclePoint(oracle.get(), true), d)), zqtest::ToHex(blob));
}

// Most of the cases start from one good secp384r1 blob and change a single thing, so a wrong
// result points at one check. Later blocks cover fields that are ignored, parts that leave a gap,
// and the handling of arguments and sizes.
TEST_F(EcKeys, ImportChecks) {
    const Curve& c = ectest::CurveById(ZQ_EC_CURVE_SECP384R1);
    const Pair pair = MakePair(c);
    const Bytes& good = pair.blob;  // 64 + 49 + up to 48
    // The bytes of both parts together. The fixed 64 are 56 in front of the parts and 8 behind
    // them, so a 48-byte scalar gives 49 + 48 = 97 here.
    const uint32_t data = static_cast<uint32_t>(good.size() - 64);
    // Copies the good blob and replaces one little-endian word. The offsets used are 8 header
    // size, 16 total size, 20 algorithm, 32 payload length, 36 inner magic, 40 curve, 44 public
    // length and 52 private length.
    auto with = [&](size_t off, uint32_t v) {
        Bytes b = good;
        ectest::PutLe(b, off, v);
        return b;
    };
    Bytes bigEndian = good;
    // Reverses the twelve words from offset 8 up to 56. The first 8 bytes, the two parts and the
    // foot stay as they were, so the magic at either end cannot be the cause of the refusal.
    for (size_t off = 8; off < 56; off += 4) std::reverse(bigEndian.begin() + static_cast<long>(off),
                                                         bigEndian.begin() + static_cast<long>(off + 4));
    Bytes longer = good;
    longer.push_back(0);
    // Here the total size agrees with the real length, so the extra byte has to be caught by some
    // other check than in the plain longer blob.
    Bytes longerFramed = with(16, static_cast<uint32_t>(good.size() + 1));
    longerFramed.push_back(0);
    const Bytes offCurve = ectest::BuildBlob(c, ectest::OffCurveCompressed(c.nid, 48), pair.priv);
    const Pair other = MakePair(ectest::CurveById(ZQ_EC_CURVE_SECP192K1));
    // A 25-byte point in a curve-3 blob. Its length fields are consistent, so the framing passes
    // and only the point decoding can refuse it.
    const Bytes wrongLength = ectest::BuildBlob(c, other.pub, pair.priv);
    // Offset 56 holds the 02 or 03 prefix of the compressed point, so the 48 bytes of x begin at
    // 57.
    Bytes x(good.begin() + 57, good.begin() + 57 + 48);
    // The marker and the length 1 + 48 + 48 = 97 are right for an uncompressed point, which leaves
    // the curve equation as the reason to refuse.
    Bytes uncompressedBad(97, 0x04);  // 04, then x twice: (x, x) is no point
    std::copy(x.begin(), x.end(), uncompressedBad.begin() + 1);
    std::copy(x.begin(), x.end(), uncompressedBad.begin() + 49);
    auto damaged = [&](size_t off) {
        Bytes b = good;
        // Flipping a bit always changes the byte, whatever it held, so the damage cannot be lost
        // by chance.
        b[off] ^= 0x20;
        return b;
    };
    // In the row with lengths that wrap, the public length 49 plus 4294967247 is exactly 2^32,
    // which is 0 in 32 bits. An import that only compared the 32-bit sum with the data would
    // accept it.
    const struct {
        const char* what;
        Bytes blob;
        bool atPoint;  // refused by the point decoding, after the object was begun
    } rows[] = {
        {"shorter than the frame", Bytes(good.begin(), good.begin() + 63), false},
        {"head magic", damaged(5), false},
        {"foot magic", damaged(good.size() - 1), false},
        {"EcKeyBlobHeader magic", with(36, 0x004B4345), false},
        {"algorithm 2", with(20, 2), false},
        {"descriptor word 3", with(28, 1), false},
        {"header size", with(8, 40), false},
        {"payload length", with(32, data - 1), false},
        {"total size", with(16, static_cast<uint32_t>(good.size() - 1)), false},
        {"one byte longer than the total", longer, false},
        {"one byte longer, framed", longerFramed, false},
        {"one byte shorter", Bytes(good.begin(), good.end() - 1), false},
        {"curve 0", with(40, 0), false},
        {"curve 4", with(40, 4), false},
        {"no part", ectest::BuildBlob(c, {}, {}), false},
        {"public length beyond the data", with(44, data + 1), false},
        {"private length beyond the data", with(52, data + 1), false},
        {"lengths that wrap", with(52, 0xFFFFFFFFu - 48), false},
        {"big-endian header words", bigEndian, false},
        {"public point off the curve", offCurve, true},
        {"a secp192k1 point", wrongLength, true},
        {"point at infinity", ectest::BuildBlob(c, Bytes{0x00}, pair.priv), true},
        {"uncompressed point off the curve", ectest::BuildBlob(c, uncompressedBad, {}), true},
        {"compressed point with x beyond p", ectest::BuildBlob(c, Bytes(49, 0xFF), {}), true},
        {"a scalar of zero", ectest::BuildBlob(c, {}, Bytes{0x00, 0x00}), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ectest::Key key(T());
        EXPECT_ZQ(ZQ_E_INVALID_ARG, key.Import(row.blob));
        EXPECT_EQ(nullptr, key.get());
        if (row.atPoint) {
            // The object keeps algorithm and curve, and no key pointer.
            void* pointer = reinterpret_cast<void*>(1);
            // The pointer follows the two 32-bit words, at offset 8. The local value started as 1,
            // so a null here must have come from the object.
            std::memcpy(&pointer, key.buffer() + 8, sizeof pointer);
            EXPECT_EQ(nullptr, pointer);
            EXPECT_EQ("0100000003000000", zqtest::ToHex(key.buffer(), 8));
        } else {
            // 32 hex digits are 16 bytes of 0xCC, the fill that the buffer had before the import.
            // Framing errors must be found before the object is touched.
            EXPECT_EQ(std::string(32, 'c'), zqtest::ToHex(key.buffer(), 16)) << "a refused blob writes nothing";
        }
    }
    // Fields the import does not examine.
    for (const Bytes& b : {with(12, 2), with(24, 999), with(48, 7)}) {
        ectest::Key key(T());
        EXPECT_ZQ(ZQ_S_OK, key.Import(b));
    }
    // Both parts present but not filling the data.
    {
        Bytes b = ectest::BuildBlob(c, pair.pub, pair.priv);
        // The parts now claim one byte less than the data holds. A length that reaches too far is
        // an invalid argument, whereas this gap has its own code, ZQ_E_UNEXPECTED.
        ectest::PutLe(b, 52, static_cast<uint32_t>(pair.priv.size() - 1));
        ectest::Key key(T());
        EXPECT_ZQ(ZQ_E_UNEXPECTED, key.Import(b));
        EXPECT_EQ(nullptr, key.get());
    }
    // Arguments and size negotiation.
    uint8_t buffer[20];
    uint32_t size = 0;
    ZqEcKey* k = nullptr;
    const uint32_t n = static_cast<uint32_t>(good.size());
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcImportState(nullptr, n, buffer, &size, &k));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcImportState(good.data(), n, buffer, nullptr, &k));
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoEcImportState(good.data(), n, nullptr, &size, &k));
    // Two 32-bit words and one pointer: 8 + 8 bytes on a 64-bit build, 8 + 4 on a 32-bit one.
    EXPECT_EQ(sizeof(void*) == 8 ? 16u : 12u, size);
    size -= 1;
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoEcImportState(good.data(), n, buffer, &size, &k));
    // The refusal before this restored the full object size, so only the missing output pointer is
    // left to object to.
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcImportState(good.data(), n, buffer, &size, nullptr));
    // Larger than the object on purpose. Creating parameters or exporting a blob writes the used
    // size back on success, but import does not.
    size = 20;
    ASSERT_ZQ(ZQ_S_OK, T().CryptoEcImportState(good.data(), n, buffer, &size, &k));
    EXPECT_EQ(20u, size) << "import leaves the size as passed";
    EXPECT_ZQ(ZQ_S_OK, T().CryptoEcKeyDestroy(k));
    // Destroy clears the whole object, key pointer included. The second destroy therefore finds no
    // valid algorithm and is refused without freeing the key twice.
    EXPECT_EQ(std::string(2 * (sizeof(void*) == 8 ? 16 : 12), '0'), zqtest::ToHex(buffer, sizeof(void*) == 8 ? 16 : 12));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcKeyDestroy(k)) << "second destroy";
}

TEST_F(EcKeys, OutputSizesAndCodes) {
    const Curve& c3 = ectest::CurveById(ZQ_EC_CURVE_SECP384R1);
    const Pair pair = MakePair(c3);
    ectest::Key key(T());
    ASSERT_ZQ(ZQ_S_OK, key.Import(pair.blob));
    uint8_t out[100];
    uint32_t length = 0;
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoEcGetPublicKey(key.get(), nullptr, &length));
    EXPECT_EQ(49u, length);
    length = 48;
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoEcGetPublicKey(key.get(), out, &length));
    EXPECT_EQ(49u, length);
    std::memset(out, 0xEE, sizeof out);
    length = 100;
    ASSERT_ZQ(ZQ_S_OK, T().CryptoEcGetPublicKey(key.get(), out, &length));
    // One prefix byte and 48 bytes of x. On success the length changes from the room offered to
    // the bytes written.
    EXPECT_EQ(49u, length);
    EXPECT_TRUE(out[0] == 0x02 || out[0] == 0x03);
    EXPECT_EQ(0xEE, out[49]);
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcGetPublicKey(key.get(), out, nullptr));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcGetPrivateKey(key.get(), out, nullptr));
    // The scalar's length varies with the key, so the short buffer is measured from this key and
    // not from the field width.
    length = static_cast<uint32_t>(pair.priv.size() - 1);
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoEcGetPrivateKey(key.get(), out, &length));
    EXPECT_EQ(pair.priv.size(), length);

    // ECDH output rules on a curve-1 key.
    const Curve& c1 = ectest::CurveById(ZQ_EC_CURVE_SECP192K1);
    const Pair a = MakePair(c1), b = MakePair(c1);
    ectest::Key k1(T());
    ASSERT_ZQ(ZQ_S_OK, k1.Import(a.blob));
    length = 23;
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoEcDeriveSecret(k1.get(), b.pub.data(), 25, out, &length));
    EXPECT_EQ(24u, length);
    length = 100;
    // A null buffer counts as a size query even when the stated length would be enough, and 100 is
    // replaced by 24.
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoEcDeriveSecret(k1.get(), b.pub.data(), 25, nullptr, &length));
    EXPECT_EQ(24u, length);
    std::memset(out, 0xEE, sizeof out);
    length = 100;
    ASSERT_ZQ(ZQ_S_OK, T().CryptoEcDeriveSecret(k1.get(), b.pub.data(), 25, out, &length));
    // Unlike the public key getter, a successful derive leaves the length as passed. The caller
    // has to know that 24 bytes were written, or ask first.
    EXPECT_EQ(100u, length);
    EXPECT_EQ(zqtest::ToHex(ectest::OracleDerive(a.oracle.get(), b.oracle.get())), zqtest::ToHex(out, 24));
    EXPECT_EQ(0xEE, out[24]);
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcDeriveSecret(k1.get(), b.pub.data(), 25, out, nullptr));

    // Peers that are no point of the key's curve.
    const Bytes offCurve = ectest::OffCurveCompressed(c1.nid, 24);
    // Loses one byte of x, so the prefix still promises a compressed point but only 23 of its 24
    // coordinate bytes follow.
    Bytes truncated(b.pub.begin(), b.pub.end() - 1);
    const Bytes infinity = {0x00};
    const Bytes otherCurve = pair.pub;
    // The secp384r1 point in its 97-byte form, so the foreign curve is tried both compressed and
    // uncompressed.
    const Bytes uncompressed3 = ectest::OraclePoint(pair.oracle.get(), false);
    for (const Bytes* peer : std::initializer_list<const Bytes*>{&offCurve, &truncated, &infinity, &otherCurve, &uncompressed3}) {
        std::memset(out, 0xEE, sizeof out);
        length = 100;
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcDeriveSecret(k1.get(), peer->data(),
                                                             static_cast<uint32_t>(peer->size()), out, &length))
            << zqtest::ToHex(*peer);
        EXPECT_EQ(0xEE, out[0]);
        // A bad peer leaves the output and the length unchanged, so the length must not be read as
        // a needed size after this code.
        EXPECT_EQ(100u, length);
    }
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcDeriveSecret(k1.get(), b.pub.data(), 0, out, &length));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcDeriveSecret(k1.get(), nullptr, 25, out, &length));

    // A key holding only the public point.
    ectest::Key pubOnly(T());
    ASSERT_ZQ(ZQ_S_OK, pubOnly.Import(ectest::BuildBlob(c1, a.pub, {})));
    length = 100;
    // Deriving without a scalar is an invalid argument, while asking the same key for its scalar
    // fails with ZQ_E_CRYPTO_FAILED. Code that maps one to the other would break here.
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcDeriveSecret(pubOnly.get(), b.pub.data(), 25, out, &length));
    EXPECT_ZQ(ZQ_E_CRYPTO_FAILED, T().CryptoEcGetPrivateKey(pubOnly.get(), out, &length));
    // A key holding only the scalar.
    ectest::Key privOnly(T());
    ASSERT_ZQ(ZQ_S_OK, privOnly.Import(ectest::BuildBlob(c1, {}, a.priv)));
    // Importing a bare scalar does not fill in the public point, although that could be computed
    // from it.
    EXPECT_ZQ(ZQ_E_CRYPTO_FAILED, T().CryptoEcGetPublicKey(privOnly.get(), out, &length));
}

// Damaged or foreign objects are refused by every slot that takes a key.
TEST_F(EcKeys, DamagedObjects) {
    const Pair pair = MakePair(ectest::CurveById(ZQ_EC_CURVE_SECP192K1));
    ectest::Key live(T());
    ASSERT_ZQ(ZQ_S_OK, live.Import(pair.blob));
    // 16 bytes hold the object on both builds: it is 16 bytes long with 64-bit pointers and 12
    // with 32-bit ones.
    uint8_t good[16];
    // The damaged copies made from this carry the same key pointer as the live object, which stays
    // the owner. They must be refused before that pointer is used or freed.
    std::memcpy(good, live.buffer(), sizeof good);
    // The last array has a valid algorithm and curve 1 but a null pointer, so it passes the checks
    // on the first two words and has to fail on the pointer.
    uint8_t wrongAlgorithm[16], wrongCurve[16], noPointer[16] = {1, 0, 0, 0, 1, 0, 0, 0};
    std::memcpy(wrongAlgorithm, good, 16);
    wrongAlgorithm[0] = 2;
    std::memcpy(wrongCurve, good, 16);
    wrongCurve[4] = 4;
    const struct {
        const char* what;
        const uint8_t* object;
    } rows[] = {{"null", nullptr}, {"algorithm 2", wrongAlgorithm}, {"curve 4", wrongCurve}, {"no key", noPointer}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto* k = reinterpret_cast<const ZqEcKey*>(row.object);
        uint8_t out[200];
        uint32_t length = sizeof out, value = 0;
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcGetPublicKey(k, out, &length));
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcGetPrivateKey(k, out, &length));
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcExportState(k, ZQ_KEY_EXPORT_FULL, out, &length));
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcDeriveSecret(k, pair.pub.data(), 25, out, &length));
        // The object without a key is left out of these two calls, so the test sets no expectation
        // for it there.
        if (row.object != noPointer) {
            EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcGetInfo(k, ZQ_EC_INFO_FIELD_BITS, &value));
            // Destroy takes a writable object and clears it on success, so it is given a copy and
            // not the const row.
            uint8_t copy[16] = {};
            if (row.object != nullptr) std::memcpy(copy, row.object, 16);
            EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcKeyDestroy(row.object ? reinterpret_cast<ZqEcKey*>(copy) : nullptr));
        }
    }
}

// Keys move both ways between the module and the system OpenSSL, and both
// derive the same secrets from compressed and uncompressed points.
TEST_F(EcKeys, InteroperateWithOpenSsl) {
    for (const Curve& c : ectest::Curves()) {
        SCOPED_TRACE(c.name);
        // OpenSSL to the module.
        Pair a = MakePair(c), b = MakePair(c);
        ectest::Key ka(T()), kb(T());
        ASSERT_ZQ(ZQ_S_OK, ka.Import(a.blob));
        // This side holds the scalar alone, which shows that deriving needs no public point in the
        // key.
        ASSERT_ZQ(ZQ_S_OK, kb.Import(ectest::BuildBlob(c, {}, b.priv)));
        Bytes pa, sab, sba;
        ASSERT_ZQ(ZQ_S_OK, ka.Public(pa));
        EXPECT_EQ(zqtest::ToHex(a.pub), zqtest::ToHex(pa));
        const Bytes expected = ectest::OracleDerive(a.oracle.get(), b.oracle.get());
        // The secret is the x coordinate at full field width, leading zeros included: 24, 28 or 48
        // bytes depending on the curve.
        ASSERT_EQ(c.fieldBytes, expected.size());
        for (bool compressed : {true, false}) {
            ASSERT_ZQ(ZQ_S_OK, ka.Derive(ectest::OraclePoint(b.oracle.get(), compressed), sab));
            ASSERT_ZQ(ZQ_S_OK, kb.Derive(ectest::OraclePoint(a.oracle.get(), compressed), sba));
            EXPECT_EQ(zqtest::ToHex(expected), zqtest::ToHex(sab));
            EXPECT_EQ(zqtest::ToHex(expected), zqtest::ToHex(sba));
        }
        // The module's blob to OpenSSL: the scalar gives the same point there.
        Bytes blob;
        ASSERT_ZQ(ZQ_S_OK, ka.Export(ZQ_KEY_EXPORT_FULL, blob));
        const uint32_t pubLength = ectest::GetLe(blob, 44), privLength = ectest::GetLe(blob, 52);
        ASSERT_EQ(c.publicLength, pubLength);
        // The scalar starts right after the point. With a 25-byte secp192k1 point that is offset
        // 56 + 25 = 81.
        const Bytes scalar(blob.begin() + 56 + pubLength, blob.begin() + 56 + pubLength + privLength);
        Pkey loaded(ectest::OracleKey(c.nid, scalar));
        ASSERT_TRUE(loaded);
        // The oracle computes the point from the scalar alone, so a match shows that the two parts
        // of the blob belong to one key.
        EXPECT_EQ(zqtest::ToHex(Bytes(blob.begin() + 56, blob.begin() + 56 + pubLength)),
                  zqtest::ToHex(ectest::OraclePoint(loaded.get(), true)));
        Pkey publicOnly(ectest::OraclePublicKey(c.nid, pa));
        ASSERT_TRUE(publicOnly);
        // The other direction of the exchange: OpenSSL uses the second party's scalar with the
        // point that the module wrote out and must reach the same secret.
        EXPECT_EQ(zqtest::ToHex(expected), zqtest::ToHex(ectest::OracleDerive(b.oracle.get(), publicOnly.get())));
    }
}

TEST_F(EcKeys, NotInitialisedAndRsaSwitch) {
    // A start value that is neither 0 nor 1, so the 0 checked below must have been stored by the
    // call.
    uint32_t rsa = 9;
    ASSERT_ZQ(ZQ_S_OK, T().CryptoGetParameter(ZQ_PARAM_RSA_ENABLE, &rsa));
    ASSERT_EQ(0u, rsa) << "every EC test runs with the RSA slots switched off";
    const Pair pair = MakePair(ectest::CurveById(ZQ_EC_CURVE_SECP192K1));
    ectest::Key key(T());
    ASSERT_ZQ(ZQ_S_OK, key.Import(pair.blob));
    // The key is made first because the slots below need a live object, to show that the state and
    // not a bad object causes the refusals.
    ASSERT_ZQ(ZQ_S_OK, T().CryptoUninitialize());
    uint8_t out[200];
    uint32_t length = sizeof out, value;
    ZqEcParams* p;
    ZqEcKey* k;
    EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, T().CryptoEcParamsCreate(ZQ_ALG_EC, 1, out, &length, &p));
    // Several of these calls also pass null objects or a zero length. They still report the
    // missing initialisation, so that check comes before those on the arguments.
    EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, T().CryptoEcGenerateKey(nullptr, nullptr, out, &length, &k));
    EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, T().CryptoEcGetInfo(key.get(), 1, &value));
    EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, T().CryptoEcExportState(key.get(), 4, out, &length));
    EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, T().CryptoEcImportState(pair.blob.data(), 0, out, &length, &k));
    EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, T().CryptoEcGetPublicKey(key.get(), out, &length));
    EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, T().CryptoEcGetPrivateKey(key.get(), out, &length));
    EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, T().CryptoEcDeriveSecret(key.get(), out, 0, out, &length));
    EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, T().CryptoEcKeyDestroy(key.get()));
    EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, T().CryptoEcParamsDestroy(nullptr));
    // Destroying the key was refused while the module was down, so it is started again before the
    // key leaves scope and the fixture is torn down.
    ASSERT_ZQ(ZQ_S_OK, T().CryptoInitialize());
}

}  // namespace

namespace {

// Blobs written by the 64-bit library, checked in: every build reads them
// and writes them again byte for byte, and their keys agree with OpenSSL.
TEST_F(EcKeys, FixtureBlobsReadAndWrittenAlike) {
    for (const Curve& c : ectest::Curves()) {
        SCOPED_TRACE(c.name);
        const std::string base = std::string(ZQ_EC_FIXTURES_DIR) + "/" + c.name;
        // Party a comes as one full blob and party b as two halves in separate files. The order
        // matters: keys[0] is a, keys[1] is b's point and keys[2] is b's scalar.
        const struct {
            const char* file;
            uint32_t type;
        } files[] = {{"-a-full.blob", ZQ_KEY_EXPORT_FULL},
                     {"-b-public.blob", ZQ_KEY_EXPORT_PUBLIC},
                     {"-b-private.blob", ZQ_KEY_EXPORT_PRIVATE}};
        ectest::Key keys[3] = {ectest::Key(T()), ectest::Key(T()), ectest::Key(T())};
        for (int i = 0; i < 3; ++i) {
            const std::string text = zqtest::ReadFile(base + files[i].file);
            const Bytes blob(text.begin(), text.end());
            // 64 bytes are the frame without any part, so a usable fixture must be longer.
            ASSERT_GT(blob.size(), 64u) << files[i].file;
            ASSERT_ZQ(ZQ_S_OK, keys[i].Import(blob)) << files[i].file;
            Bytes again;
            // The type has to match what the file holds, since exporting an absent part fails.
            ASSERT_ZQ(ZQ_S_OK, keys[i].Export(files[i].type, again));
            EXPECT_EQ(zqtest::ToHex(blob), zqtest::ToHex(again)) << files[i].file;
        }
        Bytes aPub, aPriv, bPub, bPriv, ab, ba;
        ASSERT_ZQ(ZQ_S_OK, keys[0].Public(aPub));
        ASSERT_ZQ(ZQ_S_OK, keys[0].Private(aPriv));
        ASSERT_ZQ(ZQ_S_OK, keys[1].Public(bPub));
        ASSERT_ZQ(ZQ_S_OK, keys[2].Private(bPriv));
        // Both sides of the exchange: a's scalar with b's point, then b's scalar with a's point.
        // The two results are compared at the end.
        ASSERT_ZQ(ZQ_S_OK, keys[0].Derive(bPub, ab));
        ASSERT_ZQ(ZQ_S_OK, keys[2].Derive(aPub, ba));
        Pkey oa(ectest::OracleKey(c.nid, aPriv)), ob(ectest::OracleKey(c.nid, bPriv));
        ASSERT_TRUE(oa && ob);
        EXPECT_EQ(zqtest::ToHex(aPub), zqtest::ToHex(ectest::OraclePoint(oa.get(), true)));
        // The halves of b were never loaded together, so this is where the public file is shown to
        // belong to the private one.
        EXPECT_EQ(zqtest::ToHex(bPub), zqtest::ToHex(ectest::OraclePoint(ob.get(), true)));
        EXPECT_EQ(zqtest::ToHex(ectest::OracleDerive(oa.get(), ob.get())), zqtest::ToHex(ab));
        EXPECT_EQ(zqtest::ToHex(ab), zqtest::ToHex(ba));
    }
}

}  // namespace
