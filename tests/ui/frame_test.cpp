#include "tests/ui/fixture.h"
#include "ui/application.h"
#include "ui/controls/page_tab.h"
#include "ui/controls/text_controls.h"
#include "ui/page.h"

namespace {

// A label entry, optionally inside a SUPPRESS_IF or GRAY_OUT_IF that always holds.
struct LABEL_BYTES {
  UINT8 Conditional[4];
  LABEL_PSEUDO_OPCODE Label;
};

class FrameTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ASSERT_EQ(CreateThrough(FrameClass, frame_), EFI_SUCCESS);
    frame_->PageNumber = 1;
    frame_->Initialize(&FrameLayout100x31[2]);  // the main frame, rows 3 to 28
  }
  void TearDown() override {
    frame_->Destroy(true);
    UiTest::TearDown();
  }

  // Adds labels; each letter of `kinds` is one: n normal, h hidden, g greyed.
  void AddLabels(std::string_view kinds) {
    for (const char kind : kinds) {
      auto& bytes = labels_.emplace_back();
      bytes = {{kind == 'h' ? EFI_IFR_SUPPRESS_IF_OP : EFI_IFR_GRAY_OUT_IF_OP, 0x82, EFI_IFR_TRUE_OP, 0x02},
               {{EFI_IFR_TEXT_OP, sizeof(LABEL_PSEUDO_OPCODE)}, 35, 36}};
      CONTROL_RECORD record = Record(&bytes.Label, CONTROL_TYPE_LABEL);
      if (kind != 'n') record.Conditional = reinterpret_cast<const EFI_IFR_OP_HEADER*>(bytes.Conditional);
      ASSERT_EQ(frame_->AddControl(&record), EFI_SUCCESS);
    }
  }

  EFI_STATUS Press(UINT16 scan) {
    INPUT_READER reader = KeyReader(scan);
    return frame_->HandleInput(&reader);
  }

  PAGE_FRAME* frame_ = nullptr;
  std::deque<LABEL_BYTES> labels_;
};

TEST_F(FrameTest, AFullMainFrameShowsTwentyFiveRowsAndScrollsByOneAndWraps) {
  AddLabels(std::string(40, 'n'));
  SelectFrameControl(frame_, 0);
  frame_->Draw();
  EXPECT_EQ(frame_->FirstVisible, 0u);
  EXPECT_EQ(frame_->LastVisible, 24u);
  EXPECT_TRUE(frame_->Scrolled);
  ASSERT_TRUE(SelectFrameControl(frame_, 24));
  EXPECT_EQ(Press(SCAN_DOWN), EFI_SUCCESS);
  EXPECT_EQ(frame_->Selected, 25u);
  EXPECT_EQ(frame_->FirstVisible, 1u);
  EXPECT_EQ(frame_->LastVisible, 25u);
  EXPECT_EQ(Press(SCAN_END), EFI_SUCCESS);
  EXPECT_EQ(frame_->LastVisible, 39u);
  ASSERT_TRUE(SelectFrameControl(frame_, 39));
  EXPECT_EQ(Press(SCAN_DOWN), EFI_SUCCESS);
  EXPECT_EQ(frame_->Selected, 0u);
  EXPECT_EQ(frame_->FirstVisible, 0u);
  EXPECT_EQ(Press(SCAN_HOME), EFI_SUCCESS);
  EXPECT_EQ(frame_->FirstVisible, 0u);
}

TEST_F(FrameTest, UpAndDownSkipHiddenControlsAndGreyedOnesTakeNoFocus) {
  AddLabels("nhgn");
  frame_->Draw();
  EXPECT_EQ(frame_->Selected, 0u);
  EXPECT_EQ(Press(SCAN_DOWN), EFI_SUCCESS);
  EXPECT_EQ(frame_->Selected, 3u);
  EXPECT_EQ(Press(SCAN_UP), EFI_SUCCESS);
  EXPECT_EQ(frame_->Selected, 0u);
  // The hidden label takes no row: the greyed one stands right below the first.
  frame_->Draw();
  EXPECT_EQ(frame_->Controls[2]->Row, frame_->Controls[0]->Row + 1);
}

