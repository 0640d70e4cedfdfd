/*
 * Computes reference HMACs with OpenSSL and drives the module's digest and MAC contexts through
 * its export table. A constructor asks for the size with a null buffer, then creates the context
 * inside its own vector, so ctx points into buffer and an owner must not be copied. Hash and Mac
 * restart the context first, which lets one owner serve several messages.
 */
#include "digest_client.h"

#include <openssl/hmac.h>

namespace digesttest {

Bytes EvpHmac(const Algo& a, const Bytes& key, const Bytes& msg) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    // An empty vector's data() may be null; this gives the library a real address with length zero
    // instead.
    static const uint8_t none = 0;
    HMAC(EVP_get_digestbyname(a.evp), key.empty() ? &none : key.data(), static_cast<int>(key.size()),
         msg.empty() ? &none : msg.data(), msg.size(), out.data(), &n);
    out.resize(n);
    return out;
}

DigestCtx::DigestCtx(const CryptoExportTable& table, const Algo& a) : t(table) {
    uint32_t size = 0;
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, t.CryptoDigestCreate(a.family, a.bits, nullptr, &size, &ctx));
    buffer.assign(size, 0xA5);
    EXPECT_ZQ(ZQ_S_OK, t.CryptoDigestCreate(a.family, a.bits, buffer.data(), &size, &ctx));
}

DigestCtx::~DigestCtx() {
    // Tests that destroy or damage the context themselves set ctx to null to skip this.
    if (ctx != nullptr) {
        EXPECT_ZQ(ZQ_S_OK, t.CryptoDigestDestroy(ctx));
    }
}

Bytes DigestCtx::Hash(const Bytes& msg, size_t split) {
    uint32_t bits = 0;
    EXPECT_ZQ(ZQ_S_OK, t.CryptoDigestGetInfo(ctx, ZQ_DIGEST_INFO_BITS, &bits));
    // A context that has taken nothing since its last reset answers ZQ_S_FALSE, so both codes are
    // fine.
    const ZQ_RESULT reset = t.CryptoDigestReset(ctx);
    EXPECT_TRUE(reset == ZQ_S_OK || reset == ZQ_S_FALSE) << zqtest::Describe(reset);
    if (split > msg.size()) split = msg.size();
    const uint32_t first = static_cast<uint32_t>(split), second = static_cast<uint32_t>(msg.size() - split);
    // A zero-length part answers ZQ_S_FALSE. For 100 bytes, split 30 gives parts of 30 and 70; the
    // default split 0 gives 0 and 100.
    EXPECT_ZQ(first == 0 ? ZQ_S_FALSE : ZQ_S_OK, t.CryptoDigestUpdate(ctx, msg.data(), first));
    EXPECT_ZQ(second == 0 ? ZQ_S_FALSE : ZQ_S_OK, t.CryptoDigestUpdate(ctx, msg.data() + split, second));
    Bytes out(bits / 8);
    EXPECT_ZQ(ZQ_S_OK, t.CryptoDigestFinal(ctx, out.data(), static_cast<uint32_t>(out.size())));
    return out;
}

MacCtx::MacCtx(const CryptoExportTable& table, const Algo& a, const Bytes& key) : t(table) {
    uint32_t size = 0;
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL,
              t.CryptoMacCreate(a.family, 0, a.bits, nullptr, 0, nullptr, &size, &ctx));
    buffer.assign(size, 0xA5);
    EXPECT_ZQ(ZQ_S_OK, t.CryptoMacCreate(a.family, 0, a.bits, key.data(), static_cast<uint32_t>(key.size()),
                                         buffer.data(), &size, &ctx));
}

MacCtx::~MacCtx() {
    if (ctx != nullptr) {
        EXPECT_ZQ(ZQ_S_OK, t.CryptoMacDestroy(ctx));
    }
}

Bytes MacCtx::Mac(const Bytes& msg, size_t split) {
    uint32_t bits = 0;
    EXPECT_ZQ(ZQ_S_OK, t.CryptoMacGetInfo(ctx, ZQ_MAC_INFO_BITS, &bits));
    // A null key of length zero restarts the MAC under the key it already has.
    EXPECT_ZQ(ZQ_S_OK, t.CryptoMacInit(ctx, nullptr, 0));
    if (split > msg.size()) split = msg.size();
    const uint32_t first = static_cast<uint32_t>(split), second = static_cast<uint32_t>(msg.size() - split);
    EXPECT_ZQ(first == 0 ? ZQ_S_FALSE : ZQ_S_OK, t.CryptoMacUpdate(ctx, msg.data(), first));
    EXPECT_ZQ(second == 0 ? ZQ_S_FALSE : ZQ_S_OK, t.CryptoMacUpdate(ctx, msg.data() + split, second));
    Bytes out(bits / 8);
    EXPECT_ZQ(ZQ_S_OK, t.CryptoMacFinal(ctx, out.data(), static_cast<uint32_t>(out.size())));
    return out;
}

}  // namespace digesttest
