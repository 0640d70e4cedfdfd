// zqtool demo: a client's typical road through the export table, step by
// step, printing what each call answered. Each family adds its steps with
// ZQTOOL_DEMO_STEP in a file of its own.
#include "zqtool.h"

namespace {

void Show(const char* call, ZQ_RESULT r) {
    std::printf("  %-44s -> %s (0x%08X)\n", call, ZqResultName(r), static_cast<unsigned>(r));
}

// Order 100: the lifecycle. Counting initialise, the parameters, and the
// matching uninitialise calls.
bool DemoLifecycle() {
    const CryptoExportTable& t = zqtool::Table();
    std::printf("export table at %p: size %u, version %u\n", static_cast<const void*>(&t), t.size, t.version);
    ZQ_RESULT r;
    Show("CryptoInitialize()", r = t.CryptoInitialize());
    if (ZQ_FAILED(r)) return false;
    Show("CryptoInitialize()  [a second client]", t.CryptoInitialize());
    static const struct {
        uint32_t selector;
        const char* name;
    } params[] = {{ZQ_PARAM_RSA_ENABLE, "ZQ_PARAM_RSA_ENABLE"},
                  {ZQ_PARAM_RNG_MODE, "ZQ_PARAM_RNG_MODE"},
                  {ZQ_PARAM_FLAVOUR, "ZQ_PARAM_FLAVOUR"}};
    for (const auto& p : params) {
        uint32_t v = 0;
        r = t.CryptoGetParameter(p.selector, &v);
        char call[80];
        std::snprintf(call, sizeof call, "CryptoGetParameter(%s)", p.name);
        Show(call, r);
        if (ZQ_SUCCEEDED(r)) std::printf("      value %u\n", v);
    }
    Show("CryptoSetParameter(ZQ_PARAM_FLAVOUR, 3)", t.CryptoSetParameter(ZQ_PARAM_FLAVOUR, 3));
    Show("CryptoUninitialize()", t.CryptoUninitialize());
    return true;
}

// Order 900: the last client leaves; one call too many is refused.
bool DemoEnd() {
    const CryptoExportTable& t = zqtool::Table();
    Show("CryptoUninitialize()  [last client]", t.CryptoUninitialize());
    Show("CryptoUninitialize()  [one too many]", t.CryptoUninitialize());
    return true;
}

ZQTOOL_DEMO_STEP(100, "lifecycle and parameters", DemoLifecycle);
ZQTOOL_DEMO_STEP(900, "end of use", DemoEnd);

int RunDemo(zqtool::Args& args) {
    if (!args.empty()) {
        std::fprintf(stderr, "zqtool demo: takes no arguments ('%s' given)\n", args[0].c_str());
        return 2;
    }
    for (const zqtool::DemoStep& s : zqtool::DemoSteps()) {
        std::printf("== %s\n", s.name);
        if (!s.run()) {
            std::printf("demo stopped at: %s\n", s.name);
            return 1;
        }
    }
    std::printf("demo complete\n");
    return 0;
}

ZQTOOL_COMMAND("demo", "walk a client's typical road through the export table",
               "usage: zqtool demo\n"
               "Obtains the export table, initialises, uses the services step by step and\n"
               "uninitialises, printing every call and the result code it answered.\n",
               RunDemo);

}  // namespace
