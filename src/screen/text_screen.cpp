#include "screen/text_screen.h"

#include <array>
#include <cstring>
#include <optional>

#include "screen/draw.h"
#include "support/colors.h"
#include "support/event.h"
#include "uefi/console.h"

constinit SCREEN_IMAGE* WorkingScreen = nullptr;
constinit SCREEN_IMAGE* ShownScreen = nullptr;
constinit UINT64 ScreenRows = MAX_SCREEN_ROWS;
constinit UINT64 ScreenColumns = MAX_SCREEN_COLUMNS;
constinit UINT64 DirtyFirstRow = NO_DIRTY_ROW;
constinit UINT64 DirtyLastRow = NO_DIRTY_ROW;

namespace {

// Runs of this many cells or fewer are sent whole; longer ones are compared with what is shown.
constexpr UINTN SHORT_RUN_CELLS = 10;
// An unchanged stretch this long is skipped rather than resent.
constexpr UINTN SKIPPED_STRETCH_CELLS = 11;

// What one flush knows of the console, so that it sends no attribute or position twice.
class ConsoleWriter {
 public:
  explicit ConsoleWriter(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console) : console_(console) {}

  void StartRow(UINT64 row) {
    console_->EnableCursor(console_, false);
    console_->SetCursorPosition(console_, 0, row);
    cursor_ = {0, row};
  }

  void Send(UINT8 attribute, UINT64 column, UINT64 row, const CHAR16* text, UINT64 cells) {
    if (attribute_ != attribute) {
      console_->SetAttribute(console_, attribute);
      attribute_ = attribute;
    }
    if (!cursor_ || cursor_->Column != column || cursor_->Row != row) {
      console_->SetCursorPosition(console_, column, row);
    }
    console_->OutputString(console_, text);
    // Consoles move the cursor one column per character, wide or not, so after wide glyphs (or the
    // markers around them) the next piece must place the cursor itself.
    if (StringView(text).size() != cells) {
      cursor_.reset();
    } else {
      cursor_ = column + cells >= ScreenColumns ? Position{0, row + 1} : Position{column + cells, row};
    }
  }

 private:
  struct Position {
    UINT64 Column;
    UINT64 Row;
  };

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console_;
  std::optional<UINT8> attribute_;
  std::optional<Position> cursor_;
};

// Cells a character takes in the working screen.
UINTN CellsOf(CHAR16 c) { return IsWideGlyph(c) ? 2 : 1; }

// Sends the changed part of one row, run by run.
class RowFlush {
 public:
  RowFlush(ConsoleWriter& writer, PoolArray<CHAR16>& line, UINT64 row)
      : writer_(writer), line_(line), row_(row), rowStart_(row * ScreenColumns) {
    rowEnd_ = rowStart_ + ScreenColumns;
    // The bottom-right cell is never written: the console would scroll.
    if (row + 1 == ScreenRows) --rowEnd_;
    for (UINTN cell = rowStart_; cell < rowStart_ + ScreenColumns;) {
      const UINTN next = cell + CellsOf(ShownScreen->Char[cell]);
      if (next == cell + 2 && next <= rowStart_ + ScreenColumns) shownCovered_[next - 1 - rowStart_] = true;
      cell = next;
    }
  }

  void Run() {
    writer_.StartRow(row_);
    for (UINTN start = rowStart_; start < rowEnd_;) {
      const UINT8 attribute = WorkingScreen->Attribute[start];
      UINTN end = start;
      while (end < rowEnd_ && WorkingScreen->Attribute[end] == attribute) end = GlyphEnd(end);
      SendRun(start, std::min(end, rowEnd_));
      start = end;
    }
  }

 private:
  // The cell after the glyph that starts at the cell; a wide glyph is never cut in two.
  UINTN GlyphEnd(UINTN cell) const { return cell + CellsOf(WorkingScreen->Char[cell]); }

  // A character differs from what the console shows; under the covered half of a shown wide glyph the
  // console shows nothing of its own, whatever that cell still records.
  bool Changed(UINTN cell) const {
    return WorkingScreen->Char[cell] != ShownScreen->Char[cell] || shownCovered_[cell - rowStart_];
  }

  bool SameAsShown(UINTN start, UINTN end, bool characters) const {
    const UINTN count = end - start;
    if (std::memcmp(WorkingScreen->Attribute + start, ShownScreen->Attribute + start, count) != 0)
      return false;
    return !characters || std::memcmp(WorkingScreen->Char + start, ShownScreen->Char + start, count * 2) == 0;
  }

