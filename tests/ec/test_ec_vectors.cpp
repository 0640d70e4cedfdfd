// Published ECDH answers through the table, every private key loaded from an
// EC state blob: Wycheproof secp384r1 (raw points and SubjectPublicKeyInfo),
// CAVP P-384 CDH, and the secp192k1 and secp224k1 records.
#include "ec_client.h"

namespace {

using ectest::Bytes;
using ectest::Curve;

class EcVectors : public zqtest::ModuleTest {
protected:
    void RunWycheproof(const char* file, bool spki);
};

// The subjectPublicKey bits of a DER SubjectPublicKeyInfo; false where the
// outer structure cannot be walked.
bool SpkiPoint(const Bytes& der, Bytes* point) {
    size_t pos = 0;
    auto header = [&](uint8_t tag, size_t* len) {
        if (pos + 2 > der.size() || der[pos] != tag) return false;
        size_t n = der[pos + 1];
        pos += 2;
        if (n & 0x80) {
            const size_t bytes = n & 0x7F;
            if (bytes == 0 || bytes > 2 || pos + bytes > der.size()) return false;
            n = 0;
            for (size_t i = 0; i < bytes; ++i) n = n << 8 | der[pos++];
        }
        if (pos + n > der.size()) return false;
        *len = n;
        return true;
    };
    size_t len;
    if (!header(0x30, &len)) return false;
    if (!header(0x30, &len)) return false;
    pos += len;  // algorithm identifier and curve parameters
    if (!header(0x03, &len) || len < 1 || der[pos] != 0) return false;
    point->assign(der.begin() + static_cast<long>(pos + 1), der.begin() + static_cast<long>(pos + len));
    return true;
}

void EcVectors::RunWycheproof(const char* file, bool spki) {
    const zqtest::Json doc = zqtest::ReadJson(file);
    const Curve& c = ectest::CurveById(ZQ_EC_CURVE_SECP384R1);
    size_t valid = 0, refused = 0;
    for (const zqtest::Json& group : doc["testGroups"].items) {
        ASSERT_EQ("secp384r1", group["curve"].str());
        for (const zqtest::Json& tc : group["tests"].items) {
            SCOPED_TRACE(std::string(file) + " tcId " + tc["tcId"].text + ": " + tc["comment"].str());
            const std::string result = tc["result"].str();
            Bytes point = zqtest::FromHex(tc["public"].str());
            if (spki && !SpkiPoint(Bytes(point), &point)) {
                ASSERT_NE("valid", result) << "a valid case must have a readable structure";
                continue;
            }
            // A private-only key from the scalar's minimal bytes.
            ectest::Key key(T());
            ASSERT_ZQ(ZQ_S_OK, key.Import(ectest::BuildBlob(c, {}, ectest::Minimal(zqtest::FromHex(tc["private"].str())))));
            Bytes secret;
            const ZQ_RESULT r = key.Derive(point, secret);
            if (result == "valid") {
                ASSERT_ZQ(ZQ_S_OK, r);
                EXPECT_EQ(tc["shared"].str(), zqtest::ToHex(secret));
                ++valid;
            } else if (result == "acceptable") {
                if (r >= 0) {
                    EXPECT_EQ(tc["shared"].str(), zqtest::ToHex(secret));
                }
            } else if (!spki || !ectest::OracleOnCurve(c.nid, point)) {
                // Invalid: every point that is no point of secp384r1 is refused.
                // (Some SubjectPublicKeyInfo cases are invalid for their curve
                // parameters alone; the module sees only the point.)
                EXPECT_ZQ(ZQ_E_INVALID_ARG, r);
                ++refused;
            }
        }
    }
    EXPECT_EQ(771u, valid);
    EXPECT_GE(refused, spki ? 30u : 18u);
}

TEST_F(EcVectors, WycheproofPoints) {
    RunWycheproof("ecdh/wycheproof_ecdh_secp384r1_ecpoint_test.json", false);
}

TEST_F(EcVectors, WycheproofSubjectPublicKeyInfo) {
    RunWycheproof("ecdh/wycheproof_ecdh_secp384r1_test.json", true);
}

// CAVP: the IUT's scalar and point go into one blob (point compressed by
// its y parity); the CAVS point is given uncompressed and compressed.
TEST_F(EcVectors, CavpP384) {
    const Curve& c = ectest::CurveById(ZQ_EC_CURVE_SECP384R1);
    size_t n = 0;
    for (const zqtest::RspRecord& rec : zqtest::ReadRsp("ecdh/KAS_ECC_CDH_PrimitiveTest_P-384.txt")) {
        if (!rec.Has("ZIUT")) continue;
        SCOPED_TRACE("line " + std::to_string(rec.line));
        const Bytes qy = rec.Hex("QIUTy");
        Bytes own = {static_cast<uint8_t>(0x02 | (qy.back() & 1))};
        const Bytes qx = rec.Hex("QIUTx");
        own.insert(own.end(), qx.begin(), qx.end());
        ectest::Key key(T());
        ASSERT_ZQ(ZQ_S_OK, key.Import(ectest::BuildBlob(c, own, ectest::Minimal(rec.Hex("dIUT")))));
        Bytes pub;
        ASSERT_ZQ(ZQ_S_OK, key.Public(pub));
        EXPECT_EQ(zqtest::ToHex(own), zqtest::ToHex(pub));

        const Bytes px = rec.Hex("QCAVSx"), py = rec.Hex("QCAVSy");
        Bytes uncompressed = {0x04};
        uncompressed.insert(uncompressed.end(), px.begin(), px.end());
        uncompressed.insert(uncompressed.end(), py.begin(), py.end());
        Bytes compressed = {static_cast<uint8_t>(0x02 | (py.back() & 1))};
        compressed.insert(compressed.end(), px.begin(), px.end());
        for (const Bytes& peer : {uncompressed, compressed}) {
            Bytes secret;
            ASSERT_ZQ(ZQ_S_OK, key.Derive(peer, secret));
            EXPECT_EQ(zqtest::ToHex(rec.Hex("ZIUT")), zqtest::ToHex(secret));
        }
        ++n;
    }
    EXPECT_EQ(25u, n);
}

// secp192k1 and secp224k1: both directions of each record, the peer point
// compressed and uncompressed, each key loaded with its own public point.
TEST_F(EcVectors, KoblitzRecords) {
    size_t n = 0;
    for (const zqtest::RspRecord& rec : zqtest::ReadRsp("ecdh/ECDH_secp192k1_secp224k1_mbedtls.txt")) {
        if (!rec.Has("Zx")) continue;
        const std::string name = rec.section.begin()->first;
        SCOPED_TRACE(name);
        const Curve& c = ectest::CurveById(name == "secp192k1" ? ZQ_EC_CURVE_SECP192K1 : ZQ_EC_CURVE_SECP224K1);
        ASSERT_EQ(c.name, name);
        const Bytes zx = ectest::PadLeft(rec.Hex("Zx"), c.fieldBytes);
        for (const char* side : {"A", "B"}) {
            const char* other = side[0] == 'A' ? "B" : "A";
            const Bytes ox = ectest::PadLeft(rec.Hex(std::string("Q") + other + "x"), c.fieldBytes);
            const Bytes oy = ectest::PadLeft(rec.Hex(std::string("Q") + other + "y"), c.fieldBytes);
            const Bytes mx = ectest::PadLeft(rec.Hex(std::string("Q") + side + "x"), c.fieldBytes);
            const Bytes my = ectest::PadLeft(rec.Hex(std::string("Q") + side + "y"), c.fieldBytes);
            Bytes own = {static_cast<uint8_t>(0x02 | (my.back() & 1))};
            own.insert(own.end(), mx.begin(), mx.end());
            ectest::Key key(T());
            ASSERT_ZQ(ZQ_S_OK, key.Import(ectest::BuildBlob(c, own, ectest::Minimal(rec.Hex(std::string("d") + side)))));
            Bytes uncompressed = {0x04}, compressed = {static_cast<uint8_t>(0x02 | (oy.back() & 1))};
            uncompressed.insert(uncompressed.end(), ox.begin(), ox.end());
            uncompressed.insert(uncompressed.end(), oy.begin(), oy.end());
            compressed.insert(compressed.end(), ox.begin(), ox.end());
            for (const Bytes& peer : {uncompressed, compressed}) {
                Bytes secret;
                ASSERT_ZQ(ZQ_S_OK, key.Derive(peer, secret));
                EXPECT_EQ(zqtest::ToHex(zx), zqtest::ToHex(secret));
                ++n;
            }
        }
    }
    EXPECT_EQ(8u, n);
}

}  // namespace
