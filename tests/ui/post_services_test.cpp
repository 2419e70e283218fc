// The boxes as the platform's boot-device selection reaches them: through the POST services interface.
#include "boot/post_services.h"
#include "boot/boot_manager.h"
#include "generated/foyer_strings.h"
#include "tests/ui/fixture.h"
#include "ui/popup_services.h"

namespace {

class PostServicesTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ClearTextScreen(GRAY_ON_BLACK);
    DrawString(0, 15, u"POST screen", GRAY_ON_BLACK);
    MarkRowsDirty(0, 30);
    FlushScreen();
  }

  // Notes, when the driver first waits for a key, whether the screen shows the text.
  void SeeWhenWaiting(std::u16string text) {
    host::WhenIdle([this, text] { seen_ = host::ScreenShows(text); });
  }

  static bool ScreenIsBack() { return Shown(15).starts_with(u"POST screen") && !Shows(u"\u2500"); }

  bool seen_ = false;
};

TEST_F(PostServicesTest, TheMessageBoxAnswersAndPutsTheScreenBack) {
  SeeWhenWaiting(u"Continue?");
  TypeLater(0, CHAR_CARRIAGE_RETURN);
  UINT8 selection = 255;
  ASSERT_EQ(PostServices.ShowMessageBox(u"Question", u"Continue?", MESSAGE_BOX_YES_NO, &selection),
            EFI_SUCCESS);
  EXPECT_TRUE(seen_);
  EXPECT_EQ(selection, 0);
  EXPECT_TRUE(ScreenIsBack());
}

TEST_F(PostServicesTest, TheExtendedBoxEndsOnItsHotKey) {
  const MESSAGE_BOX_HOT_KEY keys[] = {{SCAN_F1, 0, 0}};
  MESSAGE_BOX_HOT_KEY pressed{};
  SeeWhenWaiting(u"F1 for help");
  TypeLater(SCAN_F1);
  ASSERT_EQ(PostServices.ShowMessageBoxEx(u"Notice", u"Press a key", u"F1 for help", 2, 0, nullptr, 0, keys,
                                          1, nullptr, &pressed),
            EFI_SUCCESS);
  EXPECT_TRUE(seen_);
  EXPECT_EQ(pressed.ScanCode, SCAN_F1);
  EXPECT_TRUE(ScreenIsBack());
}

TEST_F(PostServicesTest, TheProgressBoxFillsAndGoesAway) {
  void* box = nullptr;
  ASSERT_EQ(
      PostServices.ShowProgressBox(PROGRESS_BOX_CREATE, u"Update", u"Writing", nullptr, 0, &box, nullptr),
      EFI_SUCCESS);
  // Its texts take the two ids kept for them, so boxes shown one after another add no strings.
  EXPECT_EQ(GetOwnPackageString(STR_PROGRESS_TITLE).view(), u"Update");
  EXPECT_EQ(GetOwnPackageString(STR_PROGRESS_MESSAGE).view(), u"Writing");
  PostServices.ShowProgressBox(PROGRESS_BOX_UPDATE, nullptr, nullptr, nullptr, 100, &box, nullptr);
  EXPECT_TRUE(Shows(u"100%"));
  ASSERT_EQ(PostServices.ShowProgressBox(PROGRESS_BOX_CLOSE, nullptr, nullptr, nullptr, 0, &box, nullptr),
            EFI_SUCCESS);
  EXPECT_TRUE(ScreenIsBack());
}

TEST_F(PostServicesTest, TheInfoBoxGoesAwayAfterItsSeconds) {
  EFI_EVENT event = nullptr;
  ASSERT_EQ(PostServices.ShowInfoBox(u"Info", u"Two seconds", 2, &event), EFI_SUCCESS);
  EXPECT_TRUE(Shows(u"Two seconds"));
  host::AdvanceTime(Seconds(3));
  EXPECT_TRUE(ScreenIsBack());
}

TEST_F(PostServicesTest, TheTextInputBoxReturnsWhatWasTyped) {
  CHAR16 name[11] = u"";
  TEXT_INPUT_ITEM items[] = {{STR_ITEM_HELP, 10, 0, 0, {}, name}};
  SeeWhenWaiting(u"[");
  TypeTextLater(u"disk\n");
  ASSERT_EQ(PostServices.ShowTextInputBox(OWN_HII_PACKAGE, 27, items, 1, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(seen_);
  EXPECT_EQ(StringView(name), u"disk");
  EXPECT_TRUE(ScreenIsBack());
}

TEST_F(PostServicesTest, ThePostMenuReturnsTheChosenItem) {
  PostState = POST_STATE_BOOT_MANAGER;
  POPUP_LIST_ITEM items[3] = {};
  items[0].StringId = 6;
  items[1].StringId = 7;
  items[2].StringId = 57;
  UINT16 selection = 0;
  SeeWhenWaiting(u"Disabled");
  TypeLater(SCAN_DOWN);
  TypeLater(0, CHAR_CARRIAGE_RETURN);
  ASSERT_EQ(PostServices.ShowPostMenu(OWN_HII_PACKAGE, 79, 83, items, 3, &selection), EFI_SUCCESS);
  EXPECT_TRUE(seen_);
  EXPECT_EQ(selection, 1);
  EXPECT_TRUE(ScreenIsBack());
}

}  // namespace
