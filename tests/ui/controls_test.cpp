#include "support/language.h"
#include "tests/ui/fixture.h"
#include "ui/controls/edit.h"
#include "ui/controls/one_of.h"
#include "ui/controls/order_popup.h"
#include "ui/page.h"

namespace {

// The platform's look stores the edit field's Draw and the numeric's key handling at start-up; these
// stand for them.
EFI_STATUS HandleNumericKeys(UI_OBJECT* object, INPUT_READER* reader) {
  return HandleNumericKey(static_cast<NUMERIC_CONTROL*>(object), &reader->Pending);
}

// A NUMERIC opcode of one width: flags, then minimum, maximum and step in that width.
std::vector<UINT8> NumericOpcode(UINT8 width, UINT8 display, UINT64 minimum, UINT64 maximum, UINT64 step) {
  std::vector<UINT8> bytes(14 + 3 * width, 0);
  bytes[0] = EFI_IFR_NUMERIC_OP;
  bytes[1] = static_cast<UINT8>(bytes.size());
  bytes[2] = 8;  // prompt "Item Help"
  bytes[13] = static_cast<UINT8>(display | (width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3));
  for (UINT8 i = 0; i < width; ++i) {
    bytes[14 + i] = static_cast<UINT8>(minimum >> (8 * i));
    bytes[14 + width + i] = static_cast<UINT8>(maximum >> (8 * i));
    bytes[14 + 2 * width + i] = static_cast<UINT8>(step >> (8 * i));
  }
  return bytes;
}

constexpr UINT8 HEX = 0x20;
constexpr UINT8 SIGNED = 0x00;
constexpr UINT8 UNSIGNED = 0x10;

class NumericTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    draw_ = EditControlClass.Draw;
    handle_ = NumericControlClass.HandleInput;
    EditControlClass.Draw = ReturnZero;
    NumericControlClass.HandleInput = HandleNumericKeys;
  }
  void TearDown() override {
    if (numeric_) numeric_->Destroy(true);
    EditControlClass.Draw = draw_;
    NumericControlClass.HandleInput = handle_;
    UiTest::TearDown();
  }

  NUMERIC_CONTROL* Make(std::vector<UINT8> opcode, std::vector<UINT8> cached,
                        std::vector<UINT8> defaults = {}) {
    opcode_ = std::move(opcode);
    UseVariable(std::move(cached), std::move(defaults));
    record_ = Record(opcode_.data(), CONTROL_TYPE_NUMERIC);
    EXPECT_EQ(CreateThrough(NumericControlClass, numeric_), EFI_SUCCESS);
    numeric_->SetNotify(nullptr, NotifyValueChange, &ValueNotifyData);
    EXPECT_EQ(numeric_->Initialize(&record_), EFI_SUCCESS);
    numeric_->SetSize(60, 1);
    numeric_->Focused = 1;
    return numeric_;
  }

  EFI_STATUS Press(UINT16 scan, CHAR16 character = 0) {
    INPUT_READER reader = KeyReader(scan, character);
    return numeric_->HandleInput(&reader);
  }

  StringView Text() const { return numeric_->Text.view(); }

  NUMERIC_CONTROL* numeric_ = nullptr;
  std::vector<UINT8> opcode_;
  CONTROL_RECORD record_{};
  decltype(EditControlClass.Draw) draw_ = nullptr;
  decltype(NumericControlClass.HandleInput) handle_ = nullptr;
};

TEST_F(NumericTest, AHexByteShowsLowerCaseAndTypedDigitsReplaceIt) {
  Make(NumericOpcode(1, HEX, 0, 0xFF, 1), {0xFF});
  EXPECT_EQ(Text(), u"ff");
  Press(0, u'1');
  Press(0, u'F');
  EXPECT_EQ(Text(), u"1F");
  EXPECT_EQ(Press(0, CHAR_CARRIAGE_RETURN), EFI_SUCCESS);
  EXPECT_EQ(Cached(), std::vector<UINT8>{0x1F});
  EXPECT_FALSE(numeric_->Editing);
}

TEST_F(NumericTest, StepsStopShortOfTheBoundsWithoutClamping) {
  Make(NumericOpcode(1, UNSIGNED, 0, 10, 3), {9});
  Press(0, u'+');
  EXPECT_EQ(Cached(), std::vector<UINT8>{9});
  Press(0, u'-');
  EXPECT_EQ(Cached(), std::vector<UINT8>{6});
  EXPECT_EQ(Text(), u"6");
}

TEST_F(NumericTest, SignedAndWideValuesShowAsTheirModeSays) {
  Make(NumericOpcode(1, SIGNED, 0xF6, 0x7F, 1), {0xF6});
  EXPECT_EQ(Text(), u"-10");
  numeric_->Destroy(true);
  numeric_ = nullptr;
  // An unsigned value of 2^63 or more is no negative number.
  Make(NumericOpcode(8, UNSIGNED, 0, ~UINT64{0}, 1), {0, 0, 0, 0, 0, 0, 0, 0x80});
  EXPECT_EQ(Text(), u"9223372036854775808");
}

