// The RSA and ECDH rows of `zqtool selftest`: a published ciphertext
// decrypted under its published key, and a published ECDH shared secret
// derived from a published private scalar and peer point. The values are
// copied from the vector files named at each row.
#include "zqtool_asym.h"
#include "zqtool_selftest.h"

namespace zqtool {
namespace {

uint32_t Len(const Bytes& b) { return static_cast<uint32_t>(b.size()); }

struct RsaKat {
    uint32_t padding, bits;
    const char *n, *e, *d, *p, *q, *dmp1, *dmq1, *iqmp;
    const char *ct, *pt;
};

// The RSA key-context slots are off until ZQ_PARAM_RSA_ENABLE is 1; the row
// switches them on and puts the caller's value back.
bool RunRsa(const CryptoExportTable& t, const RsaKat& k, std::string& why) {
    RsaEnabled enabled(t);
    if (Failed(enabled.result(), "CryptoSetParameter(ZQ_PARAM_RSA_ENABLE)", why)) return false;
    const RsaParts parts{FromHex(k.e), FromHex(k.d),    FromHex(k.n),    FromHex(k.p),
                         FromHex(k.q), FromHex(k.dmp1), FromHex(k.dmq1), FromHex(k.iqmp)};
    const char* call = "";
    bool ok = true;
    Bytes pt;
    {
        RsaKeyContext key(t);
        if (Failed(key.Create(parts, k.bits, k.padding, call), call, why)) return false;
        const Bytes ct = FromHex(k.ct);
        pt.assign(ct.size(), 0);
        uint32_t length = Len(pt);
        ok = !Failed(t.CryptoAsymDecrypt(key.get(), 0, ct.data(), Len(ct), pt.data(), &length), "CryptoAsymDecrypt",
                     why);
        pt.resize(length);
    }
    if (!ok) return false;
    if (pt == FromHex(k.pt)) return true;
    why = "answer differs: got " + Hex(pt);
    return false;
}

// COUNT = 2 of the file: "testing." under Go's rsaPrivateKey.
const RsaKat kRsaPkcs1 = {
    ZQ_RSA_PAD_PKCS1, 512,
    "b2990f49c47dfa8cd400ae6a4d1b8a3b6a13642b23f28b003bfb97790ade9a4cc82b8b2a81747ddec08b6296e53a08c331687ef25c4bf4936"
    "ba1c0e6041e9d15",
    "010001",
    "8abd6a69f4d1a4b487f0ab8d7aaefd38609405c999984e30f567e1e8aeeff44e8b18bdb1ec78dfa31a55e32a48d7fb131f5af1f44d7d6b2ce"
    "d2a9df5e5ae4535",
    "dab2f18048baa68de7df04d2d35d5d80e60e2dfa42d50a9b04219032715e46b3",
    "d10f2e66b1d0c13f10ef9927bf5324a379ca218146cbf9cafc795221f16a3117",
    "21028979378114caae88f70d6b61d84f306a4b7e4ec0214dac9df449e8dab609",
    "16b3ec5910a457e80e61c6a30f5eeb12a9ae2eb74845ec6983c3750ce497a09f",
    "6952b406e85060714c3ab766ba0d8ac9b70da3086ca3f262b02a84aa2fd61e55",
    "63b4ce092aa87c686445bfa369544bccaf31c36712a35215112d7dbadcefea1c2fc7e33c905b285909b90f305e2426530950cf913a5abd4b8"
    "46e0a7c8675060f",
    "74657374696e672e"};
// [RSA-512, e = 17 (rsa_test.c key1)]: ctext_ex to ptext_ex.
const RsaKat kRsaOaep = {
    ZQ_RSA_PAD_OAEP, 512,
    "aa36abce88acfdff55523c7fc4523f90efa00df3774a259f2e62b4c5d99cb5adb300a0285e5301930e0c70fb6876939ce616ce624a11e0086"
    "d341ebcaca0a1f5",
    "11",
    "0a033748626487695f5f30bc38b98b44c2cd2dff434098cd20d8a138d090bf64797c3fa7a2cdcb3cd1e0bdba2654b4f9df8e8ae59d733d9f3"
    "3b301624afd1d51",
    "d840b41666b42e92ea0da3b43204b5cfce3352524d0416a5a441e700af46120d",
    "c97fb1f027f453f6341233eaaad1d9353f6c42d08866b1d05a0f2035028b9d89",
    "590b9572a2c2a9c406059dc2ab2f1dafeb7e8b4f10a7549e8eedf5b4fce09e05",
    "8e3c0521fe15e0ea06a36ff0f10c9952c35b7a7514fd3238b80aad5298628d51",
    "363ff7189da8e90b1d341f71d09b76a8a943e11d10b24d249f2deafef80c1826",
    "1b8f05f9ca1a79526e53f3cc514fdb892bfb9193231e78b992e68d50a480cb5233895c74958d5d02ab8c0fd040eb5844b005c39ed8274a9db"
    "fa80671409439d2",
    "54859b342c49ea2a"};

ZQTOOL_SELFTEST_CASE(600, "RSA", "RSA-512 PKCS#1 v1.5 decryption", "rsa/RSA_PKCS1v15_decrypt_go_512.txt COUNT = 2",
                     [](const CryptoExportTable& t, std::string& why) { return RunRsa(t, kRsaPkcs1, why); });
ZQTOOL_SELFTEST_CASE(601, "RSA", "RSA-512 OAEP-SHA-1 decryption",
                     "rsa/RSA_OAEP_SHA1_decrypt_openssl_rsa_test.txt [RSA-512, e = 17]",
                     [](const CryptoExportTable& t, std::string& why) { return RunRsa(t, kRsaOaep, why); });

struct EcdhKat {
    uint32_t curve, fieldBits;
    const char* d;     // own private scalar
    const char* peer;  // the peer's point, uncompressed (04 || x || y)
    const char* z;     // x of the shared point
};

bool RunEcdh(const CryptoExportTable& t, const EcdhKat& k, std::string& why) {
    EcPrivateKey key(t);
    if (Failed(key.Load(k.curve, k.fieldBits, FromHex(k.d)), "CryptoEcImportState", why)) return false;
    const Bytes peer = FromHex(k.peer);
    Bytes z(64, 0);
    uint32_t length = Len(z);
    if (Failed(t.CryptoEcDeriveSecret(key.get(), peer.data(), Len(peer), z.data(), &length), "CryptoEcDeriveSecret",
               why))
        return false;
    z.resize(k.fieldBits / 8);  // the secret fills the first (field bits + 7) / 8 bytes
    if (z == FromHex(k.z)) return true;
    why = "answer differs: got " + Hex(z);
    return false;
}

// [P-384] COUNT = 0: dIUT with QCAVS gives ZIUT.
const EcdhKat kEcdhP384 = {
    ZQ_EC_CURVE_SECP384R1, 384,
    "3cc3122a68f0d95027ad38c067916ba0eb8c38894d22e1b15618b6818a661774ad463b205da88cf699ab4d43c9cf98a1",
    "04a7c76b970c3b5fe8b05d2838ae04ab47697b9eaf52e764592efda27fe7513272734466b400091adbf2d68c58e0c50066"
    "ac68f19f2e1cb879aed43a9969b91a0839c4c38a49749b661efedf243451915ed0905a32b060992b468c64766fc8437a",
    "5f9d29dc5e31a163060356213669c8ce132e22f57c9a04f40ba7fcead493b457e5621e766c40a2e3d4d6a04b25e533f1"};
// [secp192k1]: dA with QB gives Zx.
const EcdhKat kEcdh192k1 = {ZQ_EC_CURVE_SECP192K1, 192, "d1e13a359f6e0f0698791938e6d60246030ae4b0d8d4e9de",
                            "045eb35e922cd693f7947124f5920022c4891c04f6a8b8dcb2"
                            "60ecf73d0fc43e0c42e8e155ffe39f9f0b531f87b34b6c3c",
                            "372f5c5d0e18313c82aef940ec3afee26087a46f1ebae923"};

// [secp224k1]: dB with QA (given compressed: QAy is even) gives Zx.
const EcdhKat kEcdh224k1 = {ZQ_EC_CURVE_SECP224K1, 224, "ab7e70aeda68a174ecc1f3800561b2d4fabe97c5d2a1a94d081e3fac",
                            "02dee0a75ef26cf8f501db80807a3a0908e5cf01852709c1d35b31428b",
                            "b66b673d29038a3487a2d9c10cdce67646f7c39c984ebe9e8795ad3c"};

ZQTOOL_SELFTEST_CASE(700, "ECDH", "ECDH secp384r1 (P-384)", "ecdh/KAS_ECC_CDH_PrimitiveTest_P-384.txt [P-384] COUNT = 0",
                     [](const CryptoExportTable& t, std::string& why) { return RunEcdh(t, kEcdhP384, why); });
ZQTOOL_SELFTEST_CASE(701, "ECDH", "ECDH secp192k1", "ecdh/ECDH_secp192k1_secp224k1_mbedtls.txt [secp192k1] dA, QB",
                     [](const CryptoExportTable& t, std::string& why) { return RunEcdh(t, kEcdh192k1, why); });
ZQTOOL_SELFTEST_CASE(702, "ECDH", "ECDH secp224k1", "ecdh/ECDH_secp192k1_secp224k1_mbedtls.txt [secp224k1] dB, QA",
                     [](const CryptoExportTable& t, std::string& why) { return RunEcdh(t, kEcdh224k1, why); });

}  // namespace
}  // namespace zqtool
