// Another driver's form that its driver fills from a callback, reached from the board's Advanced tab: the
// driver replaces its forms while its own page is open, and its pages stay pop-ups over Advanced, so that
// Esc leads back there.
//
// The run is in a child process, on a driver that has never run.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "boot/boot_manager.h"
#include "tests/browser/explorer_driver.h"
#include "tests/robust/machine.h"

namespace robust {
namespace {

using explorer::EXPLORER_DRIVER;

// Runs in the child: answers whether each step saw what it should.
bool WalkedAndLeft() {
  PowerOnBoard();
  if (!EXPLORER_DRIVER::Install() || EFI_ERROR(StartFoyer())) return false;

  bool listed = false, overAdvanced = false, backOnAdvanced = false;
  std::vector<Script::Step> steps = {
      {u"Start-up", [] { return Press(SCAN_LEFT); }},  // Advanced, the last tab
      {u"Devices and Drivers", [] { return FocusOn(u"Explorer"); }},
      {u"", PressEnter},
      {u"Open the list", PressEnter},  // the driver fills the listing and replaces its forms
      {u"Volume Two",
       [&] {
         listed = host::ScreenShows(u"Volume One");
         return Press(SCAN_ESC);
       }},
      {u"",
       [&] {
         if (host::ScreenShows(u"Volume Two")) return false;
         overAdvanced = host::ScreenShows(u"\u2550 Explorer \u2550");  // the pop-up's title in its border
         return Press(SCAN_ESC);
       }},
      {u"",
       [&] {
         if (host::ScreenShows(u"Open the list")) return false;
         backOnAdvanced = host::ScreenShows(u"Devices and Drivers");
         return Press(SCAN_RIGHT);  // Main
       }},
      {u"Discard Changes and Exit", [] { return FocusOn(u"Discard Changes and Exit"); }},
      {u"", PressEnter},
      {u"Yes", PressEnter},
  };
  Press(SCAN_F10);
  try {
    const Script script(std::move(steps));
    host::CatchReset([] { RunBootManager(); });
  } catch (const ScriptStuck& stuck) {
    std::fprintf(stderr, "%s\n%s\n", stuck.what(), host::ScreenText().c_str());
    return false;
  } catch (const LoaderStarted&) {
    return false;
  }
  if (!listed || !overAdvanced || !backOnAdvanced) {
    std::fprintf(stderr, "listed %d, over Advanced %d, back on Advanced %d\n", listed, overAdvanced,
                 backOnAdvanced);
  }
  return listed && overAdvanced && backOnAdvanced;
}

TEST(DynamicForms, AFormFilledFromItsCallbackStaysAPopupOverAdvanced) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) ::_exit(WalkedAndLeft() ? 0 : 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
}  // namespace robust