TEST_F(NumericTest, ATypedValueOutOfRangeOrWidthIsRefusedAndTheOldOneComesBack) {
  // 300 does not fit a signed byte: it must not wrap round to 44, which lies in the range.
  Make(NumericOpcode(1, SIGNED, 0xF6, 50, 1), {5});
  for (StringView typed : {StringView(u"300"), StringView(u"99"), StringView(u"200")}) {
    for (CHAR16 digit : typed) Press(0, digit);
    TypeLater(0, CHAR_CARRIAGE_RETURN);  // closes the "Invalid Input Range" box
    Press(0, CHAR_CARRIAGE_RETURN);
    EXPECT_EQ(Text(), u"5") << "typed " << std::string(typed.begin(), typed.end());
    EXPECT_EQ(Cached(), std::vector<UINT8>{5});
    EXPECT_FALSE(numeric_->Editing);
  }
}

TEST_F(NumericTest, LeavingTheFieldCommitsWhatWasTyped) {
  Make(NumericOpcode(2, UNSIGNED, 0, 1000, 1), {7, 0});
  Press(0, u'4');
  Press(0, u'2');
  EXPECT_EQ(Press(SCAN_DOWN), EFI_UNSUPPORTED);  // the frame still moves on
  EXPECT_EQ(Cached(), (std::vector<UINT8>{42, 0}));
}

TEST_F(NumericTest, AReadOnlyNumericRefusesEveryKeyAndAStoredValueOutOfRangeShowsTheDefault) {
  Make(NumericOpcode(1, UNSIGNED, 10, 20, 1), {99}, {15});
  EXPECT_EQ(Text(), u"15");
  numeric_->Record.Flags |= CONTROL_FLAG_READ_ONLY;
  EXPECT_EQ(Press(0, u'1'), EFI_UNSUPPORTED);
  EXPECT_EQ(Press(0, u'+'), EFI_UNSUPPORTED);
}

class OneOfTest : public UiTest {
 protected:
  void TearDown() override {
    if (oneOf_) oneOf_->Destroy(true);
    UiTest::TearDown();
  }

  // A ONE_OF of the width with options of these values (option texts are the program's strings 6, 7...).
  ONE_OF_CONTROL* Make(UINT8 width, std::vector<UINT64> values, std::vector<UINT8> cached,
                       std::vector<UINT8> defaults = {}, UINT32 variable = 0) {
    const UINT8 size = width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3;
    opcode_ = {EFI_IFR_ONE_OF_OP,
               static_cast<UINT8>(0x80 | (14 + 3 * width)),
               8,
               0,
               0,
               0,
               0,
               0,
               0,
               0,
               0,
               0,
               0,
               size};
    opcode_.resize(14 + 3 * width, 0);
    for (UINT64 value : values) {
      std::vector<UINT8> option = {EFI_IFR_ONE_OF_OP + 4, 14, 6, 0, 0, 3};
      for (int i = 0; i < 8; ++i) option.push_back(static_cast<UINT8>(value >> (8 * i)));
      opcode_.insert(opcode_.end(), option.begin(), option.end());
    }
    opcode_.insert(opcode_.end(), {EFI_IFR_END_OP, 2});
    record_ = Record(opcode_.data(), CONTROL_TYPE_ONE_OF);
    record_.DefaultWidth = defaults.empty() ? 0 : width;
    record_.VariableIndex = variable;
    UseVariable(std::move(cached), std::move(defaults), variable);
    EXPECT_EQ(CreateThrough(OneOfControlClass, oneOf_), EFI_SUCCESS);
    EXPECT_EQ(oneOf_->Initialize(&record_), EFI_SUCCESS);
    return oneOf_;
  }

  ONE_OF_CONTROL* oneOf_ = nullptr;
  std::vector<UINT8> opcode_;
  CONTROL_RECORD record_{};
};

TEST_F(OneOfTest, AStoredValueOfNoOptionBecomesTheDefaultOrTheSmallestOptionInTheWholeWidth) {
  struct CASE {
    std::vector<UINT8> Defaults;
    UINT16 Current;
    std::vector<UINT8> Cached;
  };
  const CASE cases[] = {
      {{}, 1, {2, 0, 0, 0}},            // no default: the smallest option, the first of equal ones
      {{7, 0, 0, 0}, 3, {7, 0, 0, 0}},  // the default's option
      {{8, 0, 0, 0}, 1, {2, 0, 0, 0}},  // a default of no option: the smallest again
  };
  for (const CASE& test : cases) {
    Make(4, {5, 2, 2, 7}, {9, 9, 9, 9}, test.Defaults);
    FindOneOfCurrentOption(oneOf_);
    EXPECT_EQ(oneOf_->Current, test.Current)
        << "default " << int(test.Defaults.empty() ? -1 : test.Defaults[0]);
    EXPECT_EQ(Cached(), test.Cached);
    DestroyAndClear(oneOf_);
  }
}

