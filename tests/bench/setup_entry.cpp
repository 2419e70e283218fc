// Entering setup with 200 and with 2,000 questions, and a key on a page of 25 of them, on the in-process
// firmware. Each set runs in a child process of its own, so that each starts from power-on. An idle page
// must send nothing to the console.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "board/board.h"
#include "boot/post_services.h"
#include "boot/upcalls.h"
#include "host/firmware.h"
#include "platform/setup/look.h"
#include "screen/text_screen.h"
#include "support/hii_string.h"
#include "support/language.h"
#include "support/system.h"
#include "tests/forms/forms_fixture.h"
#include "tools/ifr/ifr_builder.h"
#include "uefi/oem/post_services.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr EFI_GUID FORM_SET = "3C8D2F61-5A4B-4E97-B0C1-7E2D9A6F4B18"_guid;
constexpr EFI_GUID STORE = "6A1E9C37-2B8D-4F50-A3E6-0C9B7D5E1F42"_guid;
constexpr EFI_GUID LIST = "D42B7E10-8C3F-4A69-9E15-B3A0C6D2F87E"_guid;
constexpr UINT16 PER_PAGE = 25;
constexpr int KEYS = 20;

enum : EFI_STRING_ID { STR_ENGLISH = 1, STR_TITLE, STR_HELP, STR_PAGE, STR_ITEM, STR_OFF, STR_ON };

// One form set: a main form with a goto to each page, and pages of 25 one-of questions of a byte each.
std::vector<UINT8> Forms(UINT16 questions) {
  const UINT16 pages = questions / PER_PAGE;
  std::vector<UINT8> bytes(64 * UINTN{questions} + 32 * UINTN{pages} + 256);
  IfrBuilder ifr(bytes);
  ifr.FormSet(FORM_SET, STR_TITLE, STR_HELP);
  ifr.VarStore(STORE, 1, questions, "Bench");
  ifr.Form(1, STR_TITLE);
  for (UINT16 page = 0; page < pages; ++page)
    ifr.Ref({STR_PAGE, STR_HELP, static_cast<UINT16>(0x8000 + page)}, 2 + page);
  ifr.End();
  for (UINT16 page = 0; page < pages; ++page) {
    ifr.Form(2 + page, STR_PAGE);
    for (UINT16 item = 0; item < PER_PAGE; ++item) {
      const UINT16 question = page * PER_PAGE + item;
      ifr.OneOf({STR_ITEM, STR_HELP, static_cast<UINT16>(1 + question), 1, question},
                EFI_IFR_TYPE_NUM_SIZE_8);
      ifr.Option(STR_OFF, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 0);
      ifr.Option(STR_ON, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1);
      ifr.End();
    }
    ifr.End();
  }
  ifr.End();
  const auto package = ifr.Package();
  return {package.begin(), package.end()};
}

// The machine as the board leaves it before setup: language, strings, key input, POST services.
void PrepareMachine(UINT16 questions) {
  host::PowerOn();
  InitializeSupportLibrary(nullptr, host::SystemTable());
  const std::string language = "en-US";
  host::PutVariable(u"PlatformLang", EFI_GLOBAL_VARIABLE, VARIABLE_BS_RT,
                    std::vector<UINT8>(language.begin(), language.end() + 1));
  RefreshCurrentLanguage();
  LocateHiiProtocols();
  ProgramHiiHandle = host::AddPackageList(host::DriverStrings());
  BuildLanguageList();
  host::SetTextMode(2);
  ScreenRows = 31;
  ScreenColumns = 100;
  AllocateScreenBuffers();
  host::Install(POST_SERVICES_PROTOCOL::Guid, &PostServices);
  InstallKeyCodeInput();
  InstallControlOverrides();  // what the driver's start-up stores into the control classes
  const std::vector<UINT8> forms = Forms(questions);
  forms_test::PublishForms(forms_test::PackageList(
      LIST, forms, {u"English", u"Bench", u"Help", u"Bank of questions", u"Toggle", u"Off", u"On"}));
}

struct FIGURES {
  double EntrySeconds = 0;
  double KeySeconds = 0;     // one Down on a page of 25
  long IdleCharacters = -1;  // sent while the top-level page stood idle
  bool ShowedGotos = false;  // the first page listed the pages of questions
  bool ShowedItems = false;  // Enter opened one
};

