// Setup entered and left again and again holds no more pool at the end than after its second visit.
//
// The visits run in a child process, on a driver that has never run; the pipe brings back the figures.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "boot/boot_manager.h"
#include "boot/upcalls.h"
#include "tests/robust/machine.h"

namespace robust {
namespace {

constexpr UINTN VISITS = 50;

// One visit: the Start-up pop-up opened and closed, then Discard Changes and Exit.
std::vector<Script::Step> Visit() {
  return {
      {u"Start-up", [] { return FocusOn(u"Start-up"); }},
      {u"", PressEnter},
      {u"Quiet Boot", [] { return Press(SCAN_ESC); }},
      {u"", [] { return FocusOn(u"Discard Changes and Exit"); }},
      {u"", PressEnter},
      {u"Yes", PressEnter},
  };
}

// Runs in the child: the pool in use after the second visit and after the last one. The first visit
// comes from F10 during POST; the others enter setup as the boot manager does.
std::array<host::PoolUsage, 2> VisitAgainAndAgain() {
  std::array<host::PoolUsage, 2> usage{};
  PowerOnBoard();
  if (EFI_ERROR(StartFoyer())) return usage;
  Press(SCAN_F10);
  try {
    const Script script(Visit());
    host::CatchReset([] { RunBootManager(); });
  } catch (const LoaderStarted&) {
  }
  for (UINTN visit = 2; visit <= VISITS; ++visit) {
    const Script script(Visit());
    // This board's Discard Changes and Exit resets, after setup has been torn down.
    InSetup = 1;
    host::CatchReset([] { RunSetup(); });
    InSetup = 0;
    if (visit == 2) usage[0] = host::OutstandingPool();
  }
  usage[1] = host::OutstandingPool();
  return usage;
}

TEST(SetupVisits, TheFiftiethVisitHoldsAsMuchPoolAsTheSecond) {
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    const auto usage = VisitAgainAndAgain();
    const bool written = ::write(pipe[1], &usage, sizeof(usage)) == sizeof(usage);
    ::_exit(written && !::testing::Test::HasFailure() ? 0 : 1);
  }
  ::close(pipe[1]);
  std::array<host::PoolUsage, 2> usage{};
  const bool read = ::read(pipe[0], &usage, sizeof(usage)) == sizeof(usage);
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(read && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the visits failed, status " << status;
  ASSERT_NE(usage[0].Blocks, 0u) << "the driver did not start";
  EXPECT_EQ(usage[1].Blocks, usage[0].Blocks);
  EXPECT_EQ(usage[1].Bytes, usage[0].Bytes);
  EXPECT_EQ(usage[1].Pages, usage[0].Pages);
}

}  // namespace
}  // namespace robust
