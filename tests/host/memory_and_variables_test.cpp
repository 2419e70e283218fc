// Pool accounting and the variable store of the in-process firmware.
#include <gtest/gtest.h>

#include "host/firmware.h"

namespace host {
namespace {

using MemoryAndVariablesTest = FirmwareTest;

constexpr EFI_GUID VENDOR = "2D3B6C1A-8F4E-4A7B-9C5D-1E0F2A3B4C5D"_guid;

TEST_F(MemoryAndVariablesTest, PoolIsCountedAndFailsWhenTold) {
  // Pool use is compared with this starting point instead of zero, so blocks that are already
  // outstanding do not matter.
  const PoolUsage before = OutstandingPool();
  void* block = nullptr;
  ASSERT_EQ(BootServices()->AllocatePool(EfiBootServicesData, 10, &block), EFI_SUCCESS);
  EXPECT_EQ(OutstandingPool().Blocks, before.Blocks + 1);
  // The count is of the bytes asked for, without rounding or headers.
  EXPECT_EQ(OutstandingPool().Bytes, before.Bytes + 10);

  // The count starts at the next allocation: the first one succeeds and the second fails.
  FailAllocation(2);
  void* next = nullptr;
  EXPECT_EQ(BootServices()->AllocatePool(EfiBootServicesData, 1, &next), EFI_SUCCESS);
  void* failed = nullptr;
  EXPECT_EQ(BootServices()->AllocatePool(EfiBootServicesData, 1, &failed), EFI_OUT_OF_RESOURCES);
  // From here no allocation succeeds, and page allocations are covered as well as the pool.
  FailAllocationsAfter(0);
  EFI_PHYSICAL_ADDRESS pages = 0;
  EXPECT_EQ(BootServices()->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &pages),
            EFI_OUT_OF_RESOURCES);
  StopFailingAllocations();

  BootServices()->FreePool(next);
  BootServices()->FreePool(block);
  // The failed requests must not have been counted, since only the two successful blocks were
  // freed.
  EXPECT_EQ(OutstandingPool(), before);

