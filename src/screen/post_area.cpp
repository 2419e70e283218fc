#include "screen/post_area.h"

#include <cstring>

#include "screen/draw.h"
#include "screen/text_screen.h"
#include "support/colors.h"
#include "uefi/console.h"

constinit UINT64 PostAreaLeft = 0;
constinit UINT64 PostAreaTop = 0;
constinit UINT64 PostAreaBottom = MAX_SCREEN_ROWS;
constinit UINT64 PostAreaRight = MAX_SCREEN_COLUMNS;
constinit UINT64 PostCursorColumn = 0;
constinit UINT64 PostCursorRow = 0;
constinit UINT8 PostAreaActive = 0;
constinit UINT8 PostTextAttribute = GRAY_ON_BLACK;

namespace {

// The area as far as it lies on the screen in use: its last row and its column limit.
UINT64 LastAreaRow() { return std::min(PostAreaBottom, ScreenRows - 1); }
UINT64 AreaRight() { return std::min(PostAreaRight, ScreenColumns); }

void CopyCell(UINTN to, UINTN from) {
  WorkingScreen->Char[to] = WorkingScreen->Char[from];
  WorkingScreen->Attribute[to] = WorkingScreen->Attribute[from];
}

// Moves the rows [first, end) by `shift` rows, leaving spaces in grey where they were.
void MoveRows(UINT64 first, UINT64 end, INT64 shift) {
  const UINTN from = first * ScreenColumns;
  const UINTN count = (end - first) * ScreenColumns;
  const UINTN to = static_cast<UINTN>(static_cast<INT64>(first) + shift) * ScreenColumns;
  if (count == 0 || to == from || to + count > ScreenCellCount() || from + count > ScreenCellCount()) return;
  std::memmove(WorkingScreen->Char + to, WorkingScreen->Char + from, count * sizeof(CHAR16));
  std::memmove(WorkingScreen->Attribute + to, WorkingScreen->Attribute + from, count);
  const UINTN vacatedStart = to > from ? from : std::max(to + count, from);
  const UINTN vacatedEnd = to > from ? std::min(from + count, to) : from + count;
  for (UINTN cell = vacatedStart; cell < vacatedEnd; ++cell) {
    WorkingScreen->Char[cell] = u' ';
    WorkingScreen->Attribute[cell] = GRAY_ON_BLACK;
  }
}

}  // namespace

EFI_STATUS PrintPostMessage(const CHAR16* text, bool newline) {
  const StringView message = text ? StringView(text) : StringView();
  if (newline && PostCursorRow > PostAreaBottom) {
    ScrollPostArea();
    PostCursorColumn = PostAreaLeft;
    PostCursorRow = PostAreaBottom;
  }
  const UINT64 breaks = DrawPostText(PostCursorColumn, PostCursorRow, message, PostTextAttribute, newline);
  if (PostAreaActive) {
    MarkRowsDirty(PostAreaTop, PostCursorRow + breaks);
    FlushScreen();
  }
  if (newline) {
    PostCursorColumn = PostAreaLeft;
    PostCursorRow = std::min(PostCursorRow + breaks + 1, ScreenRows);
  } else {
    if (PostCursorColumn > ScreenColumns) PostCursorColumn %= ScreenColumns;
    PostCursorRow += breaks;
    if (PostCursorRow > PostAreaBottom) {
      ScrollPostArea();
      PostCursorRow = PostAreaBottom;
    }
  }
  return EFI_SUCCESS;
}

UINT64 DrawPostText(UINT64 column, UINT64 row, StringView text, UINT8 /*attribute*/, bool newline) {
  if (text.empty()) return 0;
  const UINT64 limit = newline ? PostAreaRight : ScreenColumns;
  UINT64 line = 0;
  UINT64 x = column;
  for (StringView rest = text;;) {
    const UINTN end = std::min(rest.find_first_of(u"\r\n"), rest.size());
    UINTN fit = GetFittingLength(rest.substr(0, end), limit > x ? limit - x : 0);
    // A line that cannot take even its first character at column 0 takes it anyway, or nothing ends.
    if (fit == 0 && x == 0 && end != 0) fit = 1;
    const bool wraps = fit < end;
    const StringView piece = rest.substr(0, wraps ? fit : end);

    if (newline && row + line >= ScreenRows) {
      ScrollPostArea();
      row = ScreenRows - line - 1;  // modulo 2^64, so that row + line is the last screen row
    }
    DrawString(x, row + line, piece, PostTextAttribute);
    PostCursorColumn = x + piece.size();

    rest.remove_prefix(piece.size());
    if (rest.empty()) break;
    PostCursorColumn = 0;
    x = 0;
    if (wraps) {
      ++line;
    } else if (rest[0] == CHAR_CARRIAGE_RETURN && (rest.size() < 2 || rest[1] != CHAR_LINEFEED)) {
      rest.remove_prefix(1);  // back to the start of the same line
    } else {
      rest.remove_prefix(rest[0] == CHAR_CARRIAGE_RETURN ? 2 : 1);
      ++line;
    }
    if (rest.empty()) break;
  }
  return line;
}

void ScrollPostArea() {
  const UINT64 bottom = LastAreaRow();
  const UINT64 right = AreaRight();
  if (PostAreaTop >= bottom || PostAreaLeft >= right) return;
  for (UINT64 row = PostAreaTop; row < bottom; ++row) {
    for (UINT64 column = PostAreaLeft; column < right; ++column) {
      CopyCell(row * ScreenColumns + column, (row + 1) * ScreenColumns + column);
    }
  }
  for (UINT64 column = PostAreaLeft; column < right; ++column)
    WorkingScreen->Char[bottom * ScreenColumns + column] = u' ';
}

void NarrowScreenBuffer(UINT64 columns) {
  if (ScreenColumns <= columns) return;
  const UINT64 rows = std::min(PostCursorRow, ScreenRows);
  for (UINT64 row = 0; row < rows; ++row) {
    for (UINT64 column = 0; column < columns; ++column)
      CopyCell(row * columns + column, row * ScreenColumns + column);
  }
  const UINTN end = std::min<UINTN>(rows * ScreenColumns, SCREEN_CAPACITY);
  for (UINTN cell = rows * columns; cell < end; ++cell) WorkingScreen->Char[cell] = u' ';
}

void StartPostArea(UINT64 topRow) {
  if (!PostAreaActive) {
    // The area needs at least one row on the screen, whatever the logo covers.
    topRow = std::min(topRow, ScreenRows - 1);
    UINT64 lines = PostCursorRow > PostAreaTop ? PostCursorRow - PostAreaTop : 0;
    if (lines >= ScreenRows - topRow) {
      // Only the latest lines move, so that the last one lands on the last screen row.
      PostAreaTop += lines - (ScreenRows - topRow);
      lines = ScreenRows - topRow;
    }
    if (PostAreaTop != topRow) {
      const INT64 shift = static_cast<INT64>(topRow) - static_cast<INT64>(PostAreaTop);
      MoveRows(PostAreaTop, PostAreaTop + lines, shift);
      PostCursorRow = topRow + lines;
      PostAreaTop = topRow;
    }
    // The last row of the area is a row of the screen.
    PostAreaBottom = std::min(PostAreaBottom, ScreenRows - 1);
    PostAreaRight = std::min(PostAreaRight, ScreenColumns);
  }
  PostAreaActive = 1;
  if (PostCursorRow > PostAreaTop) {
    MarkRowsDirty(PostAreaTop, PostCursorRow - 1);
    FlushScreen();
  }
}
