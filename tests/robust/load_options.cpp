// Reading the boot options with each allocation failing in turn: the orders that the boot manager puts
// right afterwards stay as they are stored, or become what a clean read makes of them.
#include <gtest/gtest.h>

#include <vector>

#include "boot/keys.h"
#include "boot/load_options.h"
#include "support/system.h"
#include "tests/boot/fixture.h"

namespace robust {
namespace {

using boot_test::LoadOption;
using boot_test::Order;

std::vector<UINT8> Path() { return host::TerminatedPath(boot_test::PciNode(2)); }

// Two boot options in the order 2, 1, a driver option, and an order that lists an option that is gone.
void StoreOptions() {
  for (const UINT16 number : {1, 2}) {
    const std::u16string name = number == 1 ? u"Boot0001" : u"Boot0002";
    host::PutVariable(name, EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT,
                      LoadOption(LOAD_OPTION_ACTIVE, number == 1 ? u"One" : u"Two", Path()));
  }
  host::PutVariable(u"BootOrder", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT, Order({2, 7, 1}));
  host::PutVariable(u"Driver0003", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT,
                    LoadOption(LOAD_OPTION_ACTIVE, u"Driver", Path()));
  host::PutVariable(u"DriverOrder", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT, Order({3}));
}

std::vector<UINT8> Stored(std::u16string_view name) {
  const auto variable = host::FindVariable(name, EFI_GLOBAL_VARIABLE);
  return variable ? variable->Data : std::vector<UINT8>{};
}

// Reads the options with the nth allocation failing (0: none); the allocations that the read made.
UINTN ReadOptions(UINTN nth) {
  host::PowerOn();
  ProgramSystemTable = nullptr;
  InitializeSupportLibrary(host::FirmwareImage(), host::SystemTable());
  host::Install(EFI_UNICODE_COLLATION_PROTOCOL::Guid, &boot_test::Collation);
  StoreOptions();
  const UINTN before = host::AllocationsSoFar();
  if (nth) host::FailAllocation(nth);
  EnumerateLoadOptions();
  host::StopFailingAllocations();
  const UINTN made = host::AllocationsSoFar() - before;
  BootOptions.Reset();
  DriverOptions.Reset();
  BootHotKeys.Reset();
  return made;
}

TEST(LoadOptionsOutOfPool, TheOrdersStayAsStoredOrBecomeWhatACleanReadMakes) {
  const std::vector<UINT8> storedBoot = Order({2, 7, 1});
  const std::vector<UINT8> storedDriver = Order({3});
  const UINTN allocations = ReadOptions(0);
  const std::vector<UINT8> cleanBoot = Stored(u"BootOrder");
  const std::vector<UINT8> cleanDriver = Stored(u"DriverOrder");
  ASSERT_EQ(cleanBoot, Order({2, 1})) << "the clean read drops the option that is gone";
  ASSERT_GT(allocations, 0u);

  for (UINTN nth = 1; nth <= allocations; ++nth) {
    ReadOptions(nth);
    const std::vector<UINT8> boot = Stored(u"BootOrder");
    const std::vector<UINT8> driver = Stored(u"DriverOrder");
    EXPECT_TRUE(boot == storedBoot || boot == cleanBoot) << "allocation " << nth;
    EXPECT_TRUE(driver == storedDriver || driver == cleanDriver) << "allocation " << nth;
    EXPECT_TRUE(host::FindVariable(u"Boot0001", EFI_GLOBAL_VARIABLE)) << "allocation " << nth;
    EXPECT_TRUE(host::FindVariable(u"Boot0002", EFI_GLOBAL_VARIABLE)) << "allocation " << nth;
  }
}

}  // namespace
}  // namespace robust
