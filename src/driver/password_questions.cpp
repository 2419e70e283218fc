// Whether a password question of the forms holds a password, read through the setup's variable cache.
#include "boot/passwords.h"
#include "forms/setup_data.h"
#include "forms/upcalls.h"

bool IsPasswordControlSet(const CONTROL_RECORD& control) {
  const UINTN characters = static_cast<UINTN>(GetIfrMaximum(control.Opcode));
  PoolArray<CHAR16> value = PoolArray<CHAR16>::Zeroed(characters + 1);
  if (!value || characters == 0) return false;
  const bool read = !EFI_ERROR(ReadVariableCache(control.VariableIndex, GetIfrVarOffset(control.Opcode),
                                                 characters * sizeof(CHAR16), value.data()));
  const bool set = read && value[0] != 0;
  Wipe(value.data(), value.size() * sizeof(CHAR16));
  return set;
}