  void SendRun(UINTN start, UINTN end) {
    while (start < end) {
      if (end - start <= SHORT_RUN_CELLS || !SameAsShown(start, end, false)) return Send(start, end);
      // Equal characters show alike, unless the console still hides the first one under a wide glyph.
      if (SameAsShown(start, end, true) && !shownCovered_[start - rowStart_]) return;

      // Compare the characters where each one starts; the covered halves of wide glyphs never show.
      std::optional<UINTN> first, last;
      for (UINTN cell = start; cell < end; cell = GlyphEnd(cell)) {
        if (!Changed(cell)) continue;
        if (!first) first = cell;
        last = cell;
      }
      if (!first) return;

      // A narrow character over a shown wide glyph, or a wide one over the start of the next shown wide
      // glyph, would leave half of the old glyph standing: send the character after it too.
      UINTN lastEnd = GlyphEnd(*last);
      const bool lastIsWide = lastEnd - *last == 2;
      const bool halfCovered = lastIsWide ? lastEnd <= end && IsWideGlyph(ShownScreen->Char[*last + 1])
                                          : IsWideGlyph(ShownScreen->Char[*last]);
      if (halfCovered && lastEnd < end) {
        last = lastEnd;
        lastEnd = GlyphEnd(lastEnd);
      }
      lastEnd = std::min(lastEnd, end);

      if (*first - start >= SKIPPED_STRETCH_CELLS) {
        start = *first;
        continue;
      }
      if (end - *last >= SKIPPED_STRETCH_CELLS) {
        Send(start, lastEnd);
        start = lastEnd;
        continue;
      }
      return Send(start, end);
    }
  }

  void Send(UINTN start, UINTN end) {
    UINTN slot = 0;
    UINTN cell = start;
    while (cell < end) {
      const CHAR16 c = WorkingScreen->Char[cell];
      // A wide glyph that would spill over the end (the bottom-right cell) stays unsent.
      if (cell + CellsOf(c) > end) break;
      line_[slot++] = c == 0 ? u' ' : c;  // a zero would end the string early
      cell += CellsOf(c);
    }
    line_[slot] = 0;
    if (slot != 0) {
      writer_.Send(WorkingScreen->Attribute[start], start - rowStart_, row_, line_.data(), cell - start);
    }
  }

  ConsoleWriter& writer_;
  PoolArray<CHAR16>& line_;
  UINT64 row_;
  UINTN rowStart_;
  UINTN rowEnd_;
  std::array<bool, MAX_SCREEN_COLUMNS> shownCovered_{};
};

}  // namespace

void MarkRowsDirty(UINT64 first, UINT64 last) {
  DirtyFirstRow = DirtyFirstRow == NO_DIRTY_ROW ? first : std::min(DirtyFirstRow, first);
  DirtyLastRow = DirtyLastRow == NO_DIRTY_ROW ? last : std::max(DirtyLastRow, last);
}

void MarkAllRowsDirty() { MarkRowsDirty(0, ScreenRows - 1); }

void ClearShownScreen() { std::memset(ShownScreen, 0, sizeof(*ShownScreen)); }

EFI_STATUS AllocateScreenBuffers() {
  FreePoolAndClear(ShownScreen);
  FreePoolAndClear(WorkingScreen);
  ShownScreen = static_cast<SCREEN_IMAGE*>(AllocateClearedPool(sizeof(SCREEN_IMAGE)));
  WorkingScreen = static_cast<SCREEN_IMAGE*>(AllocateBootPool(sizeof(SCREEN_IMAGE)));
  if (!ShownScreen || !WorkingScreen) {
    FreePoolAndClear(ShownScreen);
    FreePoolAndClear(WorkingScreen);
    return EFI_OUT_OF_RESOURCES;
  }
  ClearScreenBuffer(GRAY_ON_BLACK);
  return EFI_SUCCESS;
}

void ClearScreenBuffer(UINT8 attribute) {
  WorkingScreen->Tag = LIVE_SCREEN_TAG;
  std::fill(std::begin(WorkingScreen->Attribute), std::end(WorkingScreen->Attribute), attribute);
  std::fill(std::begin(WorkingScreen->Char), std::end(WorkingScreen->Char), u' ');
}

void ClearTextScreen(UINT8 attribute) {
  ClearScreenBuffer(attribute);
  if (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console = ConOut()) {
    console->EnableCursor(console, false);
    console->SetAttribute(console, attribute);
    console->ClearScreen(console);
    // The mirror records the blank console, or a row drawn again as it was before would never be resent.
    std::fill(std::begin(ShownScreen->Attribute), std::end(ShownScreen->Attribute), attribute);
    std::fill(std::begin(ShownScreen->Char), std::end(ShownScreen->Char), u' ');
  }
  MarkAllRowsDirty();
}

