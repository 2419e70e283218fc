#include "tests/ui/fixture.h"
#include "ui/controls/dialogs.h"
#include "ui/controls/text_entry_popup.h"
#include "ui/page.h"
#include "ui/popup_services.h"

namespace {

class PopupListTest : public UiTest {
 protected:
  POPUP_LIST* MakeList(const std::vector<POPUP_LIST_ITEM>& items, UINT16 hidden = 0) {
    POPUP_LIST* list = nullptr;
    EXPECT_EQ(CreateThrough(PopupListClass, list), EFI_SUCCESS);
    const CONTROL_RECORD record = Record(nullptr, 0);
    const POPUP_LIST_PARAMS params = {0, static_cast<UINT16>(items.size()), items.data(), 0, &record, hidden};
    EXPECT_EQ(list->LoadItems(&params), EFI_SUCCESS);
    list->SetNotify(this, Chose, nullptr);
    return list;
  }

  static void Chose(void* test, UI_OBJECT*, void* index) {
    static_cast<PopupListTest*>(test)->reported =
        index ? std::optional<UINT16>(*static_cast<UINT16*>(index)) : std::optional<UINT16>(0xFFFF);
  }

  void Press(POPUP_LIST* list, UINT16 scan, CHAR16 character = 0) {
    INPUT_READER reader = KeyReader(scan, character);
    EXPECT_EQ(list->HandleInput(&reader), EFI_SUCCESS);  // a list takes every key
  }

  static POPUP_LIST_ITEM Item(EFI_STRING_ID id, UINT8 state = POPUP_ITEM_NORMAL, CHAR16 hotKey = 0) {
    POPUP_LIST_ITEM item{};
    item.StringId = id;
    item.State = state;
    item.UnicodeChar = hotKey;
    return item;
  }

  std::optional<UINT16> reported;
};

TEST_F(PopupListTest, FortyItemsScrollInATwentyOneRowList) {
  std::vector<POPUP_LIST_ITEM> items(40, Item(6));
  POPUP_LIST* list = MakeList(items);
  list->Draw();
  EXPECT_EQ(list->Height, 21);
  EXPECT_EQ(list->LastVisible - list->FirstVisible + 1, 19);
  EXPECT_TRUE(list->ScrollBar);
  EXPECT_NE(Shown(list->Row + 1).find(u"\u25B2"), std::u16string::npos);
  for (int step = 0; step < 25; ++step) Press(list, SCAN_DOWN);
  list->Draw();
  EXPECT_EQ(list->Selected, 25);
  EXPECT_LE(list->FirstVisible, 25);
  EXPECT_GE(list->LastVisible, 25);
  Press(list, SCAN_UP);
  EXPECT_EQ(list->Selected, 24);
  list->Destroy(true);
}

TEST_F(PopupListTest, UpAndDownWrapAndPassOverSeparatorsAndUnselectableItems) {
  POPUP_LIST* list = MakeList({Item(6), Item(0), Item(7, POPUP_ITEM_UNSELECTABLE), Item(57)});
  Press(list, SCAN_DOWN);
  EXPECT_EQ(list->Selected, 3);
  Press(list, SCAN_DOWN);
  EXPECT_EQ(list->Selected, 0);
  Press(list, SCAN_UP);
  EXPECT_EQ(list->Selected, 3);
  Press(list, 0, CHAR_CARRIAGE_RETURN);
  EXPECT_EQ(reported, 3);
  Press(list, SCAN_ESC);
  EXPECT_EQ(reported, 0xFFFF);
  list->Destroy(true);
}

TEST_F(PopupListTest, AListWithNothingSelectableKeepsItsSelection) {
  POPUP_LIST* list = MakeList({Item(0), Item(7, POPUP_ITEM_UNSELECTABLE)});
  Press(list, SCAN_DOWN);
  Press(list, SCAN_UP);
  EXPECT_EQ(list->Selected, 0);
  list->Destroy(true);
}

TEST_F(PopupListTest, AHiddenItemsHotKeyReportsItWithoutMovingTheHighlight) {
  POPUP_LIST* list = MakeList({Item(6, POPUP_ITEM_NORMAL, u'a'), Item(7, POPUP_ITEM_NORMAL, u'b'),
                               Item(57, POPUP_ITEM_HIDDEN_HOT_KEY, u'c'), Item(58, POPUP_ITEM_HIDDEN, u'd')},
                              2);
  Press(list, 0, u'b');
  EXPECT_EQ(reported, 1);
  EXPECT_EQ(list->Selected, 1);
  Press(list, 0, u'c');
  EXPECT_EQ(reported, 2);
  EXPECT_EQ(list->Selected, 1);
  reported.reset();
  Press(list, 0, u'd');  // its caller looks at that one
  EXPECT_FALSE(reported);
  list->Destroy(true);
}

TEST_F(PopupListTest, ATitleWiderThanTheScreenIsCutAndDestroyPutsTheScreenBack) {
  DrawString(0, 15, u"behind", WHITE_ON_BLUE);
  MarkRowsDirty(15, 15);
  FlushScreen();
  POPUP_LIST* list = MakeList({Item(6)});
  SetPopupListTitle(list, list->Title, AddOwnString(std::u16string(120, u'T').c_str()));
  list->Draw();
  EXPECT_LE(list->Column + list->Width, 100);
  EXPECT_FALSE(Shown(15).starts_with(u"behind"));
  list->Destroy(true);
  EXPECT_TRUE(Shown(15).starts_with(u"behind"));
}

class TextEntryTest : public UiTest {
 protected:
  TEXT_ENTRY_POPUP* MakePopup(const CHAR16* text, bool masked, UINT8 maxSize = 8) {
    opcode_ = {{EFI_IFR_STRING_OP, sizeof(EFI_IFR_STRING)}, {{8, 0}, 0, 0, 0, 0}, 0, maxSize, 0};
    const CONTROL_RECORD record = Record(&opcode_, CONTROL_TYPE_STRING);
    TEXT_ENTRY_POPUP* popup = nullptr;
    EXPECT_EQ(CreateThrough(TextEntryPopupClass, popup), EFI_SUCCESS);
    SetTextEntryPopupText(popup, text);
    SetTextEntryPopupMasked(popup, masked);
    EXPECT_EQ(popup->Initialize(&record), EFI_SUCCESS);
    popup->SetNotify(this, Reported, &ValueNotifyData);
    return popup;
  }

