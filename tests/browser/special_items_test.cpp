#include "browser/special_items.h"

#include "boot/load_options.h"
#include "fixture.h"
#include "support/language.h"

namespace {

using ::testing::ElementsAre;

// A one-of question of a u16, with one template option behind it.
struct ONE_OF_TEMPLATE {
  UINT8 Bytes[64] = {EFI_IFR_ONE_OF_OP, sizeof(EFI_IFR_NUMERIC) + 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                     EFI_IFR_TYPE_NUM_SIZE_16,
                     // minimum, maximum, step
                     0, 0, 0, 0, 0, 0,
                     // the template option
                     EFI_IFR_ONE_OF_OPTION_OP, 8, 0, 0, 0, EFI_IFR_TYPE_NUM_SIZE_16, 0, 0, EFI_IFR_END_OP, 2};
};

struct OPTION {
  std::u16string Text;
  UINT64 Value;
  UINT8 Flags;
};

class SpecialItemsTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    UseOwnStrings();
    UseDirectVariables(24);
    templateRecord_.HiiHandle = ProgramHiiHandle;
    templateRecord_.ControlType = CONTROL_TYPE_ONE_OF;
    templateRecord_.VariableIndex = VARIABLE_INDEX_BOOT_ORDER;
    templateRecord_.Opcode = reinterpret_cast<const EFI_IFR_OP_HEADER*>(template_.Bytes);
    copy_ = templateRecord_;
    block_ = CloneControlOpcodes(10, copy_);
    ASSERT_TRUE(block_);
  }

  void TearDown() override {
    BootOptions.Reset();
    LanguageList.Reset();
    BrowserTest::TearDown();
  }

  // The options that follow the copy's one-of, up to its end opcode.
  std::vector<OPTION> Options() const {
    std::vector<OPTION> options;
    const auto* at = reinterpret_cast<const UINT8*>(copy_.Opcode) + copy_.Opcode->Length;
    while (at[0] == EFI_IFR_ONE_OF_OPTION_OP) {
      EFI_IFR_ONE_OF_OPTION option;
      std::memcpy(&option, at, sizeof(option));
      UINT64 value = 0;
      std::memcpy(&value, at + sizeof(option), 2);
      options.push_back(
          {host::HiiString(ProgramHiiHandle, option.Option).value_or(u"?"), value, option.Flags});
      at += option.Header.Length;
    }
    EXPECT_EQ(at[0], EFI_IFR_END_OP);
    return options;
  }

  static void AddBootOption(UINT16 number, const CHAR16* name, UINT32 attributes = LOAD_OPTION_ACTIVE) {
    BOOT_OPTION option;
    option.OptionNumber = number;
    option.Attributes = attributes;
    option.Description = DuplicateString(name);
    BootOptions.Append(std::move(option));
  }

  ONE_OF_TEMPLATE template_;
  CONTROL_RECORD templateRecord_{};
  CONTROL_RECORD copy_{};
  PoolBuffer block_;
};

TEST_F(SpecialItemsTest, ABootListNamesTheVisibleOptionsAndEndsWithDisabled) {
  DisabledBootOption = 0xFFFF;
  AddBootOption(1, u"Disk");
  AddBootOption(2, u"Shell", LOAD_OPTION_ACTIVE | LOAD_OPTION_HIDDEN);
  AddBootOption(3, u"Network");
  BuildBootOptionList(copy_, templateRecord_, 2);
  const auto options = Options();
  ASSERT_EQ(options.size(), 3u);
  EXPECT_EQ(options[0].Text, u"Disk");
  EXPECT_EQ(options[0].Value, 1u);
  EXPECT_EQ(options[1].Text, u"Network");
  EXPECT_EQ(options[1].Flags, 0x01 | EFI_IFR_OPTION_DEFAULT);  // table index 2 is the copy's position
  EXPECT_EQ(options[2].Text, u"Disabled");
  EXPECT_EQ(options[2].Value, 0xFFFFu);
}

TEST_F(SpecialItemsTest, LanguagesAreListedByPosition) {
  for (const auto& [tag, name] :
       {std::pair{"en-US", u"English"}, {"fr-FR", u"Francais"}, {"de-DE", u"Deutsch"}}) {
    LANGUAGE_ENTRY entry{};
    entry.AsciiCode = DuplicateAsciiString(tag);
    entry.Name = DuplicateString(name);
    LanguageList.Append(std::move(entry));
  }
  BuildLanguageOptions(copy_, templateRecord_);
  const auto options = Options();
  ASSERT_EQ(options.size(), 3u);
  EXPECT_EQ(options[1].Text, u"Francais");
  EXPECT_EQ(options[2].Value, 2u);
  EXPECT_EQ(copy_.HiiHandle, ProgramHiiHandle);
}

}  // namespace
