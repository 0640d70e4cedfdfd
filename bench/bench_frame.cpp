// The cost of one slot call against one call into OpenSSL that also only
// reads process state.
#include <openssl/crypto.h>

#include "zqbench.h"

namespace {

class SlotCall : public zqbench::Pair {
public:
    void RunModule(size_t n) override {
        const CryptoExportTable& t = zqbench::Table();
        uint32_t v = 0, sum = 0;
        for (size_t i = 0; i < n; ++i) {
            t.CryptoGetParameter(ZQ_PARAM_FLAVOUR, &v);
            sum += v;
        }
        zqbench::Require(sum == 3 * static_cast<uint32_t>(n), "CryptoGetParameter");
    }
    void RunOpenssl(size_t n) override {
        unsigned long sum = 0;
        for (size_t i = 0; i < n; ++i) sum += OpenSSL_version_num();
        zqbench::Require(sum != 0, "OpenSSL_version_num");
    }
};

ZQBENCH_PAIR("slot call (GetParameter)", 0, [] { return std::unique_ptr<zqbench::Pair>(new SlotCall); });

}  // namespace