TEST_F(FrameTest, HomeAndEndSelectTheFirstAndTheLastItem) {
  struct CASE {
    UINTN Labels;
    UINT32 From;
    UINT16 Key;
    UINT32 Selected;
    UINT32 FirstVisible;
  };
  const CASE cases[] = {
      {5, 3, SCAN_HOME, 0, 0},    // a list that fits
      {5, 1, SCAN_END, 4, 0},     //
      {40, 39, SCAN_HOME, 0, 0},  // a list that scrolls
      {40, 0, SCAN_END, 39, 15},  //
      {40, 30, SCAN_HOME, 0, 0},  // from the middle of a scrolled view
  };
  for (const CASE& test : cases) {
    frame_->Destroy(false);
    frame_->Initialize(&FrameLayout100x31[2]);
    frame_->Selected = NO_SELECTION;
    frame_->Scrolled = 0;
    labels_.clear();
    AddLabels(std::string(test.Labels, 'n'));
    frame_->Draw();
    for (UINT32 index = 0; index < test.From; ++index) Press(SCAN_DOWN);
    ASSERT_EQ(frame_->Selected, test.From);
    EXPECT_EQ(Press(test.Key), EFI_SUCCESS);
    EXPECT_EQ(frame_->Selected, test.Selected) << test.Labels << " items, from " << test.From;
    EXPECT_EQ(frame_->FirstVisible, test.FirstVisible) << test.Labels << " items, from " << test.From;
  }
}

TEST_F(FrameTest, KeysEndOnAFrameInWhichNothingCanBeSelected) {
  AddLabels(std::string(30, 'g') + "hh");
  frame_->Draw();
  for (UINT16 scan : {SCAN_DOWN, SCAN_UP, SCAN_HOME, SCAN_END, SCAN_PAGE_DOWN, SCAN_PAGE_UP}) Press(scan);
  EXPECT_EQ(frame_->SelectedControl(), nullptr);
}

TEST_F(FrameTest, TimerTicksReachEveryControlAndAKeyOfNoCommandIsLeft) {
  AddLabels("nn");
  INPUT_READER ticks{};
  ticks.Methods = &InputReaderClass;
  ticks.Pending.Kind = INPUT_TIMER;
  ticks.Pending.Ticks = 1;
  EXPECT_EQ(frame_->HandleInput(&ticks), EFI_UNSUPPORTED);  // labels do not count ticks
  EXPECT_EQ(Press(SCAN_F7), EFI_UNSUPPORTED);
}

// Pages of a small setup data: page 0, then five top-level pages, the last of them without a tab, then
// a sub-page of page 2.
class PageTabTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    const std::vector<std::pair<UINT16, UINT32>> pages = {
        {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, PAGE_FLAG_NO_TAB}, {2, 0}};
    const UINTN head = OFFSET_TABLE::HeadSize(static_cast<UINT32>(pages.size()));
    const UINTN recordsAt = (head + 7) & ~UINTN{7};
    blob_.assign(recordsAt + pages.size() * PageRecordSize(0), 0);
    auto* table = reinterpret_cast<OFFSET_TABLE*>(blob_.data());
    table->Count = static_cast<UINT32>(pages.size());
    for (UINT16 number = 0; number < pages.size(); ++number) {
      const UINTN at = recordsAt + number * PageRecordSize(0);
      table->SetOffset(number, static_cast<UINT32>(at));
      auto* page = reinterpret_cast<PAGE_RECORD*>(blob_.data() + at);
      page->HiiHandle = number == 0 ? nullptr : OWN_HII_PACKAGE;
      page->PageNumber = number;
      page->ParentPageNumber = pages[number].first;
      page->Flags = pages[number].second;
      page->TitleId = 6;
    }
    SetupData = blob_.data();
    PageTable = table;
  }
  void TearDown() override {
    if (tab_) tab_->Destroy(true);
    SetupData = nullptr;
    PageTable = nullptr;
    UiTest::TearDown();
  }

  PAGE_TAB_CONTROL* MakeTabs(UINT16 pageNumber) {
    record_ = Record(&subtitle_, CONTROL_TYPE_PAGE_TABS);
    record_.PageNumber = pageNumber;
    EXPECT_EQ(CreateThrough(PageTabControlClass, tab_), EFI_SUCCESS);
    tab_->SetNotify(nullptr, NotifyPageTab, &PageTabNotifyData);
    EXPECT_EQ(tab_->Initialize(&record_), EFI_SUCCESS);
    return tab_;
  }

  UINT32 Press(UINT16 scan) {
    SetupApplication = &application_;
    application_.CurrentPage = record_.PageNumber;
    application_.Pages = PoolArray<UI_PAGE*>::Zeroed(PageCount());
    page_.Info.PageNumber = record_.PageNumber;
    application_.Pages[record_.PageNumber] = &page_;
    INPUT_READER reader = KeyReader(scan);
    EXPECT_EQ(tab_->HandleInput(&reader), EFI_SUCCESS);
    application_.Pages.Reset();
    SetupApplication = nullptr;
    return application_.CurrentPage;
  }

  std::vector<UINT8> blob_;
  EFI_IFR_SUBTITLE subtitle_ = {{EFI_IFR_SUBTITLE_OP, sizeof(EFI_IFR_SUBTITLE)}, {0, 0}, 0};
  CONTROL_RECORD record_{};
  PAGE_TAB_CONTROL* tab_ = nullptr;
  UI_APPLICATION application_{};
  UI_PAGE page_{};
};

