#include "screen/text_screen.h"

#include <random>

#include "host/firmware.h"
#include "screen/draw.h"
#include "support/colors.h"
#include "uefi/console.h"

namespace {

constexpr CHAR16 WIDE = u'\u4E2D';  // a wide glyph in the system font

class TextScreenTest : public host::FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    InitializeSupportLibrary(nullptr, host::SystemTable());
    host::SetTextMode(2);
    ScreenRows = MAX_SCREEN_ROWS;
    ScreenColumns = MAX_SCREEN_COLUMNS;
    DirtyFirstRow = DirtyLastRow = NO_DIRTY_ROW;
    ASSERT_EQ(AllocateScreenBuffers(), EFI_SUCCESS);
    FlushAll();
  }

  static void FlushAll() {
    MarkRowsDirty(0, ScreenRows - 1);
    FlushScreen();
  }

  // The row of the working screen as the console should show it: a wide glyph once, its covered half not.
  static std::u16string WorkingLine(UINT64 row) {
    std::u16string line;
    for (UINT64 column = 0; column < ScreenColumns;) {
      const CHAR16 c = WorkingScreen->Char[row * ScreenColumns + column];
      line += c;
      column += IsWideGlyph(c) ? 2 : 1;
    }
    return line;
  }

  static void ExpectConsoleShowsWorkingScreen() {
    for (UINT64 row = 0; row < ScreenRows; ++row) {
      std::u16string expected = WorkingLine(row), shown = host::ScreenLine(row);
      if (row + 1 == ScreenRows) {  // but for the bottom-right cell
        expected.pop_back();
        shown.pop_back();
      }
      ASSERT_EQ(shown, expected) << "row " << row;
      for (UINT64 column = 0; column < ScreenColumns - (row + 1 == ScreenRows); ++column) {
        const UINTN cell = row * ScreenColumns + column;
        if (column > 0 && IsWideGlyph(WorkingScreen->Char[cell - 1])) continue;
        ASSERT_EQ(host::ScreenAttribute(column, row), WorkingScreen->Attribute[cell])
            << column << ", " << row;
      }
    }
  }

  struct CallCounts {
    UINTN Output = 0, Attribute = 0, Cursor = 0;
  };

  // Counts the console calls of one flush.
  static CallCounts CountCalls(const std::function<void()>& action) {
    static CallCounts counts;
    static EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL original;
    counts = {};
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console = host::SystemTable()->ConOut;
    original = *console;
    console->OutputString = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, const CHAR16* text) {
      ++counts.Output;
      return original.OutputString(self, text);
    };
    console->SetAttribute = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN attribute) {
      ++counts.Attribute;
      return original.SetAttribute(self, attribute);
    };
    console->SetCursorPosition = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN column, UINTN row) {
      ++counts.Cursor;
      return original.SetCursorPosition(self, column, row);
    };
    action();
    *console = original;
    return counts;
  }
};

// Whatever is drawn and flushed, the console ends up showing the working screen, and a flush after that
// sends nothing at all.
TEST_F(TextScreenTest, ConsoleMirrorsTheWorkingScreenAfterAnyDrawing) {
  std::mt19937 random(7);
  const auto pick = [&random](UINT64 limit) {
    return std::uniform_int_distribution<UINT64>(0, limit - 1)(random);
  };
  const std::u16string pieces[] = {u"a", u"Setup", u" ", u"\u4E2D\u6587", u"x\u4E2Dy", u"0123456789ABCDEF"};
  const UINT8 attributes[] = {GRAY_ON_BLACK, WHITE_ON_BLUE, BLACK_ON_GRAY, KEEP_CELL_ATTRIBUTE};

  SavedScreen saved;
  for (int step = 0; step < 400; ++step) {
    const UINT64 row = pick(ScreenRows);
    switch (pick(5)) {
      case 0:
      case 1: {
        std::u16string text;
        for (UINT64 n = 1 + pick(4); n > 0; --n) text += pieces[pick(std::size(pieces))];
        // Wide glyphs stay inside their row; one across a row's end cannot be shown.
        const UINT64 width = DisplayCells(text);
        if (width >= ScreenColumns) break;
        DrawString(pick(ScreenColumns - width), row, text, attributes[pick(std::size(attributes))]);
        break;
      }
      case 2: FillRectangle(pick(ScreenColumns), row, pick(40), pick(6), attributes[pick(3)]); break;
      case 3:
        if (pick(8) == 0) {
          ClearTextScreen(attributes[pick(3)]);
        } else if (pick(4) == 0) {
          saved = SaveScreen();
        } else if (pick(4) == 0) {
          RestoreScreen(std::move(saved));
        } else {
          PutGlyph(pick(2) ? WIDE : u'#', row * ScreenColumns + pick(ScreenColumns - 1));
        }
        break;
      default:
        DrawBox(pick(60), row, 2 + pick(30), 2 + pick(8), attributes[pick(3)], pick(2) != 0, pick(2) != 0);
        break;
    }
    if (pick(3) == 0) {
      FlushAll();
      ASSERT_NO_FATAL_FAILURE(ExpectConsoleShowsWorkingScreen()) << "after step " << step;
      const std::u16string before = host::ConsoleTranscript();
      FlushAll();
      ASSERT_EQ(host::ConsoleTranscript(), before) << "a second flush sent something, step " << step;
    }
  }
}

