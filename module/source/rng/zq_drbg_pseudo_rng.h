// DrbgPseudoRng: the internal generator for values that need not be
// unpredictable (the non-residue search of the modular square root). A heap
// object owning one Hash_DRBG SHA-256 RNG context, instantiated from a fixed
// entropy constant, a per-process counter nonce and a fixed personalisation
// text, so its output repeats from process to process but differs between
// objects of one process. It is created on first need inside one operation
// and cleaned up at that operation's end; it offers only PseudoBytes and Add.
#pragma once

#include <cstdint>

#include "rng/zq_rng_interface.h"
#include "zq_result.h"

// Creates an object and fills `rng` with it: context = the object,
// PseudoBytes, Add and Cleanup set, Seed, Bytes and Status null. 1 on
// success, -1 on any failure (a null record too). The record's Cleanup
// destroys the object and zeroes the record.
int ZQ_drbg_pseudo_rng_new(RngInterface* rng);

// The same, reporting why a creation failed: ZQ_E_INVALID_ARG for a null
// record, else the failure of the RNG context's creation or
// ZQ_E_OUT_OF_MEMORY.
ZQ_RESULT ZQ_drbg_pseudo_rng_create(RngInterface* rng);

// The nonce counter: how many creations this process has begun.
uint64_t ZQ_drbg_pseudo_rng_count();
