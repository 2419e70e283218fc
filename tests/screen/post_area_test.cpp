#include "screen/post_area.h"

#include "host/firmware.h"
#include "screen/draw.h"
#include "screen/text_screen.h"
#include "support/colors.h"

namespace {

class PostAreaTest : public host::FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    InitializeSupportLibrary(nullptr, host::SystemTable());
    host::SetTextMode(2);
    ScreenRows = MAX_SCREEN_ROWS;
    ScreenColumns = MAX_SCREEN_COLUMNS;
    DirtyFirstRow = DirtyLastRow = NO_DIRTY_ROW;
    ASSERT_EQ(AllocateScreenBuffers(), EFI_SUCCESS);
    PostAreaLeft = PostAreaTop = PostCursorColumn = PostCursorRow = 0;
    PostAreaBottom = MAX_SCREEN_ROWS;
    PostAreaRight = MAX_SCREEN_COLUMNS;
    PostAreaActive = 0;
    PostTextAttribute = GRAY_ON_BLACK;
  }

  static std::u16string Row(UINT64 row, UINT64 column, UINT64 count) {
    return std::u16string(WorkingScreen->Char + row * ScreenColumns + column, count);
  }
};

TEST_F(PostAreaTest, AppendsContinueAtTheCursor) {
  PrintPostMessage(u"12345", false);
  PrintPostMessage(u"678", false);
  EXPECT_EQ(PostCursorColumn, 8u);
  PrintPostMessage(u"9", false);
  EXPECT_EQ(Row(0, 0, 10), u"123456789 ");

  // A CR goes back to the start of the line; what follows overwrites it. The line then ends.
  PrintPostMessage(u"abcdef\rXY", true);
  EXPECT_EQ(Row(0, 0, 16), u"XY3456789abcdef ");
  EXPECT_EQ(PostCursorRow, 1u);
  EXPECT_EQ(PostCursorColumn, 0u);

  // A line longer than the area goes on in the next row.
  PostAreaRight = 10;
  PrintPostMessage(u"0123456789abc", true);
  EXPECT_EQ(Row(1, 0, 10), u"0123456789");
  EXPECT_EQ(Row(2, 0, 4), u"abc ");
  EXPECT_EQ(PostCursorRow, 3u);
}

TEST_F(PostAreaTest, LinesPrintedBeforeTheConsoleMoveBelowTheLogo) {
  for (const auto* line : {u"first", u"second", u"third"}) PrintPostMessage(line, true);
  StartPostArea(6);
  EXPECT_EQ(Row(6, 0, 5), u"first");
  EXPECT_EQ(Row(8, 0, 5), u"third");
  EXPECT_EQ(Row(0, 0, 5), u"     ");
  EXPECT_EQ(PostAreaTop, 6u);
  EXPECT_EQ(PostCursorRow, 9u);
  EXPECT_TRUE(host::ScreenShows(u"second"));  // the area flushes when it opens

  PrintPostMessage(u"fourth", true);
  EXPECT_EQ(host::ScreenLine(9).substr(0, 6), u"fourth");
}

TEST_F(PostAreaTest, TooManyEarlyLinesKeepTheLatest) {
  for (int i = 0; i < 30; ++i)
    PrintPostMessage(std::u16string(1, static_cast<CHAR16>(u'A' + i % 26)).c_str(), true);
  StartPostArea(20);
  EXPECT_EQ(Row(ScreenRows - 1, 0, 1), u"D");  // line 29, the last, on the last row
  EXPECT_EQ(Row(20, 0, 1), u"T");              // line 19 at the top of the area
}

// The bottom of the area starts out on the row below the screen; printing there must neither read nor
// write outside the screen, and the area scrolls.
TEST_F(PostAreaTest, ScrollsAtTheBottomOfTheScreen) {
  StartPostArea(0);
  for (int i = 0; i < 40; ++i)
    PrintPostMessage((u"line " + std::u16string(1, static_cast<CHAR16>(u'a' + i % 26))).c_str(), true);
  EXPECT_EQ(Row(ScreenRows - 1, 0, 6), u"line n");  // the 40th line
  EXPECT_EQ(Row(ScreenRows - 2, 0, 6), u"line m");
  EXPECT_EQ(host::ScreenLine(ScreenRows - 2).substr(0, 6), u"line m");

  // Text after the last line continues there; a null text prints nothing.
  PrintPostMessage(u"end", false);
  PrintPostMessage(nullptr, true);
  EXPECT_LE(PostCursorRow, ScreenRows);
}

TEST_F(PostAreaTest, NarrowingKeepsThePrintedRows) {
  PrintPostMessage(u"top line", true);
  PrintPostMessage((std::u16string(90, u'x') + u"tail").c_str(), true);
  NarrowScreenBuffer(80);
  ScreenColumns = 80;
  EXPECT_EQ(Row(0, 0, 8), u"top line");
  EXPECT_EQ(Row(1, 0, 80), std::u16string(80, u'x'));
  EXPECT_EQ(std::u16string(WorkingScreen->Char + 160, 40), std::u16string(40, u' '));
}

}  // namespace
