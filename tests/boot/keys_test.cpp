#include "boot/keys.h"
#include "boot/load_options.h"

#include "fixture.h"
#include "uefi/console.h"

namespace boot_test {
namespace {

constexpr UINT32 VALID = EFI_SHIFT_STATE_VALID;

TEST(MatchShiftState, APairPatternTakesEitherSideAndNothingElse) {
  constexpr UINT32 EITHER_SHIFT = VALID | EFI_LEFT_SHIFT_PRESSED | EFI_RIGHT_SHIFT_PRESSED;
  EXPECT_TRUE(MatchShiftState(VALID | EFI_LEFT_SHIFT_PRESSED, EITHER_SHIFT));
  EXPECT_TRUE(MatchShiftState(VALID | EFI_RIGHT_SHIFT_PRESSED, EITHER_SHIFT));
  EXPECT_TRUE(MatchShiftState(EITHER_SHIFT, EITHER_SHIFT));
  EXPECT_FALSE(MatchShiftState(VALID | EFI_LEFT_SHIFT_PRESSED | EFI_LEFT_ALT_PRESSED, EITHER_SHIFT));
  EXPECT_FALSE(MatchShiftState(VALID, EITHER_SHIFT));
  EXPECT_TRUE(MatchShiftState(VALID, 0));  // the valid bit is not compared
}

TEST(MapKeyToActionDefault, MapsKeysByTheTable) {
  struct CASE {
    UINT16 ScanCode;
    CHAR16 Character;
    UINT32 Shift;
    UINT32 Command;
  };
  const CASE cases[] = {
      {SCAN_NULL, CHAR_TAB, VALID | EFI_LEFT_SHIFT_PRESSED, UI_CMD_UP},
      {SCAN_NULL, CHAR_TAB, VALID, UI_CMD_DOWN},
      {SCAN_NULL, CHAR_TAB, VALID | EFI_LEFT_CONTROL_PRESSED, UI_CMD_NONE},
      {SCAN_NULL, u'K', 0, UI_CMD_LETTER},
      {SCAN_NULL, u'k', 0, UI_CMD_HELP_UP},
      {SCAN_NULL, u'7', 0, UI_CMD_DIGIT},
      {SCAN_NULL, u' ', 0, UI_CMD_INCREASE},
      {SCAN_F10, CHAR_NULL, 0, UI_CMD_F10},
      {SCAN_ESC, CHAR_NULL, 0, UI_CMD_ABORT},
  };
  for (const CASE& c : cases) {
    const KEY_CODE_DATA key{.ScanCode = c.ScanCode, .UnicodeChar = c.Character, .ShiftState = c.Shift};
    EXPECT_EQ(MapKeyToActionDefault(&key), c.Command)
        << "character " << static_cast<int>(c.Character) << " scan " << c.ScanCode;
  }
}

TEST(GetColorScheme, WritesOnlyTheOutputsAsked) {
  UINT8 first = 0;
  UINT8 last = 0;
  COLOR_SCHEME_REQUEST request;
  request.Outputs[0] = &first;
  request.Outputs[14] = &last;
  GetColorScheme(request);
  EXPECT_EQ(first, 0x10);
  EXPECT_EQ(last, 0x50);
}

// A Key#### that boots Boot0001 on Ctrl+A or Ctrl+B.
std::vector<UINT8> KeyOption(UINT32 crc) {
  constexpr UINT32 CONTROL_AND_TWO_KEYS = 1U << 9 | 2U << 30;
  std::vector<UINT8> option(10);
  std::memcpy(option.data(), &CONTROL_AND_TWO_KEYS, 4);
  std::memcpy(option.data() + 4, &crc, 4);
  const UINT16 boot = 1;
  std::memcpy(option.data() + 8, &boot, 2);
  const EFI_INPUT_KEY keys[] = {{SCAN_NULL, u'a'}, {SCAN_NULL, u'b'}};
  const auto* bytes = reinterpret_cast<const UINT8*>(keys);
  option.insert(option.end(), bytes, bytes + sizeof(keys));
  return option;
}

class BootHotKeyTable : public BootTest {
 protected:
  void SetUp() override {
    BootTest::SetUp();
    option_ = LoadOption(LOAD_OPTION_ACTIVE, u"One", host::TerminatedPath(PciNode(1)));
    StoreBoot(1, option_);
    host::BootServices()->CalculateCrc32(option_.data(), option_.size(), &crc_);
  }
  std::vector<UINT8> option_;
  UINT32 crc_ = 0;
};

TEST_F(BootHotKeyTable, AKeyOptionWithTwoKeysIsOneRowOfBoth) {
  host::PutVariable(u"Key0000", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT, KeyOption(crc_));
  LoadKeyOptions();
  ASSERT_EQ(BootHotKeys.size(), 1U);
  EXPECT_EQ(BootHotKeys[0].UnicodeChar, u'a' | u'b');
  EXPECT_EQ(BootHotKeys[0].ShiftPattern, VALID | EFI_LEFT_CONTROL_PRESSED | EFI_RIGHT_CONTROL_PRESSED);
  EXPECT_EQ(BootHotKeys[0].BootOption, 1);
}

TEST_F(BootHotKeyTable, AKeyOptionForChangedBootDataAddsNoRow) {
  host::PutVariable(u"Key0000", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT, KeyOption(crc_ + 1));
  LoadKeyOptions();
  EXPECT_TRUE(BootHotKeys.empty());
}

TEST_F(BootHotKeyTable, AnnouncesKeySupportAndKeepsTheOtherBits) {
  const UINT32 support = 0x10;
  host::PutVariable(u"BootOptionSupport", EFI_GLOBAL_VARIABLE, VARIABLE_BS_RT,
                    std::vector<UINT8>(reinterpret_cast<const UINT8*>(&support),
                                       reinterpret_cast<const UINT8*>(&support) + 4));
  LoadKeyOptions();
  const auto stored = host::FindVariable(u"BootOptionSupport", EFI_GLOBAL_VARIABLE);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Attributes, VARIABLE_BS_RT);
  EXPECT_EQ(stored->Data, (std::vector<UINT8>{0x11, 0, 0, 0}));
}

}  // namespace
}  // namespace boot_test
