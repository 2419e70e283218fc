// The user-defaults variable: a whole set of cached values that "Save Values as User Defaults" keeps
// and "Restore User Defaults" puts back.
#pragma once

#include "browser/variable_cache.h"

// The variable holds a u32 record count, then the records back to back, each followed by its data.
struct [[gnu::packed]] USER_DEFAULTS_RECORD {
  UINT32 VariableIndex;
  UINT16 DataSize;
  EFI_GUID VariableGuid;
  CHAR16 Name[VARIABLE_NAME_LENGTH];
};
static_assert(sizeof(USER_DEFAULTS_RECORD) == 102);

// Stores every cached question variable as a record. EFI_OUT_OF_RESOURCES when it cannot be made.
EFI_STATUS SaveUserDefaults();

// Copies the saved records into the cache; nothing is stored until the user saves.
void RestoreUserDefaults();
