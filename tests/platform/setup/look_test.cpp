#include <vector>

#include "generated/foyer_strings.h"
#include "platform/setup/controls.h"
#include "platform/setup/look.h"
#include "screen/draw.h"
#include "tests/platform/setup/fixture.h"
#include "ui/controls/one_of.h"
#include "ui/controls/text_controls.h"
#include "ui/upcalls.h"

namespace {

using LookTest = SetupTest;

TEST_F(LookTest, FittedItemsAlwaysLeaveARowOfTheFrameFree) {
  struct CASE {
    std::vector<UINT16> Heights;
    UINT8 FrameHeight;
    UINT32 LastVisible;
  };
  const CASE cases[] = {
      {{2, 2, 2}, 4, 0},     // two items fill the frame exactly: one fewer is shown
      {{1, 1, 1}, 4, 2},     // three rows of four
      {{1, 1, 1, 1}, 4, 2},  // the fourth would fill the last row
      {{5}, 4, 0},           // nothing fits: the first stays
  };
  for (const CASE& test : cases) {
    PAGE_FRAME* frame = nullptr;
    ASSERT_EQ(CreateThrough(FrameClass, frame), EFI_SUCCESS);
    frame->Layout.Height = test.FrameHeight;
    for (const UINT16 height : test.Heights) {
      UI_CONTROL* control = nullptr;
      ASSERT_EQ(CreateThrough(UiControlClass, control), EFI_SUCCESS);
      control->Height = height;
      frame->Controls.Append(control);
    }
    frame->FirstVisible = 0;
    frame->LastVisible = 0;
    FindFittingItem(frame, &frame->LastVisible);
    EXPECT_EQ(frame->LastVisible, test.LastVisible) << test.Heights.size() << " items of " << test.Heights[0];

    // Walking up from the last item finds the first that fits going the other way.
    frame->LastVisible = frame->Count() - 1;
    FindFittingItem(frame, &frame->FirstVisible);
    EXPECT_LE(frame->FirstVisible, frame->LastVisible);
    frame->Destroy(true);
  }
}

TEST_F(LookTest, TheFrameBoxHasADoubledTopAndSingleSides) {
  DrawFrameBox(10, 3, 6, 3);
  EXPECT_EQ(WorkingRow(3, 10, 6), u"╒════╕");
  EXPECT_EQ(WorkingRow(4, 10, 6), u"│    │");
  EXPECT_EQ(WorkingRow(5, 10, 6), u"└────┘");
  // The outline keeps the cells' colours.
  EXPECT_EQ(WorkingScreen->Attribute[3 * ScreenColumns + 10], 0x17);

  DrawFrameBox(30, 3, 2, 2);
  EXPECT_EQ(WorkingRow(3, 30, 2), u"╒╕");
  EXPECT_EQ(WorkingRow(4, 30, 2), u"└┘");
}

TEST_F(LookTest, SavedScreensCoverPagesAddedWhileSetupRuns) {
  PAGE_SCREENS screens;
  ASSERT_EQ(screens.Reset(2), EFI_SUCCESS);
  DrawString(0, 0, u"behind", 0x17);
  screens.Keep(7, SaveScreen());
  EXPECT_TRUE(screens.Has(7));
  DrawString(0, 0, u"popup!", 0x5F);
  screens.Restore(7);
  EXPECT_EQ(WorkingRow(0, 0, 6), u"behind");
  EXPECT_FALSE(screens.Has(7));
}

TEST_F(LookTest, SystemIdsAndPasswordPagesFilterWhatIsTyped) {
  struct CASE {
    UINT16 FormId;
    UINT16 QuestionId;
    CHAR16 Character;
    bool Accepted;
  };
  const CASE cases[] = {
      {FORM_SYSTEM_IDS, 1062, u'a', true},          {FORM_SYSTEM_IDS, 1062, u'F', true},
      {FORM_SYSTEM_IDS, 1062, u'-', true},          {FORM_SYSTEM_IDS, 1062, u'g', false},
      {FORM_SYSTEM_IDS, 1062, u' ', false},         {FORM_SYSTEM_IDS, 1063, u'g', true},
      {FORM_SYSTEM_IDS, 1063, u'\r', false},        {FORM_ADMIN_PASSWORD, 0xF011, u'/', false},
      {FORM_POWER_ON_PASSWORD, 0xF012, u'x', true}, {FORM_MAIN, 0x1000, u'/', true},
  };
  for (const CASE& test : cases) {
    EXPECT_EQ(IsSystemIdCharAllowed(test.FormId, test.QuestionId, test.Character) == EFI_SUCCESS,
              test.Accepted)
        << test.FormId << " " << test.QuestionId << " " << static_cast<int>(test.Character);
  }
}

TEST_F(LookTest, AOneOfWithoutVisibleOptionsStepsNowhere) {
  ONE_OF_CONTROL* control = nullptr;
  ASSERT_EQ(CreateThrough(OneOfControlClass, control), EFI_SUCCESS);
  control->Focused = 1;
  control->Record.VariableIndex = 0;
  INPUT_READER reader{};
  reader.Pending.Kind = INPUT_KEY;
  for (const UINT16 scanCode : {SCAN_RIGHT, SCAN_LEFT}) {
    reader.Pending.Key.ScanCode = scanCode;
    EXPECT_EQ(HandleCustomOneOfControlInput(control, &reader), EFI_SUCCESS);
    EXPECT_EQ(control->Current, 0);
  }
  // Enter is left to the page.
  reader.Pending.Key.ScanCode = 0;
  reader.Pending.Key.UnicodeChar = CHAR_CARRIAGE_RETURN;
  EXPECT_EQ(HandleCustomOneOfControlInput(control, &reader), EFI_UNSUPPORTED);
  control->Destroy(true);
}

// A text without a second text may be longer than a pop-up can be wide: it wraps at word boundaries
// instead of running off the screen cut inside a word.
TEST_F(LookTest, ANoticeWrapsAtWordBoundariesOverTheRowsItTakes) {
  const EFI_STRING_ID notice = AddStringInAllLanguages(
      OWN_HII_PACKAGE,
      u"With legacy boot support off, the machine boots only UEFI operating systems, and nothing that needs "
      u"the legacy BIOS starts. Secure Boot needs it off.");
  ASSERT_NE(notice, INVALID_STRING_ID);
  EFI_IFR_TEXT opcode{{EFI_IFR_TEXT_OP, sizeof(EFI_IFR_TEXT)}, {notice, 0}, 0};
  CONTROL_RECORD record{};
  record.HiiHandle = OWN_HII_PACKAGE;
  record.Flags = CONTROL_FLAG_VALID;
  record.ControlType = CONTROL_TYPE_TEXT;
  record.Opcode = &opcode.Header;
  TEXT_CONTROL* text = nullptr;
  ASSERT_EQ(CreateThrough(TextControlClass, text), EFI_SUCCESS);
  ASSERT_EQ(text->Initialize(&record), EFI_SUCCESS);

  ASSERT_EQ(NoticeColumns(), 89u);  // a 100-column screen
  ASSERT_EQ(NoticeRows(*text), 2);
  text->Column = 5;
  text->Row = 4;
  text->Height = 2;
  text->Width = 98;
  text->LabelWidth = 91;
  EXPECT_EQ(DrawCustomTextControl(text), EFI_SUCCESS);
  EXPECT_EQ(WorkingRow(4, 5, 89),
            u"With legacy boot support off, the machine boots only UEFI operating systems, and nothing ");
  EXPECT_EQ(WorkingRow(5, 5, 60), u"that needs the legacy BIOS starts. Secure Boot needs it off.");

  // With a second text it is a line of two columns, as any other text.
  opcode.TextTwo = STR_ENABLED;
  EXPECT_EQ(NoticeRows(*text), 0);
  text->Destroy(true);
}

}  // namespace
