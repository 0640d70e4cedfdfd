// The random sources of the algorithm layer. Big-number, RSA and EC code never
// reaches a generator directly: the calling operation hands it an
// RngInterface, a record of one provider pointer and six operations, and the
// code draws through it with ZQ_rng_draw.
//
// RngContextAdapter binds the record to a caller's RNG context: it lives on
// the stack of a key generation and owns nothing. Both Bytes and PseudoBytes
// end in CryptoRngGenerate on that context with no additional input.
//
// Operation results: 1 success, 0 or a negative value failure. Every
// operation returns -1 when the record or its context field is null; a caller
// treats a null operation as -1 without calling it. ZQ_rng_draw returns 1 on
// success and 0 on failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zqmod.h"

extern "C" {

struct RngInterface;

typedef int (*RngSeedFn)(RngInterface* rng, const void* data, int length);
typedef int (*RngBytesFn)(RngInterface* rng, unsigned char* out, int length);
typedef int (*RngCleanupFn)(RngInterface* rng);
typedef int (*RngAddFn)(RngInterface* rng, const void* data, int length, double entropy);
typedef int (*RngStatusFn)(RngInterface* rng);

// Seven pointer-sized fields, in this order; a null context means the record is empty.
struct RngInterface {
    void* context;
    RngSeedFn Seed;
    RngBytesFn Bytes;
    RngCleanupFn Cleanup;
    RngAddFn Add;
    RngBytesFn PseudoBytes;
    RngStatusFn Status;
};

// A caller's RNG context handle followed by the record whose context points
// at the adapter itself, so the adapter must not be copied once set up.
struct RngContextAdapter {
    ZqRngContext* handle;
    RngInterface rng;
};

}  // extern "C"

static_assert(sizeof(RngInterface) == 7 * sizeof(void*), "seven pointer-sized fields");
static_assert(offsetof(RngInterface, context) == 0 && offsetof(RngInterface, Seed) == sizeof(void*) &&
                  offsetof(RngInterface, Bytes) == 2 * sizeof(void*) &&
                  offsetof(RngInterface, Cleanup) == 3 * sizeof(void*) &&
                  offsetof(RngInterface, Add) == 4 * sizeof(void*) &&
                  offsetof(RngInterface, PseudoBytes) == 5 * sizeof(void*) &&
                  offsetof(RngInterface, Status) == 6 * sizeof(void*),
              "record field order");
static_assert(offsetof(RngContextAdapter, rng) == sizeof(void*), "handle, then the record");

// Sets the adapter up in place: stores the handle, points the record's
// context at the adapter and fills the six operations.
void RngContextAdapterSetUp(RngContextAdapter* adapter, ZqRngContext* handle);

// Strong draws use Bytes, pseudo draws PseudoBytes.
enum ZqRngDrawKind : int { kZqRngStrong = 0, kZqRngPseudo = 1 };

// The draw rule of the algorithm layer: offer the current time (8 bytes,
// entropy estimate 0.0) to Add and fail unless it returns a positive value;
// then fill `out` with `length` bytes through Bytes or PseudoBytes in one
// call and fail unless that is positive. 1 on success, 0 on failure.
int ZQ_rng_draw(RngInterface* rng, ZqRngDrawKind kind, unsigned char* out, int length);
