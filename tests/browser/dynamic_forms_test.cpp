// A driver that fills its forms from its callbacks, walked through the real browser: the screen shows
// what the driver put there.
#include <string>
#include <vector>

#include "tests/browser/explorer_driver.h"
#include "tests/browser/send_form_fixture.h"

namespace {

using namespace explorer;

class DynamicFormsTest : public SendFormTest {
 protected:
  void SetUp() override {
    SendFormTest::SetUp();
    ASSERT_NE(EXPLORER_DRIVER::Install(), nullptr);
  }
  void TearDown() override {
    HiiDatabaseProtocol->RemovePackageList(HiiDatabaseProtocol, EXPLORER_DRIVER::Hii);
    SendFormTest::TearDown();
  }
};

TEST_F(DynamicFormsTest, AFormThatItsDriverFillsFromACallbackIsShownWalkedAndLeft) {
  std::vector<std::u16string> seen;
  const auto look = [&](const char16_t* name) {
    return [&seen, name] {
      FlushScreen();
      std::u16string shown = name;
      for (const char16_t* text :
           {u"Open the list", u"Volume One", u"Volume Two", u"File A", u"File B", u"Searching..."}) {
        if (host::ScreenShows(text)) shown += std::u16string(u" ") + text;
      }
      seen.push_back(shown);
    };
  };
  UINT16 formWithFiles = 0, focusOnVolume = 0, formAfterEsc = 0;
  ShowForms(
      EXPLORER_DRIVER::Hii,
      {
          look(u"start:"),
          [] { host::TypeKey(0, CHAR_CARRIAGE_RETURN); },  // the goto: its driver lists the volumes
          look(u"volumes:"),
          [] { host::PressKey(SCAN_DOWN); },
          [&] { focusOnVolume = FocusedQuestion(); },
          [] { host::TypeKey(0, CHAR_CARRIAGE_RETURN); },  // the second volume: its files, on the same form
          look(u"files:"),
          [&] { formWithFiles = CurrentForm(); },
          [] { host::PressKey(SCAN_DOWN); },
          look(u"walked:"),
          [] { host::PressKey(SCAN_ESC); },
          [&] { formAfterEsc = CurrentForm(); },
      });

  // The listing is a pop-up over the page with the goto, and the driver's own box is gone.
  EXPECT_THAT(seen, ::testing::ElementsAre(
                        u"start: Open the list", u"volumes: Open the list Volume One Volume Two",
                        u"files: Open the list File A File B", u"walked: Open the list File A File B"));
  EXPECT_EQ(focusOnVolume, VOLUME_QUESTION + 1);
  EXPECT_EQ(formWithFiles, LISTING_FORM) << "the user stays on the form that the driver filled again";
  EXPECT_EQ(formAfterEsc, MAIN_FORM);
  EXPECT_THAT(EXPLORER_DRIVER::Calls,
              ::testing::Contains(std::pair{EFI_BROWSER_ACTION_CHANGING, UINT16{VOLUME_QUESTION + 1}}));
}

}  // namespace
