// The boot and key variables, which an operating system or another boot manager may have written.
//
// The input is pieces, each led by its length: Boot0000, Boot0001, Boot0002, BootOrder, Key0000, Key0001.
#include "boot/load_options.h"
#include "boot/keys.h"

#include <string>

#include "boot/upcalls.h"
#include "screen/upcalls.h"
#include "tests/fuzz/machine.h"

namespace {

constexpr const char16_t* NAMES[] = {u"Boot0000",  u"Boot0001", u"Boot0002",
                                     u"BootOrder", u"Key0000",  u"Key0001"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const UINT8* data, size_t size) {
  fuzz::PowerOnMachine();
  std::vector<std::vector<UINT8>> stored;
  fuzz::InputPieces pieces({data, size});
  for (const char16_t* name : NAMES) {
    const auto piece = pieces.Next();
    stored.emplace_back(piece.begin(), piece.end());
    if (!piece.empty()) host::PutVariable(name, EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT, piece);
  }
  {
    fuzz::InputCheck check;
    if (!EFI_ERROR(EnumerateLoadOptions())) {
      FixUpBootOrder();
      for (const BOOT_OPTION& option : BootOptions) GetBootOptionDisplayName(option);
      const UINT16 entries = CountBootNowEntries();
      for (UINT16 i = 0; i < entries; ++i) {
        for (const bool useOrder : {false, true}) {
          GetBootNowEntryName(i, useOrder);
          IsBootNowEntryDisabled(i, useOrder, true);
        }
      }
      LoadKeyOptions();
    }
    BootOptions.Reset();
    DriverOptions.Reset();
    BootHotKeys.Reset();
    FreeVariableCache();
  }

  // An option is kept as it was or taken away, never rewritten.
  for (int i = 0; i < 3; ++i) {
    const auto option = host::FindVariable(NAMES[i], EFI_GLOBAL_VARIABLE);
    if (option && option->Data != stored[i]) fuzz::InputCheck::Fail("Boot000%d was changed\n", i);
  }
  if (const auto order = host::FindVariable(u"BootOrder", EFI_GLOBAL_VARIABLE);
      order && order->Data.size() % 2)
    fuzz::InputCheck::Fail("BootOrder has an odd size\n");
  return 0;
}