// Runs in the child: enters setup, and at each look for a key takes the next step. The reader drops what
// is typed while it empties the console after a key, so a key goes to every third look.
FIGURES Measure(UINT16 questions) {
  PrepareMachine(questions);
  FIGURES figures;
  Clock::time_point mark = Clock::now();
  enum class STEP { ENTERED, IDLE, OPENING, TYPING } step = STEP::ENTERED;
  int looks = 0;
  int keys = 0;
  UINTN transcript = 0;
  UINT64 idleSince = 0;
  host::SetIdleLimit(3600 * host::SECOND);
  host::WhenIdleUntil([&] {
    const Clock::time_point now = Clock::now();
    switch (step) {
      case STEP::ENTERED:  // setup stands on its first page
        figures.EntrySeconds = std::chrono::duration<double>(now - mark).count();
        figures.ShowedGotos = host::ScreenShows(u"Bank of questions");
        transcript = host::ConsoleTranscript().size();
        idleSince = host::Now();
        step = STEP::IDLE;
        return false;
      case STEP::IDLE:  // ten seconds of the clock with nothing typed
        if (host::Now() - idleSince < 10 * host::SECOND) {
          host::AdvanceTime(host::SECOND);
          return false;
        }
        figures.IdleCharacters = static_cast<long>(host::ConsoleTranscript().size() - transcript);
        host::TypeKey(SCAN_NULL, CHAR_CARRIAGE_RETURN);  // into the first page of questions
        step = STEP::OPENING;
        return false;
      case STEP::OPENING:  // the page opens within a few looks
        if (host::ScreenShows(u"Toggle")) {
          figures.ShowedItems = true;
          step = STEP::TYPING;
          looks = 0;
          mark = now;
        }
        return ++looks > 8;
      case STEP::TYPING:
        if (looks++ % 3 != 0) return false;
        if (keys == KEYS) {
          figures.KeySeconds = std::chrono::duration<double>(now - mark).count() / KEYS;
          return true;
        }
        host::PressKey(keys++ % 10 < 5 ? SCAN_DOWN : SCAN_UP);
        return false;
    }
    return true;
  });
  mark = Clock::now();
  try {
    RunSetup();
  } catch (const host::EndlessWait&) {
  }
  return figures;
}

bool MeasureInChild(UINT16 questions, FIGURES& figures) {
  int pipe[2];
  if (::pipe(pipe) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    ::close(pipe[0]);
    const FIGURES measured = Measure(questions);
    (void)!::write(pipe[1], &measured, sizeof(measured));
    ::_exit(0);
  }
  ::close(pipe[1]);
  const bool read = ::read(pipe[0], &figures, sizeof(figures)) == sizeof(figures);
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return read;
}

}  // namespace

int main() {
  FIGURES small, large;
  if (!MeasureInChild(200, small) || !MeasureInChild(2000, large)) {
    std::printf("setup did not come up\n");
    return 1;
  }
  // Without its page on the screen a figure would time nothing.
  for (const FIGURES* figures : {&small, &large}) {
    if (!figures->ShowedGotos || !figures->ShowedItems) {
      std::printf("setup did not show its pages (%s: gotos %s, items %s)\n",
                  figures == &small ? "200" : "2,000", figures->ShowedGotos ? "shown" : "missing",
                  figures->ShowedItems ? "shown" : "missing");
    }
  }
  const double entry = large.EntrySeconds / small.EntrySeconds;
  const double key = large.KeySeconds / small.KeySeconds;
  std::printf("entering setup: %.1f ms with 200 questions, %.1f ms with 2,000: ratio %.2f (at most 15)\n",
              small.EntrySeconds * 1e3, large.EntrySeconds * 1e3, entry);
  std::printf("a key on a 25-item page: %.3f ms with 200, %.3f ms with 2,000: ratio %.2f (at most 2)\n",
              small.KeySeconds * 1e3, large.KeySeconds * 1e3, key);
  std::printf("characters sent by an idle top-level page in 10 s: %ld and %ld (none allowed)\n",
              small.IdleCharacters, large.IdleCharacters);
  const bool shown = small.ShowedGotos && small.ShowedItems && large.ShowedGotos && large.ShowedItems;
  return shown && entry <= 15 && key <= 2 && small.IdleCharacters == 0 && large.IdleCharacters == 0 ? 0 : 1;
}
