// Editing a BootOrder or DriverOrder in which disabled options are held as a marker number.
//
// The order lists the enabled options first, then one marker for each disabled option, then the hidden
// options, which the user never sees. Choosing an option for a position swaps, enables or disables.
#pragma once

#include <span>

#include "uefi/base.h"

// Tells whether an option number names a hidden option.
using IS_HIDDEN_OPTION = bool (*)(UINT16 option);

// Applies the choice of `value` for the entry at `position`.
void ApplyOrderEdit(std::span<UINT16> order, UINTN position, UINT16 value, UINT16 marker,
                    IS_HIDDEN_OPTION isHidden);
