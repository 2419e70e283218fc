#include "boot/load_options.h"

#include "boot/keys.h"
#include "fixture.h"

namespace boot_test {
namespace {

const std::vector<UINT8> FILE_PATH = host::TerminatedPath(PciNode(1));

using LoadOptionParsing = BootTest;

// Four records; BootOrder lists two of them.
class OptionTables : public BootTest {
 protected:
  void SetUp() override {
    BootTest::SetUp();
    StoreBoot(1, LoadOption(LOAD_OPTION_ACTIVE, u"One", FILE_PATH));
    StoreBoot(2, LoadOption(LOAD_OPTION_ACTIVE, u"Two", FILE_PATH));
    StoreBoot(3, LoadOption(0, u"Three", FILE_PATH));
    StoreBoot(4, LoadOption(0, u"Four", FILE_PATH));
    host::PutVariable(u"BootOrder", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT, Order({3, 1}));
  }

  static std::vector<UINT16> TableNumbers() {
    std::vector<UINT16> numbers;
    for (const BOOT_OPTION& option : BootOptions) numbers.push_back(option.OptionNumber);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  }
};

TEST_F(LoadOptionParsing, ReadsEveryPartInsideTheVariable) {
  const auto bytes = LoadOption(LOAD_OPTION_ACTIVE, u"Disk", FILE_PATH, {0xAA, 0xBB});
  PoolBuffer variable = PoolBuffer::CopyOf(bytes);
  const auto option = ParseLoadOption(variable);
  ASSERT_TRUE(option);
  EXPECT_EQ(option->Attributes, LOAD_OPTION_ACTIVE);
  EXPECT_EQ(option->Description, StringView(u"Disk"));
  EXPECT_EQ(option->FilePath.size(), FILE_PATH.size());
  EXPECT_EQ(option->OptionalData, ByteView(std::vector<UINT8>{0xAA, 0xBB}));
}

TEST_F(LoadOptionParsing, RefusesAnUnterminatedDescriptionOrAPathPastTheEnd) {
  auto bytes = LoadOption(LOAD_OPTION_ACTIVE, u"Disk", FILE_PATH);
  PoolBuffer cut = PoolBuffer::CopyOf(ByteView(bytes).Clip(0, 6 + 8));  // "Disk" without its terminator
  EXPECT_FALSE(ParseLoadOption(cut));
  bytes[4] = 0xFF;  // a path list longer than what follows
  PoolBuffer overlong = PoolBuffer::CopyOf(bytes);
  EXPECT_FALSE(ParseLoadOption(overlong));
}

TEST_F(OptionTables, KeepsListedOptionsAddsActiveOnesAndDropsTheRest) {
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  EXPECT_THAT(Numbers(Stored(u"BootOrder")), ::testing::ElementsAre(3, 1, 2));
  EXPECT_FALSE(Exists(u"Boot0004"));
  EXPECT_THAT(TableNumbers(), ::testing::ElementsAre(1, 2, 3));
  EXPECT_EQ(DisabledBootOption, 0xFFFF);
}

TEST_F(OptionTables, DeletesAWindowsBootManagerThatEndsTheOrder) {
  StoreBoot(2, LoadOption(LOAD_OPTION_ACTIVE, u"Windows Boot Manager", FILE_PATH));
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  EXPECT_THAT(Numbers(Stored(u"BootOrder")), ::testing::ElementsAre(3, 1));
  EXPECT_FALSE(Exists(u"Boot0002"));
}

TEST_F(OptionTables, KeepsANumberListedTwiceOnce) {
  host::PutVariable(u"BootOrder", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT, Order({1, 3, 1, 3}));
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  EXPECT_THAT(Numbers(Stored(u"BootOrder")), ::testing::ElementsAre(1, 3, 2));
}

TEST_F(OptionTables, ANameUnderAnotherVendorReadsTheGlobalOptionOnce) {
  constexpr EFI_GUID OTHER = "0D8B71F4-59A2-4C37-8E3B-6F0A9C2D1E55"_guid;
  host::PutVariable(u"BOOT0001", OTHER, VARIABLE_NV_BS_RT, std::vector<UINT8>{1, 2, 3});
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  EXPECT_EQ(std::count_if(BootOptions.begin(), BootOptions.end(),
                          [](const BOOT_OPTION& option) { return option.OptionNumber == 1; }),
            1);
  EXPECT_EQ(FindBootOption(1)->Description, StringView(u"One"));
}

TEST_F(OptionTables, TheDisabledMarkerIsTheHighestFreeNumber) {
  StoreBoot(0xFFFF, LoadOption(LOAD_OPTION_ACTIVE, u"Top", FILE_PATH));
  StoreBoot(0xFFFE, LoadOption(LOAD_OPTION_ACTIVE, u"Next", FILE_PATH));
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  EXPECT_EQ(DisabledBootOption, 0xFFFD);
}

TEST_F(OptionTables, HiddenOptionsMoveBehindTheOthers) {
  StoreBoot(1, LoadOption(LOAD_OPTION_ACTIVE | LOAD_OPTION_HIDDEN, u"One", FILE_PATH));
  StoreBoot(3, LoadOption(LOAD_OPTION_ACTIVE | LOAD_OPTION_HIDDEN, u"Three", FILE_PATH));
  host::PutVariable(u"BootOrder", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT, Order({1, 3, 2}));
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  EXPECT_THAT(Numbers(Stored(u"BootOrder")), ::testing::ElementsAre(2, 3, 1));
}

TEST_F(OptionTables, WithoutDriverOrderActiveDriversComeFirst) {
  host::PutVariable(u"Driver0005", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT, LoadOption(0, u"Off", FILE_PATH));
  host::PutVariable(u"Driver0006", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT,
                    LoadOption(LOAD_OPTION_ACTIVE, u"On", FILE_PATH));
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  EXPECT_THAT(Numbers(Stored(u"DriverOrder")), ::testing::ElementsAre(6, 5));
  EXPECT_TRUE(Exists(u"Driver0005"));
}

}  // namespace
}  // namespace boot_test
