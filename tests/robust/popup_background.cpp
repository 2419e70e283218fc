// A setup pop-up keeps its top-level page behind it when the language is written while it is open: the
// language write clears the whole console, and the page behind must come back in the new language.
//
// Each case runs in a child process, on a driver that has never run.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "boot/boot_manager.h"
#include "support/variable.h"
#include "tests/robust/machine.h"

namespace robust {
namespace {

struct CASE {
  const char* Name;
  const char* PlatformLang;    // as the firmware left it before the driver starts
  bool ChooseNextLanguage;     // Right on the pop-up's Language item
  const char16_t* PopupShows;  // the pop-up once its language settled
  const char16_t* BehindIt;    // an entry of the Main tab, behind the pop-up
};

constexpr CASE CASES[] = {
    // The stock firmware's bare "en" is the English on offer: the pop-up shows it and writes nothing.
    {"first open over the firmware's language", "en", false, u"Quiet Boot", u"Date and Time"},
    {"a language chosen in the pop-up", "en-US", true, u"Fran\u00e7ais", u"Date et heure"},
};

// Runs in the child: opens Start-up, and answers whether the Main tab's entry stood behind the pop-up and
// Esc took the pop-up's language back, so that setup could be left in English.
bool BackgroundStays(const CASE& test) {
  PowerOnBoard();
  const std::string language = test.PlatformLang;
  host::PutVariable(u"PlatformLang", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT,
                    std::vector<UINT8>(language.begin(), language.end() + 1));
  if (EFI_ERROR(StartFoyer())) return false;

  bool stays = false;
  const auto look = [&] {
    stays = host::ScreenShows(test.BehindIt);
    if (!stays)
      std::fprintf(stderr, "%s: nothing behind the pop-up on\n%s\n", test.Name, host::ScreenText().c_str());
    return Press(SCAN_ESC);
  };
  std::vector<Script::Step> steps = {
      {u"Start-up", [] { return FocusOn(u"Start-up"); }},
      {u"", PressEnter},
  };
  if (test.ChooseNextLanguage) {
    steps.push_back({u"Quiet Boot", [] { return FocusOn(u"Language"); }});
    steps.push_back({u"", [] { return Press(SCAN_RIGHT); }});
  }
  steps.push_back({test.PopupShows, look});
  steps.push_back({u"Discard Changes and Exit", [] { return FocusOn(u"Discard Changes and Exit"); }});
  steps.push_back({u"", PressEnter});
  steps.push_back({u"Yes", PressEnter});
  Press(SCAN_F10);
  try {
    const Script script(std::move(steps));
    if (!host::CatchReset([] { RunBootManager(); })) return false;
  } catch (const ScriptStuck& stuck) {
    std::fprintf(stderr, "%s: %s\n", test.Name, stuck.what());
    return false;
  } catch (const LoaderStarted&) {
    return false;
  }
  // Opening a page writes no language of its own: only a choice does.
  if (!test.ChooseNextLanguage) {
    for (const host::StoredVariable& write : host::VariableWrites()) {
      if (write.Name == u"PlatformLang") {
        std::fprintf(stderr, "%s: opening the pop-up wrote PlatformLang %s\n", test.Name,
                     std::string(write.Data.begin(), write.Data.end()).c_str());
        return false;
      }
    }
  }
  return stays;
}

TEST(PopupBackground, TheTopPageStaysBehindAPopupWhoseLanguageIsWritten) {
  for (const CASE& test : CASES) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) ::_exit(BackgroundStays(test) ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << test.Name << ", status " << status;
  }
}

}  // namespace
}  // namespace robust
