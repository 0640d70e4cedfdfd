// Loading the module as any client does: dlopen with RTLD_LOCAL, the table
// through the library's only export. Shared by zqtool, zqbench and the
// test support.
#pragma once

#include <dlfcn.h>

#include <string>

#include "zqmod.h"

namespace zqclient {

struct LoadedModule {
    void* handle = nullptr;                    // null when the library did not load
    const CryptoExportTable* table = nullptr;  // null when loading failed
    std::string error;                         // what failed, for a message
};

inline LoadedModule LoadModule(const std::string& path) {
    LoadedModule m;
    m.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m.handle == nullptr) {
        const char* why = dlerror();
        m.error = "cannot load " + path + ": " + (why != nullptr ? why : "unknown error");
        return m;
    }
    auto get = reinterpret_cast<PFN_CryptoGetExportTable>(dlsym(m.handle, "CryptoGetExportTable"));
    if (get == nullptr) {
        m.error = path + " has no CryptoGetExportTable";
        return m;
    }
    m.table = get();
    return m;
}

// The header a client checks before it trusts the table.
inline bool TableHeaderKnown(const CryptoExportTable& t) {
    return t.version == ZQ_EXPORT_TABLE_VERSION && t.size >= sizeof(CryptoExportTable);
}

}  // namespace zqclient
