// A driver's forms shown through the real browser: the test publishes forms, calls SendForm as their
// driver would, and types keys as a user would while setup waits for them.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "boot/post_services.h"
#include "browser/form_browser.h"
#include "host/firmware.h"
#include "platform/setup/look.h"
#include "screen/console.h"
#include "tests/browser/no_storage.h"
#include "tests/ui/fixture.h"
#include "uefi/oem/post_services.h"
#include "ui/application.h"

class SendFormTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    host::Install(POST_SERVICES_PROTOCOL::Guid, &PostServices);
    InstallControlOverrides();  // what the start-up hook stores into the control classes
    // The console is up, as when a driver's SendForm comes after power-on.
    void* consoleControl = nullptr;
    ASSERT_EQ(
        host::BootServices()->LocateProtocol(&EFI_CONSOLE_CONTROL_PROTOCOL::Guid, nullptr, &consoleControl),
        EFI_SUCCESS);
    ConsoleControl = static_cast<EFI_CONSOLE_CONTROL_PROTOCOL*>(consoleControl);
  }
  void TearDown() override {
    ConsoleControl = nullptr;
    UiTest::TearDown();
  }

  // Shows the forms through SendForm. Each step runs when setup waits for a key; then Esc leaves page
  // after page until setup ends. A key comes at every other look: the reader drops what is typed during
  // the look that follows a key.
  static void ShowForms(EFI_HII_HANDLE forms, std::vector<std::function<void()>> steps) {
    struct RUN {
      std::vector<std::function<void()>> Steps;
      UINTN Next = 0;
      bool Rest = false;
      bool Ended = false;
    };
    auto run = std::make_shared<RUN>(RUN{std::move(steps)});
    host::WhenIdleUntil([run] {
      if (run->Ended) return true;
      if (std::exchange(run->Rest, false)) return false;
      run->Rest = true;
      if (run->Next < run->Steps.size()) {
        run->Steps[run->Next++]();
      } else {
        host::PressKey(SCAN_ESC);
      }
      return false;
    });
    EFI_HII_HANDLE handles[] = {forms};
    EXPECT_EQ(FormBrowser2.SendForm(&FormBrowser2, handles, 1, nullptr, 0, nullptr, nullptr), EFI_SUCCESS);
    run->Ended = true;
    EXPECT_EQ(run->Next, run->Steps.size()) << "setup ended before its steps ran";
  }

  // The question whose control has the main frame's selection, or 0.
  static UINT16 FocusedQuestion() {
    const UI_PAGE* page = SetupApplication ? SetupApplication->Current() : nullptr;
    const PAGE_FRAME* frame = page ? page->MainFrame() : nullptr;
    const UI_CONTROL* control = frame ? frame->SelectedControl() : nullptr;
    return control && control->Focused ? control->Record.QuestionId : 0;
  }

  // The form of the page that setup shows, or 0.
  static UINT16 CurrentForm() {
    const UI_PAGE* page = SetupApplication ? SetupApplication->Current() : nullptr;
    return page ? page->Info.FormId : 0;
  }
};
