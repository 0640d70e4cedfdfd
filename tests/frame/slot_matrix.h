// The slot-by-state matrix: every slot of a table, called in a chosen module
// state with a valid handle and with each kind of bad one, against the first
// failing code of the common check order (initialised, error state unless a
// destroy skips it, the RSA switch, the handle, the slot's own arguments).
//
// One table of rows drives it. A row names its slot, the family of the
// handle under test (none for slots without a context), whether it skips the
// error-state check or stands behind the RSA switch, and one call whose
// arguments are valid, so that with a valid handle in the initialised module
// it gives its `good` code and any other code comes from the state or the
// handle. A family that joins the table adds its rows and, if its handles are
// contexts of the common frame, its entry in FamilyOps (slot_matrix.cpp).
// Another table with the same slots (the kernel's) runs through the same
// rows with its own code translation.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zqmod.h"

namespace matrix {

enum class Family { None, Digest, Mac, Cipher, Rng, Asym, EcParams, EcKey };

enum class State { NotInitialised, Initialised, ErrorState, RsaSwitchOff };

const char* StateName(State s);

// How the state is entered and left around the calls of one state. The
// error state cannot be left; its leave does nothing.
struct StateControl {
    std::function<void()> enter;
    std::function<void()> leave;
};

// Translates a module result code into what the table under test returns
// (the identity for the user-mode libraries).
using Translate = std::function<ZQ_RESULT(ZQ_RESULT)>;

struct Figures {
    unsigned cells = 0;    // slot, state and handle combinations checked
    unsigned slots = 0;    // distinct slots with a row
};

// Runs every row of every present slot in `state`. The module must be
// initialised with the RSA switch on when this is called; the contexts are
// built first, then `control.enter` runs, every cell is called, then
// `control.leave`. Failures are reported through gtest and name the cell.
Figures Run(const CryptoExportTable& t, State state, const StateControl& control,
            const Translate& translate = nullptr);

// Slots of the table that are filled but have no row.
std::vector<unsigned> SlotsWithoutRow(const CryptoExportTable& t);

}  // namespace matrix
