#include "browser/form_browser.h"

#include "boot/boot_manager.h"
#include "boot/screen_interface.h"
#include "fixture.h"
#include "support/protocol.h"
#include "uefi/console.h"
#include "uefi/oem/post_services.h"

namespace {

struct ShownBoxes {
  static inline std::vector<std::u16string> Texts;
  static EFI_STATUS Show(const CHAR16* title, const CHAR16* message, UINT8, UINT8* selection) {
    Texts.push_back(std::u16string(title) + u": " + message);
    *selection = 0;
    return EFI_SUCCESS;
  }
};

class FormBrowserTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    ShownBoxes::Texts.clear();
    post_.ShowMessageBox = ShownBoxes::Show;
    ASSERT_EQ(InstallProtocol(post_), EFI_SUCCESS);
    UseOwnStrings();
  }

  void TearDown() override {
    InSetup = 0;
    BrowserTest::TearDown();
  }

  POST_SERVICES_PROTOCOL post_{};
};

TEST_F(FormBrowserTest, SendFormIsRefusedWhileSetupRuns) {
  InSetup = 1;
  EFI_HII_HANDLE handles[] = {ProgramHiiHandle};
  EXPECT_EQ(FormBrowser2.SendForm(&FormBrowser2, handles, 1, nullptr, 0, nullptr, nullptr), EFI_UNSUPPORTED);
  ASSERT_EQ(ShownBoxes::Texts.size(), 1u);
  EXPECT_EQ(ShownBoxes::Texts[0],
            u"SendForm Unsupported: SendForm Not suppored Nestedly or from Valid Setup Context!");
}

TEST_F(FormBrowserTest, SendFormNeedsHandlesWithForms) {
  EFI_HII_HANDLE handles[] = {ProgramHiiHandle};
  EXPECT_EQ(FormBrowser2.SendForm(&FormBrowser2, nullptr, 1, nullptr, 0, nullptr, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(FormBrowser2.SendForm(&FormBrowser2, handles, 0, nullptr, 0, nullptr, nullptr),
            EFI_INVALID_PARAMETER);

  // The driver's own package list holds strings only. The console is up already.
  static UINT8 consoleControl;
  ConsoleControl = reinterpret_cast<EFI_CONSOLE_CONTROL_PROTOCOL*>(&consoleControl);
  EXPECT_EQ(FormBrowser2.SendForm(&FormBrowser2, handles, 1, nullptr, 0, nullptr, nullptr), EFI_NOT_FOUND);
  ConsoleControl = nullptr;
  EXPECT_TRUE(SendFormHandleList().empty());
  EXPECT_TRUE(ShownBoxes::Texts.empty());
}

}  // namespace
