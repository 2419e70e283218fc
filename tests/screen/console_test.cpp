/*
 * Checks that the console comes up whichever way the firmware delivers its parts: present before
 * registration, in a narrower text mode, or installed afterwards. The fixture resets the console's
 * globals, which outlive a test, and allocates the screen buffers. A test then prints or registers
 * and compares the ready bits, the POST state and the host's screen.
 */
#include "screen/console.h"

#include "host/firmware.h"
#include "screen/graphics.h"
#include "screen/post_area.h"
#include "screen/text_screen.h"
#include "screen/upcalls.h"
#include "support/colors.h"

namespace {

class ConsoleTest : public host::FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    InitializeSupportLibrary(host::FirmwareImage(), host::SystemTable());
    host::SetTextMode(2);
    PostState = static_cast<POST_STATE>(0);
    GraphicsOutput = nullptr;
    GraphicsOutputSelected = 0;
    ConsoleControl = nullptr;
    KeyPollTimer = nullptr;
    QuietBoot = 0;
    ScreenRows = MAX_SCREEN_ROWS;
    ScreenColumns = MAX_SCREEN_COLUMNS;
    DirtyFirstRow = DirtyLastRow = NO_DIRTY_ROW;
    PostAreaLeft = PostAreaTop = PostCursorColumn = PostCursorRow = 0;
    PostAreaBottom = MAX_SCREEN_ROWS;
    PostAreaRight = MAX_SCREEN_COLUMNS;
    PostAreaActive = 0;
    ASSERT_EQ(AllocateScreenBuffers(), EFI_SUCCESS);
  }

  static UINT32 Complete() {
    return CONSOLE_READY_GOP | CONSOLE_READY_CONSOLE_CONTROL | CONSOLE_READY_TEXT_OUT;
  }
};

TEST_F(ConsoleTest, ConsolesThatWereThereFirstBringThePostScreenUpAtOnce) {
  // Nothing is registered yet, so this line can reach the screen only if it is kept until the
  // console comes up.
  PrintPostMessage(u"printed early", true);
  ASSERT_EQ(RegisterConsoleNotifications(), EFI_SUCCESS);
  EXPECT_EQ(ConsoleReadyBits & Complete(), Complete());
  EXPECT_TRUE(ConsoleControl);
  EXPECT_TRUE(GraphicsOutput);
  EXPECT_EQ(static_cast<UINT64>(PostState), 1u);  // the text POST screen
  EXPECT_EQ(host::ConsoleScreenMode(), EfiConsoleControlScreenText);
  EXPECT_EQ(ScreenColumns, 100u);
  EXPECT_EQ(ScreenRows, 31u);
  EXPECT_TRUE(PostAreaActive);
  EXPECT_TRUE(host::ScreenShows(u"printed early"));
  EXPECT_TRUE(KeyPollTimer);

  PrintPostMessage(u"printed later", true);
  EXPECT_TRUE(host::ScreenShows(u"printed later"));
}

TEST_F(ConsoleTest, NarrowerConsoleLaysTheEarlyLinesOutAgain) {
  // The early lines are laid out at the full width that SetUp chose. At 80 columns row 1 starts at
  // cell 80, so cells left where they were would put "two" in the wrong place.
  host::SetTextMode(0);  // 80 x 25
  PrintPostMessage(u"one", true);
  PrintPostMessage(u"two", true);
  ASSERT_EQ(RegisterConsoleNotifications(), EFI_SUCCESS);
  EXPECT_EQ(ScreenColumns, 80u);
  EXPECT_EQ(ScreenRows, 25u);
  EXPECT_EQ(host::ScreenLine(0).substr(0, 3), u"one");
  EXPECT_EQ(host::ScreenLine(1).substr(0, 3), u"two");
}

// Here the system table gets its consoles only after their protocols are installed; the console waits
// for it rather than start without an output, and the boot manager's own start-up then brings it up.
TEST_F(ConsoleTest, ConsolesArrivingLaterWaitForTheSystemTable) {
  host::RemoveConsoles();
  ASSERT_EQ(RegisterConsoleNotifications(), EFI_SUCCESS);
  EXPECT_EQ(ConsoleReadyBits, 0u);
  host::InstallConsoles();
  EXPECT_EQ(ConsoleReadyBits & Complete(), Complete());
  // Complete ready bits do not start the console by themselves: ConsoleControl stays null until
  // InitializeConsole runs.
  EXPECT_FALSE(ConsoleControl);
  InitializeConsole();
  EXPECT_TRUE(ConsoleControl);
  EXPECT_EQ(static_cast<UINT64>(PostState), 1u);
}

}  // namespace
