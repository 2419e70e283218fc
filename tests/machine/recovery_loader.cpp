// A stand-in for the factory recovery environment's loader: it says that it was started and waits for a
// key, as the real one waits for its user.
#include "support/system.h"
#include "uefi/console.h"
#include "uefi/system_table.h"

extern "C" EFI_STATUS ApplicationEntryPoint(EFI_HANDLE image, EFI_SYSTEM_TABLE* system) {
  InitializeSupportLibrary(image, system);
  if (!ConOut() || !system->ConIn) return EFI_SUCCESS;
  ConOut()->ClearScreen(ConOut());
  ConOut()->OutputString(ConOut(), u"Recovery loader: started. Press a key.\r\n");
  UINTN index = 0;
  ProgramBootServices->WaitForEvent(1, &system->ConIn->WaitForKey, &index);
  EFI_INPUT_KEY key{};
  system->ConIn->ReadKeyStroke(system->ConIn, &key);
  return EFI_SUCCESS;
}
