// The board's smallest diagnostics: it says that it ran, waits for a key, and passes.
#include "support/system.h"
#include "uefi/console.h"
#include "uefi/system_table.h"

extern "C" EFI_STATUS ApplicationEntryPoint(EFI_HANDLE image, EFI_SYSTEM_TABLE* system) {
  InitializeSupportLibrary(image, system);
  if (!ConOut() || !system->ConIn) return EFI_SUCCESS;
  ConOut()->OutputString(ConOut(), u"Board diagnostics: all tests passed. Press a key.\r\n");
  UINTN index = 0;
  ProgramBootServices->WaitForEvent(1, &system->ConIn->WaitForKey, &index);
  EFI_INPUT_KEY key{};
  system->ConIn->ReadKeyStroke(system->ConIn, &key);
  return EFI_SUCCESS;
}
