// The boot and key variables, which an operating system or another boot manager may have written.
//
// The input is pieces, each led by its length: Boot0000, Boot0001, Boot0002, BootOrder, Key0000, Key0001,
// Driver0000, DriverOrder.
#include "boot/load_options.h"
#include "boot/keys.h"

#include <string>

#include "boot/upcalls.h"
#include "screen/upcalls.h"
#include "tests/fuzz/machine.h"

namespace {

constexpr const char16_t* NAMES[] = {u"Boot0000", u"Boot0001", u"Boot0002",   u"BootOrder",
                                     u"Key0000",  u"Key0001",  u"Driver0000", u"DriverOrder"};
constexpr int OPTIONS[] = {0, 1, 2, 6};  // the load options among them
constexpr int ORDERS[] = {3, 7};         // and the orders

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

  // An option is kept as it was or taken away, never rewritten; an order stays a list of numbers.
  for (const int i : OPTIONS) {
    const auto option = host::FindVariable(NAMES[i], EFI_GLOBAL_VARIABLE);
    if (option && option->Data != stored[i])
      fuzz::InputCheck::Fail("%s was changed\n",
                             host::Describe(reinterpret_cast<const CHAR16*>(NAMES[i])).c_str());
  }
  for (const int i : ORDERS) {
    if (const auto order = host::FindVariable(NAMES[i], EFI_GLOBAL_VARIABLE); order && order->Data.size() % 2)
      fuzz::InputCheck::Fail("%s has an odd size\n",
                             host::Describe(reinterpret_cast<const CHAR16*>(NAMES[i])).c_str());
  }
  return 0;
}
