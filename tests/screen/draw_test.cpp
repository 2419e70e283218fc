/*
 * Checks the text and box drawing on the working screen buffer alone, without sending it to a
 * console. The fixture allocates the buffers at the maximum size, a test draws into them, and Row
 * and AttributeAt read back characters and colours from cell row * ScreenColumns + column.
 */
#include "screen/draw.h"

#include "host/firmware.h"
#include "support/colors.h"
#include "uefi/console.h"

namespace {

constexpr CHAR16 WIDE = u'\u4E2D';

class DrawTest : public host::FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    InitializeSupportLibrary(nullptr, host::SystemTable());
    // A console that comes up changes these two, to 80 x 25 for example, so they are set before
    // the buffers are allocated.
    ScreenRows = MAX_SCREEN_ROWS;
    ScreenColumns = MAX_SCREEN_COLUMNS;
    ASSERT_EQ(AllocateScreenBuffers(), EFI_SUCCESS);
  }

  // Pass a count whenever column is not 0: the default takes a whole row's worth of cells and
  // would run on into the next row.
  static std::u16string Row(UINT64 row, UINT64 column = 0, UINT64 count = MAX_SCREEN_COLUMNS) {
    return std::u16string(WorkingScreen->Char + row * ScreenColumns + column, count);
  }
  static UINT8 AttributeAt(UINT64 column, UINT64 row) {
    return WorkingScreen->Attribute[row * ScreenColumns + column];
  }
};

TEST_F(DrawTest, StringsTakeTheirCellsAndKeepColoursWhenAsked) {
  FillRectangle(0, 2, 20, 1, WHITE_ON_BLUE);
  // From column 4 on: A takes 4, the wide glyph 5 and 6, and B 7.
  const std::u16string text = std::u16string(u"A") + WIDE + u"B\uFFF1";
  DrawString(4, 2, text, KEEP_CELL_ATTRIBUTE);
  EXPECT_EQ(Row(2, 4, 1), u"A");
  EXPECT_EQ(Row(2, 5, 1), std::u16string(1, WIDE));
  EXPECT_EQ(Row(2, 7, 2), u"B ");  // the width control takes no cell
  for (UINT64 column = 4; column < 8; ++column) EXPECT_EQ(AttributeAt(column, 2), WHITE_ON_BLUE);

  // Past the end of a row the text goes on in the next; past the end of the screen it stops.
  DrawString(98, 5, u"wrap", GRAY_ON_BLACK);
  EXPECT_EQ(Row(5, 98, 2), u"wr");
  EXPECT_EQ(Row(6, 0, 2), u"ap");
  DrawString(95, ScreenRows - 1, std::u16string(40, u'z'), GRAY_ON_BLACK);
  EXPECT_EQ(Row(ScreenRows - 1, 95, 5), u"zzzzz");
  DrawString(0, ScreenRows, u"off the screen", GRAY_ON_BLACK);
}

TEST_F(DrawTest, AlignedStrings) {
  // The field runs from column 10 up to, but not including, 20. Centred, 7 letters leave 3 cells,
  // halved to 1, so they start at 11; 12 letters are cut to the 10 that fit. On the right, 4
  // letters start at 20 - 4 = 16, while 25 start at the left edge and are drawn in full.
  const struct {
    UINT64 Alignment;
    UINTN Width;
    UINT64 Start;
    UINTN Drawn;
  } cases[] = {
      {TEXT_ALIGN_CENTER, 7, 11, 7}, {TEXT_ALIGN_CENTER, 12, 10, 10}, {TEXT_ALIGN_RIGHT, 25, 10, 25},
      {TEXT_ALIGN_RIGHT, 4, 16, 4},  {TEXT_ALIGN_LEFT, 12, 10, 12},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::Message() << "alignment " << test.Alignment << ", width " << test.Width);
    ClearScreenBuffer(GRAY_ON_BLACK);
    std::u16string text;
    for (UINTN i = 0; i < test.Width; ++i) text += static_cast<CHAR16>(u'a' + i);
    DrawAlignedString(10, 20, 3, test.Alignment, text, GRAY_ON_BLACK);
    EXPECT_EQ(Row(3, test.Start, test.Drawn), text.substr(0, test.Drawn));
    EXPECT_EQ(Row(3, test.Start + test.Drawn, 1), u" ");
    if (test.Start > 0) {
      EXPECT_EQ(Row(3, test.Start - 1, 1), u" ");
    }
  }
}

