// The oracle side of the EC tests: keys, points and ECDH of the system's
// shared OpenSSL, reached through EVP wherever EVP offers the operation.
#include <openssl/core_names.h>
#include <openssl/err.h>

#include "ec_client.h"

namespace ectest {

namespace {

// Gives the EC tests reference answers from OpenSSL: it builds keys from scalars or point octets,
// reads them back, and runs ECDH and key generation. The two builders fill an EC_KEY and hand it
// to Wrap, which frees it on success and failure alike, because EVP_PKEY_set1_EC_KEY takes its own
// reference. Returned keys belong to the caller, and failures come back as null, false or empty
// bytes.
EVP_PKEY* Wrap(EC_KEY* k) {
    EVP_PKEY* p = EVP_PKEY_new();
    if (p == nullptr || EVP_PKEY_set1_EC_KEY(p, k) != 1) {
        EVP_PKEY_free(p);
        p = nullptr;
    }
    EC_KEY_free(k);
    return p;
}

}  // namespace

EVP_PKEY* OracleKey(int nid, const Bytes& priv) {
    EC_KEY* k = EC_KEY_new_by_curve_name(nid);
    BIGNUM* d = BN_bin2bn(priv.data(), static_cast<int>(priv.size()), nullptr);
    const EC_GROUP* g = EC_KEY_get0_group(k);
    EC_POINT* q = EC_POINT_new(g);
    // The public point is the scalar times the generator. The key takes copies of both, so d and q
    // are freed on either path.
    const bool ok = d != nullptr && EC_POINT_mul(g, q, d, nullptr, nullptr, nullptr) == 1 &&
                    EC_KEY_set_private_key(k, d) == 1 && EC_KEY_set_public_key(k, q) == 1;
    BN_clear_free(d);
    EC_POINT_free(q);
    if (!ok) {
        EC_KEY_free(k);
        ERR_clear_error();
        return nullptr;
    }
    return Wrap(k);
}

EVP_PKEY* OraclePublicKey(int nid, const Bytes& octets) {
    EC_KEY* k = EC_KEY_new_by_curve_name(nid);
    const EC_GROUP* g = EC_KEY_get0_group(k);
    EC_POINT* q = EC_POINT_new(g);
    // Accepts compressed and uncompressed octets and fails for a point off the curve.
    const bool ok = EC_POINT_oct2point(g, q, octets.data(), octets.size(), nullptr) == 1 &&
                    EC_KEY_set_public_key(k, q) == 1;
    EC_POINT_free(q);
    if (!ok) {
        EC_KEY_free(k);
        ERR_clear_error();
        return nullptr;
    }
    return Wrap(k);
}

Bytes OraclePoint(EVP_PKEY* key, bool compressed) {
    const EC_KEY* k = EVP_PKEY_get0_EC_KEY(key);
    const point_conversion_form_t form = compressed ? POINT_CONVERSION_COMPRESSED : POINT_CONVERSION_UNCOMPRESSED;
    // The null buffer asks for the length: on a 384-bit curve 49 compressed, 97 uncompressed.
    const size_t n = EC_POINT_point2oct(EC_KEY_get0_group(k), EC_KEY_get0_public_key(k), form, nullptr, 0, nullptr);
    Bytes out(n);
    EC_POINT_point2oct(EC_KEY_get0_group(k), EC_KEY_get0_public_key(k), form, out.data(), n, nullptr);
    return out;
}

Bytes OraclePrivate(EVP_PKEY* key) {
    BIGNUM* d = nullptr;
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &d) != 1) return {};
    // Leading zero bytes are dropped, so a 48-byte scalar that starts with one zero byte comes
    // back as 47.
    Bytes out(static_cast<size_t>(BN_num_bytes(d)));
    BN_bn2bin(d, out.data());
    BN_clear_free(d);
    return out;
}

Bytes OracleDerive(EVP_PKEY* own, EVP_PKEY* peer) {
    EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(own, nullptr);
    size_t n = 0;
    Bytes out;
    if (c != nullptr && EVP_PKEY_derive_init(c) == 1 && EVP_PKEY_derive_set_peer(c, peer) == 1 &&
        EVP_PKEY_derive(c, nullptr, &n) == 1) {
        out.resize(n);
        // The first length is only an upper bound; the second call sets the real one.
        if (EVP_PKEY_derive(c, out.data(), &n) != 1) out.clear();
        else out.resize(n);
    }
    EVP_PKEY_CTX_free(c);
    ERR_clear_error();
    return out;
}

bool OracleOnCurve(int nid, const Bytes& octets) {
    EC_GROUP* g = EC_GROUP_new_by_curve_name(nid);
    EC_POINT* q = EC_POINT_new(g);
    // The point at infinity decodes without error, so it is ruled out separately.
    const bool ok = !octets.empty() && EC_POINT_oct2point(g, q, octets.data(), octets.size(), nullptr) == 1 &&
                    EC_POINT_is_at_infinity(g, q) == 0;
    EC_POINT_free(q);
    EC_GROUP_free(g);
    ERR_clear_error();
    return ok;
}

EVP_PKEY* OracleGenerate(int nid) {
    EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr);
    // Null makes keygen allocate the key, and is the result if the set-up fails.
    EVP_PKEY* key = nullptr;
    if (c != nullptr && EVP_PKEY_keygen_init(c) == 1 && EVP_PKEY_CTX_set_ec_paramgen_curve_nid(c, nid) == 1)
        EVP_PKEY_keygen(c, &key);
    EVP_PKEY_CTX_free(c);
    return key;
}

}  // namespace ectest
