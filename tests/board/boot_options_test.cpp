// The firmware's own menu options go at start-up, under whatever number the firmware gave them.
#include <gmock/gmock.h>

#include "board/board.h"
#include "boot/load_options.h"
#include "tests/boot/fixture.h"

namespace {

using boot_test::BootTest;
using boot_test::LoadOption;
using boot_test::NodeBytes;
using boot_test::Numbers;
using boot_test::Order;
using ::testing::ElementsAre;

// Stores boot options in the simulated variables, runs CreateBootOptions once and reads back which
// options exist and what BootOrder holds. This helper turns a file GUID into a complete device
// path, and that GUID is all that tells the menu's path from the shell's.
std::vector<UINT8> FirmwareFilePath(const EFI_GUID& file) {
  return host::TerminatedPath(
      NodeBytes(FIRMWARE_FILE_DEVICE_PATH{HEADER_OF<FIRMWARE_FILE_DEVICE_PATH>, file}));
}

constexpr EFI_GUID MENU_FILE = "462CAA21-7614-4503-836E-8AB6F4662331"_guid;
constexpr EFI_GUID SHELL_FILE = "7C04A583-9E3E-4F1C-AD65-E05268D0B4D1"_guid;
constexpr UINT32 APPLICATION = LOAD_OPTION_ACTIVE | LOAD_OPTION_HIDDEN | LOAD_OPTION_CATEGORY_APP;

class FirmwareMenuTest : public BootTest {};

TEST_F(FirmwareMenuTest, TheMenuGoesWhereverItIsNumberedAndTheShellStays) {
  StoreBoot(0x0000, LoadOption(LOAD_OPTION_ACTIVE, u"UEFI Disk 1", boot_test::BbsPath(2)));
  StoreBoot(0x0001, LoadOption(APPLICATION, u"UiApp", FirmwareFilePath(MENU_FILE)));
  StoreBoot(0x0002, LoadOption(LOAD_OPTION_ACTIVE, u"EFI Internal Shell", FirmwareFilePath(SHELL_FILE)));
  StoreBoot(0x0003, LoadOption(APPLICATION, u"UiApp", FirmwareFilePath(MENU_FILE)));
  std::vector<UINT8> truncated = LoadOption(APPLICATION, u"UiApp", FirmwareFilePath(MENU_FILE));
  // Four bytes is the size of the end node that closes a device path, so this option stops short
  // of its end.
  truncated.resize(truncated.size() - 4);
  StoreBoot(0x0004, truncated);
  host::PutVariable(u"BootOrder", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT, Order({0, 1, 2, 3, 4}));
  // The four bytes are filler and no well-formed key option; the test only asks that the variable
  // goes.
  host::PutVariable(u"Key0001", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT, std::vector<UINT8>{1, 2, 3, 4});

  EXPECT_EQ(CreateBootOptions(), EFI_SUCCESS);

  EXPECT_TRUE(Exists(u"Boot0000"));
  EXPECT_FALSE(Exists(u"Boot0001"));
  EXPECT_TRUE(Exists(u"Boot0002"));
  EXPECT_FALSE(Exists(u"Boot0003"));
  EXPECT_TRUE(Exists(u"Boot0004"));  // not a load option at all: not ours to judge
  EXPECT_FALSE(Exists(u"Key0001"));
  // Numbers 1 and 3 drop out and the rest keep their sequence, the truncated option's 4 included.
  EXPECT_THAT(Numbers(Stored(u"BootOrder")), ElementsAre(0, 2, 4));
}

TEST_F(FirmwareMenuTest, AnOrderWithoutTheMenuIsLeftAlone) {
  StoreBoot(0x0005, LoadOption(APPLICATION, u"UiApp", FirmwareFilePath(MENU_FILE)));
  // The menu's number 5 is not in this order, and the test stores no option under 2 or 7. The
  // option must still go, while the order keeps both entries.
  host::PutVariable(u"BootOrder", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT, Order({2, 7}));

  EXPECT_EQ(CreateBootOptions(), EFI_SUCCESS);

  EXPECT_FALSE(Exists(u"Boot0005"));
  EXPECT_THAT(Numbers(Stored(u"BootOrder")), ElementsAre(2, 7));
}

}  // namespace