TEST_F(DrawTest, WrapBreaksAtSpacesThatFit) {
  // A line breaks at the last space among its first Width characters, and that space is dropped.
  // At width 7 the space after "aaa bbb" is the eighth character, so the line ends after "aaa".
  // With no space in reach the line is cut at Width, and "abcde fgh" keeps its space at the start
  // of the second line.
  const struct {
    std::u16string_view Text;
    UINT16 Width;
    std::u16string_view Wrapped;
    UINT16 Lines;
  } cases[] = {
      {u"aaa bbb ccc", 7, u"aaa\nbbb ccc\n", 2},
      {u"abcdefghij", 4, u"abcd\nefgh\nij\n", 3},
      {u"abcde fgh", 5, u"abcde\n fgh\n", 2},
      {u"one\r\ntwo\n\nfour\n", 10, u"one\ntwo\n\nfour\n", 4},
      {u"", 5, u"", 0},
  };
  for (const auto& test : cases) {
    // Starts at a value no case expects, so that the 0 for an empty text has to be written by the
    // call.
    UINT16 lines = 99;
    const PoolString wrapped = WrapString(test.Text, test.Width, &lines);
    EXPECT_EQ(wrapped.view(), test.Wrapped) << "from " << std::string(test.Text.begin(), test.Text.end());
    EXPECT_EQ(lines, test.Lines);
  }

  DrawWrappedText(2, 4, 7, 1, u"aaa bbb ccc", GRAY_ON_BLACK);
  EXPECT_EQ(Row(4, 2, 4), u"aaa ");
  EXPECT_EQ(Row(5, 2, 3), u"   ");  // at most one line
}

TEST_F(DrawTest, RectanglesAndBoxesStayOffTheLastRowAndColumn) {
  FillRectangle(0, 0, ScreenColumns, ScreenRows, WHITE_ON_BLUE);
  EXPECT_EQ(AttributeAt(ScreenColumns - 2, ScreenRows - 2), WHITE_ON_BLUE);
  EXPECT_EQ(AttributeAt(ScreenColumns - 1, 0), GRAY_ON_BLACK);
  EXPECT_EQ(AttributeAt(0, ScreenRows - 1), GRAY_ON_BLACK);

  ClearScreenBuffer(GRAY_ON_BLACK);
  DrawBox(10, 5, 6, 3, WHITE_ON_BLUE, true, true);
  EXPECT_EQ(Row(5, 10, 6), u"\u250C\u2500\u2500\u2500\u2500\u2510");
  EXPECT_EQ(Row(6, 10, 6), u"\u2502    \u2502");
  EXPECT_EQ(Row(7, 10, 6), u"\u2514\u2500\u2500\u2500\u2500\u2518");
  EXPECT_EQ(AttributeAt(10, 5), WHITE_ON_BLUE);
  // The box covers columns 10 to 15 and rows 5 to 7, so its shadow in row 8 runs from 12 to 17 and
  // leaves 11 alone.
  EXPECT_EQ(AttributeAt(17, 8), BLACK_ON_BLACK);  // the shadow, two right and one down
  EXPECT_EQ(AttributeAt(12, 8), BLACK_ON_BLACK);
  EXPECT_EQ(AttributeAt(11, 8), GRAY_ON_BLACK);

  ClearScreenBuffer(GRAY_ON_BLACK);
  DrawBorder(0, 9, 4, 1);
  EXPECT_EQ(Row(9, 0, 4), u"\u2514\u2500\u2500\u2518");

  // A wide glyph just left of a rectangle that the console shows loses its covered half.
  ShownScreen->Char[12 * ScreenColumns + 29] = WIDE;
  // The glyph at column 29 also covers column 30, where the rectangle begins.
  WorkingScreen->Char[12 * ScreenColumns + 29] = WIDE;
  FillRectangle(30, 12, 5, 1, WHITE_ON_BLUE);
  EXPECT_EQ(Row(12, 29, 1), u" ");
}

TEST_F(DrawTest, FittingAndWidth) {
  const std::u16string text = std::u16string(u"ab") + WIDE + u"c";
  EXPECT_TRUE(IsWideGlyph(WIDE));
  EXPECT_FALSE(IsWideGlyph(u'a'));
  // The text takes 1 + 1 + 2 + 1 columns. With 3 columns the wide glyph would be split, so only
  // two characters fit; with 4 it fits whole.
  EXPECT_EQ(GetFittingLength(text, 3), 2);
  EXPECT_EQ(GetFittingLength(text, 4), 3);
  EXPECT_EQ(GetFittingLength(u"", 4), 0);
  PutGlyph(u'*', 5 * ScreenColumns + 7);
  EXPECT_EQ(Row(5, 7, 1), u"*");
  EXPECT_EQ(AttributeAt(7, 5), WHITE_ON_BLACK);
  PutGlyph(u'*', SCREEN_CAPACITY);  // outside the screen: nothing
}

}  // namespace
