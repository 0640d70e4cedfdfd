// The side-by-side benchmark pattern: each entry is a pair, the module's way
// and OpenSSL's EVP way of doing the same work on the same input. Entries
// register themselves from their family's file with ZQBENCH_PAIR.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zqmod.h"

namespace zqbench {

// The module's table, loaded once and initialised for the whole run.
const CryptoExportTable& Table();

class Pair {
public:
    virtual ~Pair() = default;
    // Each runs the operation `iterations` times on the entry's prepared input.
    virtual void RunModule(size_t iterations) = 0;
    virtual void RunOpenssl(size_t iterations) = 0;
};

struct Entry {
    std::string primitive;  // e.g. "SHA-256"
    uint32_t bytes;         // message size per call; 0 for a call without data
    std::function<std::unique_ptr<Pair>()> make;
};

struct Registrar {
    Registrar(const std::string& primitive, uint32_t bytes, std::function<std::unique_ptr<Pair>()> make);
};

const std::vector<Entry>& Entries();

// Fails the whole run loudly: a benchmark whose work failed measures nothing.
void Require(bool ok, const char* what);

}  // namespace zqbench

#define ZQBENCH_CONCAT2(a, b) a##b
#define ZQBENCH_CONCAT(a, b) ZQBENCH_CONCAT2(a, b)
#define ZQBENCH_PAIR(primitive, bytes, ...) \
    static const zqbench::Registrar ZQBENCH_CONCAT(zqbench_entry_, __LINE__)(primitive, bytes, __VA_ARGS__)