TEST_F(PageTabTest, LeftAndRightWrapRoundTheTopLevelPagesWithATab) {
  MakeTabs(4);
  EXPECT_EQ(tab_->TabCount, 4);
  EXPECT_EQ(tab_->CurrentTab, 3);
  EXPECT_FALSE(tab_->SubPage);
  EXPECT_EQ(Press(SCAN_RIGHT), 1u);
  DestroyAndClear(tab_);
  MakeTabs(1);
  EXPECT_EQ(Press(SCAN_LEFT), 4u);
}

TEST_F(PageTabTest, ASubPageShowsItsAncestorsTabAndKeepsItsPage) {
  MakeTabs(6);
  EXPECT_TRUE(tab_->SubPage);
  EXPECT_EQ(tab_->Tabs[tab_->CurrentTab].PageNumber, 2);
  EXPECT_EQ(Press(SCAN_RIGHT), 6u);
  EXPECT_EQ(Press(SCAN_LEFT), 6u);
}

}  // namespace

namespace {

using ApplicationTest = PageTabTest;

TEST_F(ApplicationTest, EveryPageRecordCountsAndLockKeysAreSwallowed) {
  UI_APPLICATION* application = nullptr;
  ASSERT_EQ(CreateThrough(ApplicationClass, application), EFI_SUCCESS);
  EXPECT_EQ(application->Redraw, 1);
  ASSERT_EQ(application->Initialize(SetupData), EFI_SUCCESS);
  EXPECT_EQ(application->PageCount(), 7u);
  EXPECT_EQ(application->Pages[0], nullptr);  // page 0 has no form set
  ASSERT_NE(application->Pages[6], nullptr);
  EXPECT_EQ(application->Pages[6]->Frames.size(), 6u);
  EXPECT_EQ(application->HotKeys.size(), SETUP_HOT_KEY_COUNT);

  INPUT_READER capsLock = KeyReader(0);
  capsLock.Pending.Key.PhysicalKey = EFI_KEY_CAPS_LOCK;
  EXPECT_EQ(application->HandleInput(&capsLock), EFI_SUCCESS);
  INPUT_READER f7 = KeyReader(SCAN_F7);
  EXPECT_EQ(application->HandleInput(&f7), EFI_UNSUPPORTED);
  INPUT_READER hotKey = KeyReader(0x61);
  EXPECT_EQ(application->HandleInput(&hotKey), EFI_SUCCESS);
  EXPECT_FALSE(hotKey.HasKey());  // a hot key clears what it took

  application->Destroy(true);
  EXPECT_EQ(ActiveInputReader, nullptr);
}

}  // namespace
