// Blobs between the 64-bit and the 32-bit library. Each build writes the
// key blob, the state blob and a ciphertext of one fixed key into a folder
// of its word size under the build tree, and reads those the other build
// wrote (the test suites of both run in one `make test`). Both must also
// write exactly the bytes packed here, so even a lone build checks the
// format it shares with the other.
#include <sys/stat.h>

#include <fstream>

#include "rsa_client.h"

namespace {

using namespace rsa_test;
using zqtest::FromHex;
using zqtest::ToHex;

const std::string kOwn = kWord64 ? "x64" : "x86";
const std::string kOther = kWord64 ? "x86" : "x64";

std::string Folder(const std::string& arch) { return std::string(ZQ_RSA_FIXTURES_DIR) + "/" + arch; }

void Write(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    ASSERT_TRUE(f.good()) << path;
}

bool Read(const std::string& path, Bytes* b) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    b->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

KeyComponents FixedKey() {
    for (const auto& r : zqtest::ReadRsp("rsa/RSA_OAEP_SHA1_decrypt_openssl_rsa_test.txt"))
        if (r.Has("n")) return VectorKey(r);
    ADD_FAILURE() << "no key";
    return {};
}

const Bytes kMessage = FromHex("0102030405060708090a0b0c0d0e0f10");
const Bytes kSeed = FromHex("000102030405060708090a0b0c0d0e0f10111213");

class CrossBuild : public RsaTest {};

TEST_F(CrossBuild, WritesTheSharedBytes) {
    const KeyComponents key = FixedKey();
    Context c(T());
    ASSERT_ZQ(ZQ_S_OK, c.Create(PackBlob(key, 1024), ZQ_RSA_PAD_OAEP));
    const Bytes blob = c.ExportKey(ZQ_KEY_EXPORT_FULL);
    EXPECT_EQ(PackBlob(key, 1024), blob);
    const Bytes state = c.ExportState(ZQ_KEY_EXPORT_PAIR);
    const Bytes body = PackBlob(key, 1024, 0x07);
    EXPECT_EQ(ToHex(body), ToHex(Bytes(state.begin() + 36, state.end() - 8)));
    EXPECT_EQ("56525a5141534348" "00000024" "00000001", ToHex(state).substr(0, 32));
    Bytes ct;
    ASSERT_ZQ(ZQ_S_OK, c.Encrypt(ZQ_RSA_PAD_OAEP, kMessage, kSeed, &ct));
    mkdir(ZQ_RSA_FIXTURES_DIR, 0755);
    mkdir(Folder(kOwn).c_str(), 0755);
    Write(Folder(kOwn) + "/key.blob", blob);
    Write(Folder(kOwn) + "/state.blob", state);
    Write(Folder(kOwn) + "/oaep.ct", ct);
}

TEST_F(CrossBuild, ReadsWhatTheOtherBuildWrote) {
    Bytes blob, state, ct;
    if (!Read(Folder(kOther) + "/key.blob", &blob) || !Read(Folder(kOther) + "/state.blob", &state) ||
        !Read(Folder(kOther) + "/oaep.ct", &ct)) {
        GTEST_SKIP() << "the " << kOther << " build has not written its blobs yet";
    }
    Context a(T());
    ASSERT_ZQ(ZQ_S_OK, a.Create(blob));
    EXPECT_EQ(blob, a.ExportKey(ZQ_KEY_EXPORT_FULL));
    EXPECT_EQ(1024u, a.Info(ZQ_ASYM_INFO_KEY_BITS));
    Context b(T());
    ASSERT_ZQ(ZQ_S_OK, b.Import(state));
    EXPECT_EQ(state, b.ExportState(ZQ_KEY_EXPORT_PAIR));
    // The same seed gives the same ciphertext in both builds; both decrypt it.
    Bytes own, pt;
    ASSERT_ZQ(ZQ_S_OK, a.Encrypt(ZQ_RSA_PAD_OAEP, kMessage, kSeed, &own));
    EXPECT_EQ(ToHex(ct), ToHex(own));
    ASSERT_ZQ(ZQ_S_OK, b.Decrypt(0, ct, &pt));
    EXPECT_EQ(kMessage, pt);
}

}  // namespace
