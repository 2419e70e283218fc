// The platform's settings as they are stored, whatever a running setup has edited.
#pragma once

#include "support/variable.h"
#include "uefi/oem/setup_variable.h"

inline constexpr VARIABLE_ID SETUP_VARIABLE_ID{u"Setup", SETUP_GUID};

inline std::optional<SETUP_VARIABLE> ReadStoredSetup() {
  return ReadVariableAs<SETUP_VARIABLE>(SETUP_VARIABLE_ID);
}