SavedScreen SaveScreen() {
  if (!WorkingScreen) return {};  // no screen to save before the buffers exist
  SavedScreen copy = MakePool<SCREEN_IMAGE>();
  if (!copy) return copy;
  *copy = *WorkingScreen;
  copy->Tag = SAVED_SCREEN_TAG;
  return copy;
}

void RestoreScreen(SavedScreen saved) {
  if (!saved || saved->Tag != SAVED_SCREEN_TAG) return;
  ClearShownScreen();
  *WorkingScreen = *saved;
  WorkingScreen->Tag = LIVE_SCREEN_TAG;
  MarkAllRowsDirty();
  FlushScreen();
}

void FlushScreen() {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console = ConOut();
  if (DirtyFirstRow == NO_DIRTY_ROW || DirtyLastRow == NO_DIRTY_ROW || !console ||
      DirtyFirstRow >= ScreenRows) {
    return;
  }
  // Rows beyond the images' capacity do not exist, whatever the screen size says.
  const UINT64 lastRow = std::min(ScreenRows, SCREEN_CAPACITY / std::max<UINT64>(ScreenColumns, 1)) - 1;
  const UINT64 first = std::min(DirtyFirstRow, DirtyLastRow);
  const UINT64 last = std::min(std::max(DirtyFirstRow, DirtyLastRow), lastRow);
  if (first > last) return;

  auto line = PoolArray<CHAR16>::Zeroed(ScreenColumns + 1);
  if (!line) return FlushScreenByCharacter(first, last);

  // A flush from a timer (an info box that closes itself) must not run in the middle of this one: it would
  // move the cursor that this one believes it knows.
  ScopedRaisedTpl oneFlushAtATime(TPL_CALLBACK);

  ConsoleWriter writer(console);
  for (UINT64 row = first; row <= last; ++row) {
    const UINTN start = row * ScreenColumns;
    if (std::memcmp(WorkingScreen->Attribute + start, ShownScreen->Attribute + start, ScreenColumns) == 0 &&
        std::memcmp(WorkingScreen->Char + start, ShownScreen->Char + start, ScreenColumns * 2) == 0) {
      continue;
    }
    RowFlush(writer, line, row).Run();
  }

  const UINTN start = first * ScreenColumns;
  const UINTN count = (last - first + 1) * ScreenColumns;
  std::memcpy(ShownScreen->Attribute + start, WorkingScreen->Attribute + start, count);
  std::memcpy(ShownScreen->Char + start, WorkingScreen->Char + start, count * 2);
  DirtyFirstRow = DirtyLastRow = NO_DIRTY_ROW;
}

void FlushScreenByCharacter(UINT64 firstRow, UINT64 lastRow) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console = ConOut();
  if (!console) return;
  console->SetCursorPosition(console, 0, firstRow);
  std::optional<UINT8> attribute;
  // As in the flush: the bottom-right cell would scroll the console, and covered halves do not exist.
  const UINTN end = std::min<UINTN>((lastRow + 1) * ScreenColumns, ScreenCellCount() - 1);
  for (UINTN cell = firstRow * ScreenColumns; cell < end;) {
    if (attribute != WorkingScreen->Attribute[cell]) {
      attribute = WorkingScreen->Attribute[cell];
      console->SetAttribute(console, *attribute);
    }
    const CHAR16 text[2] = {WorkingScreen->Char[cell] == 0 ? u' ' : WorkingScreen->Char[cell], 0};
    console->OutputString(console, text);
    cell += CellsOf(text[0]);
  }
}

void SelectTextMode() {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console = ConOut();
  if (!console) return;
  console->Reset(console, false);
  for (INT32 mode = 0; mode < console->Mode->MaxMode; ++mode) {
    UINTN columns = 0;
    UINTN rows = 0;
    if (EFI_ERROR(console->QueryMode(console, static_cast<UINTN>(mode), &columns, &rows))) continue;
    if (columns < ScreenColumns || rows < ScreenRows) continue;
    if (!EFI_ERROR(console->SetMode(console, static_cast<UINTN>(mode)))) return;
    break;
  }
  ScreenRows = FALLBACK_SCREEN_ROWS;
  ScreenColumns = FALLBACK_SCREEN_COLUMNS;
  console->SetMode(console, 0);
}