  // The block was already freed above. The capture takes the violation that the second free
  // reports, so that the test can check its text.
  ViolationCapture capture;
  EXPECT_EQ(BootServices()->FreePool(block), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(capture.Saw("no pool block"));
}

// Writes a variable under VENDOR. The name is copied into a string because SetVariable needs a
// terminator that a view may lack; the value is stored without one, so "abc" takes 3 bytes. An
// empty value has size 0, which deletes the variable.
EFI_STATUS Set(std::u16string_view name, UINT32 attributes, std::string_view value) {
  return RuntimeServices()->SetVariable(std::u16string(name).c_str(), &VENDOR, attributes, value.size(),
                                        value.data());
}

constexpr UINT32 NV_BS = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

TEST_F(MemoryAndVariablesTest, VariablesKeepTheirAttributesAndSurviveAReset) {
  ASSERT_EQ(Set(u"Kept", NV_BS, "abc"), EFI_SUCCESS);
  ASSERT_EQ(Set(u"Lost", EFI_VARIABLE_BOOTSERVICE_ACCESS, "x"), EFI_SUCCESS);
  // An existing variable cannot be rewritten with other attributes, even when the data is the
  // same.
  EXPECT_EQ(Set(u"Kept", EFI_VARIABLE_BOOTSERVICE_ACCESS, "abc"), EFI_INVALID_PARAMETER);
  // Runtime access is valid only together with boot-service access.
  EXPECT_EQ(Set(u"Odd", EFI_VARIABLE_RUNTIME_ACCESS, "x"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Set(u"Absent", NV_BS, ""), EFI_NOT_FOUND);

  // One byte too small for "abc", so that the call has to report the size it needs.
  UINT8 data[2];
  UINTN size = sizeof(data);
  UINT32 attributes = 0;
  EXPECT_EQ(RuntimeServices()->GetVariable(u"Kept", &VENDOR, &attributes, &size, data), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 3u);

  // Acts as a reboot: the non-volatile variable stays and the volatile one goes.
  Reset();
  EXPECT_TRUE(FindVariable(u"Kept", VENDOR));
  EXPECT_FALSE(FindVariable(u"Lost", VENDOR));
  EXPECT_EQ(Set(u"Kept", NV_BS, ""), EFI_SUCCESS);
  EXPECT_FALSE(FindVariable(u"Kept", VENDOR));
}

TEST_F(MemoryAndVariablesTest, GetNextVariableNameWalksEveryName) {
  Set(u"A", NV_BS, "1");
  Set(u"Longer", NV_BS, "2");
  std::vector<std::u16string> names;
  CHAR16 name[32] = {};
  EFI_GUID guid{};
  // The failed call must leave the name empty, because the loop below starts its walk from that
  // same buffer. The size it asks for is 4 bytes: "A" and its terminator.
  UINTN small = sizeof(CHAR16);  // room for the empty name only
  EXPECT_EQ(RuntimeServices()->GetNextVariableName(&small, name, &guid), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(small, sizeof(u"A"));
  for (;;) {
    // The call overwrites the size with the length of the name it returns, so the full buffer size
    // is set again on each pass.
    UINTN size = sizeof(name);
    // The name and GUID are both input and output: each call continues from the variable that the
    // last one returned.
    const EFI_STATUS status = RuntimeServices()->GetNextVariableName(&size, name, &guid);
    if (status == EFI_NOT_FOUND) break;
    ASSERT_EQ(status, EFI_SUCCESS);
    EXPECT_EQ(guid, VENDOR);
    names.emplace_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"A", u"Longer"}));
  UINTN size = sizeof(name);
  // A name that is not in the store cannot be continued from, which is a different error from
  // reaching the end.
  std::copy_n(u"Gone", 5, name);
  EXPECT_EQ(RuntimeServices()->GetNextVariableName(&size, name, &guid), EFI_INVALID_PARAMETER);
}

TEST_F(MemoryAndVariablesTest, WritesCanBeRefused) {
  MakeVariableReadOnly(u"Locked", VENDOR);
  RefuseVariable(u"Refused", VENDOR);
  // Allows one more write. The two refused attempts below do not use it up, so "First" still
  // succeeds and "Second" fails.
  FailVariableWritesAfter(1);
  EXPECT_EQ(Set(u"Locked", NV_BS, "x"), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Set(u"Refused", NV_BS, "x"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Set(u"First", NV_BS, "x"), EFI_SUCCESS);
  EXPECT_EQ(Set(u"Second", NV_BS, "x"), EFI_DEVICE_ERROR);
  // Refused and failed writes are not recorded.
  ASSERT_EQ(VariableWrites().size(), 1u);
  EXPECT_EQ(VariableWrites()[0].Name, u"First");
  EXPECT_FALSE(FindVariable(u"Second", VENDOR));
}

TEST_F(MemoryAndVariablesTest, ResetComesBackToTheTest) {
  // ResetSystem does not return to its caller, so CatchReset ends the lambda and hands the reset's
  // details to the test.
  const auto reset =
      CatchReset([] { RuntimeServices()->ResetSystem(EfiResetWarm, EFI_SUCCESS, 0, nullptr); });
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->Type, EfiResetWarm);

  EFI_TIME time{};
  ASSERT_EQ(RuntimeServices()->GetTime(&time, nullptr), EFI_SUCCESS);
  time.Day = 31;
  time.Month = 12;
  time.Hour = 23;
  time.Minute = 59;
  time.Second = 59;
  ASSERT_EQ(RuntimeServices()->SetTime(&time), EFI_SUCCESS);
  // Two seconds after 23:59:59 on 31 December is 00:00:01 on 1 January, so the carry runs through
  // every field up to the year.
  AdvanceTime(2 * SECOND);
  RuntimeServices()->GetTime(&time, nullptr);
  EXPECT_EQ(time.Year, 2027);
  EXPECT_EQ(time.Month, 1);
  EXPECT_EQ(time.Day, 1);
  EXPECT_EQ(time.Second, 1);
  // 2027 is not a leap year, so 29 February has to be refused.
  time.Month = 2;
  time.Day = 29;
  EXPECT_EQ(RuntimeServices()->SetTime(&time), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace host
