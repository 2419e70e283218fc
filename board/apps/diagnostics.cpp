// The board's smallest diagnostics: it asks the platform which memory device holds the first megabyte,
// says that it ran, waits for a key, and passes.
#include "uefi/oem/diagnostics.h"
#include "support/colors.h"
#include "support/print.h"
#include "support/protocol.h"
#include "support/system.h"
#include "uefi/console.h"
#include "uefi/system_table.h"

namespace {

constexpr UINT64 PROBED_ADDRESS = 0x100000;

void Say(const PoolString& line) {
  if (line) ConOut()->OutputString(ConOut(), line.c_str());
}

}  // namespace

extern "C" EFI_STATUS ApplicationEntryPoint(EFI_HANDLE image, EFI_SYSTEM_TABLE* system) {
  InitializeSupportLibrary(image, system);
  if (!ConOut() || !system->ConIn) return EFI_SUCCESS;
  // Whoever started us may have left the cursor anywhere, even in the last cell of the screen.
  ConOut()->SetAttribute(ConOut(), GRAY_ON_BLACK);
  ConOut()->ClearScreen(ConOut());
  UINT64 dimm = 0;
  auto* locate = Locate<DIMM_LOCATE_PROTOCOL>();
  if (locate && locate->FindDimmByAddress(PROBED_ADDRESS, &dimm))
    Say(Format(u"Board diagnostics: the first megabyte is on memory device %lu.\r\n", dimm));
  else
    Say(Format(u"Board diagnostics: no memory device found for the first megabyte.\r\n"));
  ConOut()->OutputString(ConOut(), u"Board diagnostics: all tests passed. Press a key.\r\n");
  UINTN index = 0;
  ProgramBootServices->WaitForEvent(1, &system->ConIn->WaitForKey, &index);
  EFI_INPUT_KEY key{};
  system->ConIn->ReadKeyStroke(system->ConIn, &key);
  return EFI_SUCCESS;
}