TEST_F(TextScreenTest, FlushSkipsLongUnchangedStretches) {
  DrawString(0, 3, std::u16string(60, u'-'), WHITE_ON_BLUE);
  FlushAll();
  DrawString(20, 3, u"+", WHITE_ON_BLUE);
  const CallCounts counts = CountCalls(FlushAll);
  EXPECT_EQ(counts.Output, 1u);
  EXPECT_EQ(counts.Attribute, 1u);
  EXPECT_EQ(counts.Cursor, 2u);  // the start of the row, then the changed column
  const std::u16string transcript = host::ConsoleTranscript();
  EXPECT_EQ(transcript.back(), u'+');
  ExpectConsoleShowsWorkingScreen();
}

TEST_F(TextScreenTest, DirtyRangeRules) {
  DrawString(0, 5, u"five", WHITE_ON_BLUE);
  DrawString(0, 2, u"two", WHITE_ON_BLUE);
  DirtyFirstRow = 5;  // reversed, and the last row past the screen
  DirtyLastRow = 2;
  FlushScreen();
  EXPECT_EQ(host::ScreenLine(5).substr(0, 4), u"five");
  EXPECT_EQ(host::ScreenLine(2).substr(0, 3), u"two");
  EXPECT_EQ(DirtyFirstRow, NO_DIRTY_ROW);
  EXPECT_EQ(DirtyLastRow, NO_DIRTY_ROW);

  DrawString(0, 7, u"seven", WHITE_ON_BLUE);
  DirtyFirstRow = ScreenRows;
  DirtyLastRow = 7;
  FlushScreen();
  EXPECT_EQ(DirtyFirstRow, ScreenRows);  // nothing flushed, the range kept
  EXPECT_EQ(host::ScreenLine(7).substr(0, 5), u"     ");

  DirtyFirstRow = 7;
  DirtyLastRow = 1000;
  FlushScreen();
  EXPECT_EQ(host::ScreenLine(7).substr(0, 5), u"seven");

  // The bottom-right cell goes into the shown screen but never to the console.
  const UINTN last = ScreenRows * ScreenColumns - 1;
  WorkingScreen->Char[last] = u'#';
  const std::u16string before = host::ConsoleTranscript();
  FlushAll();
  EXPECT_EQ(host::ConsoleTranscript(), before);
  EXPECT_EQ(ShownScreen->Char[last], u'#');
}

TEST_F(TextScreenTest, NarrowCharacterOverAShownWideGlyphIsSentWithTheNextOne) {
  const std::u16string wide(1, WIDE);
  DrawString(0, 4, std::u16string(40, u'.'), GRAY_ON_BLACK);
  DrawString(30, 4, wide + u".", GRAY_ON_BLACK);
  FlushAll();
  DrawString(30, 4, u"n", GRAY_ON_BLACK);
  FlushAll();
  EXPECT_EQ(host::ScreenLine(4).substr(30, 3), u"n..");
  ExpectConsoleShowsWorkingScreen();
}

TEST_F(TextScreenTest, SaveAndRestore) {
  DrawString(3, 3, u"kept", WHITE_ON_BLUE);
  FlushAll();
  SavedScreen saved = SaveScreen();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->Tag, SAVED_SCREEN_TAG);
  ClearScreenBuffer(GRAY_ON_BLACK);
  DrawString(3, 3, u"gone", GRAY_ON_BLACK);
  FlushAll();

  // A live image is not a saved copy: nothing happens.
  SavedScreen live = MakePool<SCREEN_IMAGE>();
  *live = *WorkingScreen;
  RestoreScreen(std::move(live));
  EXPECT_EQ(host::ScreenLine(3).substr(3, 4), u"gone");

  RestoreScreen(std::move(saved));
  EXPECT_EQ(host::ScreenLine(3).substr(3, 4), u"kept");
  EXPECT_EQ(WorkingScreen->Tag, LIVE_SCREEN_TAG);
  ExpectConsoleShowsWorkingScreen();
}

TEST_F(TextScreenTest, FlushWithoutMemoryFallsBackToOneCharacterAtATime) {
  DrawString(0, 1, u"slow path", WHITE_ON_BLUE);
  MarkRowsDirty(1, 1);
  host::FailAllocation(1);
  FlushScreen();
  EXPECT_EQ(host::ScreenLine(1).substr(0, 9), u"slow path");
  EXPECT_EQ(DirtyFirstRow, 1u);  // kept for the next flush
}

TEST_F(TextScreenTest, SelectTextModeFallsBackWhenNothingFits) {
  ScreenRows = 50;
  SelectTextMode();
  EXPECT_EQ(ScreenRows, FALLBACK_SCREEN_ROWS);
  EXPECT_EQ(ScreenColumns, FALLBACK_SCREEN_COLUMNS);
  EXPECT_EQ(host::TextOutputMode().Mode, 0);

  ScreenRows = MAX_SCREEN_ROWS;
  ScreenColumns = MAX_SCREEN_COLUMNS;
  SelectTextMode();
  EXPECT_EQ(host::TextScreenSize().Width, 100u);
  EXPECT_EQ(host::TextScreenSize().Height, 31u);
}

}  // namespace