  static void Reported(void* test, UI_OBJECT*, void* data) {
    static_cast<TextEntryTest*>(test)->withValue = data != nullptr;
  }

  static void Press(TEXT_ENTRY_POPUP* popup, UINT16 scan, CHAR16 character = 0) {
    INPUT_READER reader = KeyReader(scan, character);
    popup->HandleInput(&reader);
  }

  EFI_IFR_STRING opcode_{};
  std::optional<bool> withValue;
};

TEST_F(TextEntryTest, EscPutsBackTheTextFromBeforeAndReportsNoValue) {
  TEXT_ENTRY_POPUP* popup = MakePopup(u"abc", false);
  Press(popup, 0, CHAR_BACKSPACE);
  EXPECT_EQ(popup->Text.view(), u"ab");
  EXPECT_EQ(popup->Backup.view(), u"abc");
  Press(popup, 0, u'x');
  EXPECT_EQ(popup->Text.view(), u"abx");
  Press(popup, SCAN_ESC);
  EXPECT_EQ(popup->Text.view(), u"abc");
  EXPECT_EQ(withValue, false);
  Press(popup, 0, u'y');
  Press(popup, 0, CHAR_CARRIAGE_RETURN);
  EXPECT_EQ(withValue, true);
  EXPECT_EQ(popup->Text.view(), u"abcy");
  popup->Destroy(true);
}

TEST_F(TextEntryTest, AFullTextAndAnEmptyBackspaceChangeNothing) {
  TEXT_ENTRY_POPUP* popup = MakePopup(u"toolongtext", false, 4);
  EXPECT_EQ(popup->Text.view(), u"tool");  // cut to the maximum
  Press(popup, 0, u'x');
  EXPECT_EQ(popup->Text.view(), u"tool");
  popup->Destroy(true);
  popup = MakePopup(u"", false);
  Press(popup, 0, CHAR_BACKSPACE);
  EXPECT_EQ(popup->Text.view(), u"");
  EXPECT_FALSE(popup->Editing);
  popup->Destroy(true);
}

TEST_F(TextEntryTest, AMaskedPopupShowsStarsAndTakesOnlyPrintableAscii) {
  TEXT_ENTRY_POPUP* popup = MakePopup(u"", true);
  Press(popup, 0, u's');
  Press(popup, 0, u'\u00E9');
  Press(popup, 0, u'3');
  EXPECT_EQ(popup->Text.view(), u"s3");
  popup->Draw();
  EXPECT_TRUE(Shows(u"**"));
  EXPECT_FALSE(Shows(u"s3"));
  popup->Destroy(true);
}

TEST_F(TextEntryTest, AMaskedTextAndItsBackupAreWipedBeforeTheyAreFreed) {
  {
    FreedSecretSpy spy(u"hunter22");
    TEXT_ENTRY_POPUP* popup = MakePopup(u"hunter22", true, 12);
    Press(popup, 0, u'x');  // the backup takes the text from before
    EXPECT_EQ(popup->Backup.view(), u"hunter22");
    popup->Destroy(true);
    EXPECT_FALSE(FreedSecretSpy::SecretWasFreed());
  }
  // An unmasked text is no secret: the spy sees it, so it would see a masked one too.
  FreedSecretSpy spy(u"visible1");
  MakePopup(u"visible1", false, 12)->Destroy(true);
  EXPECT_TRUE(FreedSecretSpy::SecretWasFreed());
}

using PasswordDialogTest = UiTest;

TEST_F(PasswordDialogTest, ANewPasswordIsStoredAndNoCopyOfItIsLeftInFreedMemory) {
  const EFI_IFR_PASSWORD opcode = {
      {EFI_IFR_PASSWORD_OP, sizeof(EFI_IFR_PASSWORD)}, {{8, 0}, 0, 0, 0, 0}, 0, 12};
  UseVariable(std::vector<UINT8>(24, 0));
  const CONTROL_RECORD record = Record(&opcode, CONTROL_TYPE_PASSWORD);
  UI_CONTROL* control = nullptr;
  ASSERT_EQ(CreateThrough(PasswordDialogControlClass, control), EFI_SUCCESS);
  control->SetNotify(nullptr, NotifyValueChange, &ValueNotifyData);
  ASSERT_EQ(control->Initialize(&record), EFI_SUCCESS);
  control->Focused = 1;
  {
    FreedSecretSpy spy(u"s3cret");
    TypeTextLater(u"s3cret\n");  // "Enter New Password"
    TypeTextLater(u"s3cret\n");  // "Confirm New Password"
    INPUT_READER enter = KeyReader(0, CHAR_CARRIAGE_RETURN);
    EXPECT_EQ(control->HandleInput(&enter), EFI_SUCCESS);
    EXPECT_FALSE(FreedSecretSpy::SecretWasFreed());
  }
  std::vector<UINT8> expected(24, 0);
  for (UINTN i = 0; i < 6; ++i) expected[2 * i] = static_cast<UINT8>(u"s3cret"[i]);
  EXPECT_EQ(Cached(), expected);
  control->Destroy(true);
}

using TextInputBoxTest = UiTest;

TEST_F(TextInputBoxTest, EnterMovesOnAndAcceptsEscLeavesTheBuffersAndFiltersApply) {
  CHAR16 first[9] = u"old";
  CHAR16 second[9] = u"";
  TEXT_INPUT_ITEM items[2] = {{8, 8, TEXT_INPUT_LETTERS, 0, {}, first}, {8, 8, 0, 1, {}, second}};

  TypeTextLater(u"xab1\n");  // the digit is refused by the letters-only field
  TypeTextLater(u"pw\n");
  ASSERT_EQ(RunTextInputBox(OWN_HII_PACKAGE, 27, items, 2, nullptr), EFI_SUCCESS);
  EXPECT_EQ(StringView(first), u"oldxab");
  EXPECT_EQ(StringView(second), u"pw");

  TypeTextLater(u"zz");
  TypeLater(SCAN_ESC);
  EXPECT_EQ(RunTextInputBox(OWN_HII_PACKAGE, 27, items, 2, nullptr), EFI_ABORTED);
  EXPECT_EQ(StringView(first), u"oldxab");
}

TEST(ConvertToUpperCaseTest, ChangesOnlyLowerCaseAsciiLettersWithinTheCount) {
  for (auto [count, expected] :
       {std::pair<UINT64, std::u16string_view>{4, u"ABC1\u00E9"}, {2, u"ABc1\u00E9"}, {0, u"abc1\u00E9"}}) {
    CHAR16 text[] = u"abc1\u00E9";
    ConvertToUpperCase(text, count);
    EXPECT_EQ(StringView(text), expected);
  }
}

}  // namespace
