#include "generated/foyer_strings.h"
#include "platform/setup/controls.h"
#include "platform/setup/look.h"
#include "tests/platform/setup/fixture.h"
#include "ui/application.h"
#include "ui/controls/text_controls.h"
#include "ui/page.h"
#include "ui/upcalls.h"

namespace {

// The current page of setup is a pop-up sub-page of page 1, with a main frame and nothing else.
class PopupFrameTest : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    CurrentFrameLayout = &FrameLayout100x31;
    ASSERT_EQ(CreateThrough(FrameClass, frame_), EFI_SUCCESS);
    frame_->PageNumber = 2;
    const UINT32 row = *FindFrameLayoutRow(FRAME_MAIN);
    frame_->Initialize(&FrameLayout100x31[row]);
    frame_->Selected = NO_SELECTION;

    page_.Info.PageNumber = 2;
    page_.Info.ParentPageNumber = 1;
    page_.Info.HiiHandle = OWN_HII_PACKAGE;
    page_.Info.TitleId = STR_SETUP_TITLE;
    page_.Frames = PoolArray<PAGE_FRAME*>::Zeroed(CurrentFrameLayout->size());
    page_.Frames[row] = frame_;
    application_.Pages = PoolArray<UI_PAGE*>::Zeroed(3);
    application_.Pages[2] = &page_;
    application_.CurrentPage = 2;
    SetupApplication = &application_;
  }
  void TearDown() override {
    SetupApplication = nullptr;
    application_.Pages.Reset();
    page_.Frames.Reset();
    frame_->Destroy(true);
    SetupTest::TearDown();
  }

  // The rows of the working screen that show the text.
  static std::vector<UINTN> RowsShowing(std::u16string_view text) {
    std::vector<UINTN> rows;
    for (UINTN row = 0; row < ScreenRows; ++row) {
      if (WorkingRow(row).find(text) != std::u16string::npos) rows.push_back(row);
    }
    return rows;
  }

  PAGE_FRAME* frame_ = nullptr;
  UI_PAGE page_{};
  UI_APPLICATION application_{};
};

TEST_F(PopupFrameTest, APopupWithNothingInItDrawsItsFrameWithTitleAndHelpBar) {
  // No control at all, and only a hidden one: both show the same empty box.
  struct LABEL_BYTES {
    UINT8 Conditional[4];
    LABEL_PSEUDO_OPCODE Label;
  };
  LABEL_BYTES hidden = {{EFI_IFR_SUPPRESS_IF_OP, 0x82, EFI_IFR_TRUE_OP, 0x02},
                        {{EFI_IFR_TEXT_OP, sizeof(LABEL_PSEUDO_OPCODE)}, 35, 36}};
  for (const bool withHiddenControl : {false, true}) {
    SCOPED_TRACE(withHiddenControl ? "a hidden control" : "no control");
    ClearScreenBuffer(0x17);
    if (withHiddenControl) {
      CONTROL_RECORD record{};
      record.HiiHandle = OWN_HII_PACKAGE;
      record.Flags = CONTROL_FLAG_VALID;
      record.ControlType = CONTROL_TYPE_LABEL;
      record.Opcode = &hidden.Label.Header;
      record.Conditional = reinterpret_cast<const EFI_IFR_OP_HEADER*>(hidden.Conditional);
      ASSERT_EQ(frame_->AddControl(&record), EFI_SUCCESS);
    }
    LayoutCustomPage(frame_);
    EXPECT_EQ(DrawCustomPageFrame(frame_), EFI_SUCCESS);
    EXPECT_EQ(frame_->SelectedControl(), nullptr);

    const std::vector<UINTN> title = RowsShowing(u" Foyer Setup Utility ");
    const std::vector<UINTN> help = RowsShowing(u" F10=Accept, ESC=Cancel ");
    ASSERT_EQ(title.size(), 1u);
    ASSERT_EQ(help.size(), 1u);
    EXPECT_GT(help[0], title[0] + 1);  // an empty row of the box between them
    const UINTN left = WorkingRow(title[0]).find(u'\u2552');
    ASSERT_NE(left, std::u16string::npos);
    EXPECT_EQ(WorkingRow(title[0] + 1)[left], u'\u2502');
    EXPECT_EQ(WorkingRow(help[0])[left], u'\u2514');
  }
}

TEST_F(PopupFrameTest, TheSelectedActionOfAPopupCarriesTheMarker) {
  // A pop-up gives focused and plain lines the same colours, so only the marker shows the selection.
  struct OVERRIDE {
    decltype(ActionControlClass.Draw) Core = ActionControlClass.Draw;
    ~OVERRIDE() { ActionControlClass.Draw = Core; }
  } restored;
  ActionControlClass.Draw = DrawCustomActionControl;  // as the start-up stores it
  EFI_IFR_ACTION actions[2] = {};
  const EFI_STRING_ID prompts[2] = {STR_LOAD_PREVIOUS_TITLE, STR_SAVE_VALUES_TITLE};
  for (UINTN i = 0; i < 2; ++i) {
    actions[i].Header = {EFI_IFR_ACTION_OP, sizeof(EFI_IFR_ACTION)};
    actions[i].Question.Header.Prompt = prompts[i];
    CONTROL_RECORD record{};
    record.HiiHandle = OWN_HII_PACKAGE;
    record.Flags = CONTROL_FLAG_VALID;
    record.ControlType = CONTROL_TYPE_ACTION;
    record.Opcode = &actions[i].Header;
    ASSERT_EQ(frame_->AddControl(&record), EFI_SUCCESS);
  }
  LayoutCustomPage(frame_);

  // The marker stands in the column before the prompt, where a selected reference carries it.
  const auto marks = [] {
    std::u16string found;
    for (const std::u16string_view prompt : {u"Load Previous Values", u"Save Setup Values"}) {
      const std::vector<UINTN> rows = RowsShowing(prompt);
      if (rows.size() != 1) return std::u16string(u"?");
      const std::u16string line = WorkingRow(rows[0]);
      found += line[line.find(prompt) - 1];
    }
    return found;
  };
  for (const UINT32 selected : {0u, 1u, 0u}) {
    SCOPED_TRACE(selected);
    ASSERT_TRUE(SelectFrameControl(frame_, selected));
    EXPECT_EQ(DrawCustomPageFrame(frame_), EFI_SUCCESS);
    EXPECT_EQ(marks(), selected == 0 ? u"\u25BA " : u" \u25BA");
  }

  // On a drop-down menu the core's look stands: no marker.
  page_.Info.ParentPageNumber = 0;
  ClearScreenBuffer(0x17);
  frame_->Controls[0]->Draw();
  frame_->Controls[1]->Draw();
  EXPECT_EQ(marks(), u"  ");
}

}  // namespace