// The language reaches "PlatformLang" at every write: a language that is not on offer is shown as the
// fallback, and only the user's choice writes.
TEST_F(OneOfTest, ALanguageOfNoOptionIsShownAsTheFallbackAndNotWritten) {
  LanguageList.Reset();
  for (const AsciiView tag : {"en-US", "fr-FR"}) {
    LANGUAGE_ENTRY entry{};
    entry.AsciiCode = DuplicateAsciiString(tag);
    ASSERT_EQ(LanguageList.Append(std::move(entry)), EFI_SUCCESS);
  }
  const std::vector<UINT8> stored = {'x', 'x', 0};
  Make(2, {0, 1}, stored, {}, VARIABLE_INDEX_LANGUAGE);
  const UINTN writes = host::VariableWrites().size();
  FindOneOfCurrentOption(oneOf_);
  EXPECT_EQ(oneOf_->Current, 0);
  EXPECT_EQ(Cached(VARIABLE_INDEX_LANGUAGE), stored);
  EXPECT_EQ(host::VariableWrites().size(), writes);
  DestroyAndClear(oneOf_);
  LanguageList.Reset();
}

TEST_F(OneOfTest, AMatchingValueIsShownAndNothingIsWritten) {
  Make(1, {5, 2, 7}, {7});
  FindOneOfCurrentOption(oneOf_);
  EXPECT_EQ(oneOf_->Current, 2);
  EXPECT_EQ(Cached(), std::vector<UINT8>{7});
}

// Current is 16-bit: a forms package with more options than it can count must not make the search spin.
TEST_F(OneOfTest, OptionsBeyondSixteenBitsAreLeftOutAndTheSearchEnds) {
  std::vector<UINT64> values(70'000);
  for (UINTN i = 0; i < values.size(); ++i) values[i] = 1 + i;
  Make(4, values, {0, 0, 0, 0});
  FindOneOfCurrentOption(oneOf_);
  EXPECT_EQ(oneOf_->OptionCount, 0xFFFF);
  EXPECT_EQ(oneOf_->Current, 0);
  EXPECT_EQ(Cached(), (std::vector<UINT8>{1, 0, 0, 0}));
}

}  // namespace

namespace {

class OrderPopupTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Items "Enabled" (1), "Disabled" (2) and "OK" (3), one byte each, in room for four.
    opcode_ = {EFI_IFR_ORDERED_LIST_OP, 0x80 | 15, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0};
    for (auto [text, value] : {std::pair<UINT8, UINT8>{6, 1}, {7, 2}, {57, 3}}) {
      opcode_.insert(opcode_.end(), {EFI_IFR_ONE_OF_OPTION_OP, 7, text, 0, 0, 0, value});
    }
    opcode_.insert(opcode_.end(), {EFI_IFR_END_OP, 2});
    UseVariable({3, 1, 2, 0});
    record_ = Record(opcode_.data(), CONTROL_TYPE_ORDERED_LIST);
    ASSERT_EQ(CreateThrough(OrderPopupControlClass, control_), EFI_SUCCESS);
    control_->SetNotify(nullptr, NotifyValueChange, &ValueNotifyData);
    ASSERT_EQ(control_->Initialize(&record_), EFI_SUCCESS);
    control_->SetPosition(2, 5);
    control_->SetSize(60, 1);
    control_->Focused = 1;
  }
  void TearDown() override {
    control_->Destroy(true);
    UiTest::TearDown();
  }

  void Press(UINT16 scan, CHAR16 character = 0) {
    INPUT_READER reader = KeyReader(scan, character);
    control_->HandleInput(&reader);
  }

  std::vector<UINT16> Order() const {
    std::vector<UINT16> order;
    for (const ONE_OF_OPTION_ENTRY& item : control_->Options)
      order.push_back(static_cast<UINT16>(item.Value));
    return order;
  }

  std::vector<UINT8> opcode_;
  CONTROL_RECORD record_{};
  ORDER_POPUP_CONTROL* control_ = nullptr;
};

TEST_F(OrderPopupTest, TheLineAndTheListFollowTheStoredOrder) {
  control_->Draw();
  EXPECT_NE(Shown(5).find(u"[OK]"), std::u16string::npos);
  EXPECT_EQ(Order(), (std::vector<UINT16>{3, 1, 2}));
  Press(0, CHAR_CARRIAGE_RETURN);
  ASSERT_NE(control_->OpenList, nullptr);
  EXPECT_EQ(control_->OpenList->OptionIds[0], 57);
}

TEST_F(OrderPopupTest, MovesStopAtTheEndsAndClosingWritesTheWholeOrder) {
  control_->Draw();
  Press(0, CHAR_CARRIAGE_RETURN);
  Press(0, u'+');  // the first item cannot move up
  EXPECT_EQ(Order(), (std::vector<UINT16>{3, 1, 2}));
  Press(0, u'-');
  EXPECT_EQ(Order(), (std::vector<UINT16>{1, 3, 2}));
  EXPECT_EQ(control_->Current, 1);
  Press(0, CHAR_CARRIAGE_RETURN);
  EXPECT_EQ(control_->OpenList, nullptr);
  EXPECT_EQ(Cached(), (std::vector<UINT8>{1, 3, 2, 0}));
  EXPECT_EQ(OrderedListItemCount, 3);
}

}  // namespace
