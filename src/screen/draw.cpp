#include "screen/draw.h"

#include "support/colors.h"
#include "support/hii_string.h"
#include "uefi/console.h"
#include "uefi/hii.h"

namespace {

bool IsWidthControl(CHAR16 c) { return c == NARROW_CHAR || c == WIDE_CHAR; }

// Writes linearly from a cell, within the screen in use: attribute 0 keeps the cells' own.
void WriteCells(UINTN cell, StringView text, UINT8 attribute) {
  const UINTN cells = ScreenCellCount();
  for (const CHAR16 c : text) {
    if (cell >= cells) return;
    WorkingScreen->Char[cell] = c;
    if (attribute != KEEP_CELL_ATTRIBUTE) WorkingScreen->Attribute[cell] = attribute;
    ++cell;
  }
}

void FillCells(UINTN cell, UINTN count, CHAR16 c, UINT8 attribute) {
  const UINTN cells = ScreenCellCount();
  for (UINTN end = std::min(cell + count, cells); cell < end; ++cell) {
    WorkingScreen->Char[cell] = c;
    WorkingScreen->Attribute[cell] = attribute;
  }
}

UINTN CellIndex(UINT64 column, UINT64 row) { return row * ScreenColumns + column; }

}  // namespace

UINTN DisplayCells(StringView text) { return GetStringDisplayWidth(text) / EFI_GLYPH_HEIGHT; }

bool IsWideGlyph(CHAR16 c) { return DisplayCells(StringView(&c, 1)) == 2; }

UINT16 GetFittingLength(StringView text, UINT64 cells) {
  UINT64 used = 0;
  UINT16 count = 0;
  for (const CHAR16 c : text) {
    used += DisplayCells(StringView(&c, 1));
    if (used > cells || count == UINT16{0xFFFF}) break;
    ++count;
  }
  return count;
}

void DrawString(UINT64 column, UINT64 row, StringView text, UINT8 attribute) {
  if (row >= ScreenRows || text.empty() || column >= ScreenCellCount()) return;
  const UINTN width = DisplayCells(text);
  if (width == 0) return;

  const UINTN cells = ScreenCellCount();
  UINTN cell = CellIndex(column, row);
  if (attribute != KEEP_CELL_ATTRIBUTE) {
    for (UINTN i = cell; i < std::min(cell + width, cells); ++i) WorkingScreen->Attribute[i] = attribute;
  }
  for (const CHAR16 c : text) {
    if (cell >= cells) return;
    if (IsWidthControl(c)) continue;
    WorkingScreen->Char[cell] = c;
    if (attribute != KEEP_CELL_ATTRIBUTE) WorkingScreen->Attribute[cell] = attribute;
    // The covered half of a wide glyph keeps its old character.
    cell += IsWideGlyph(c) ? 2 : 1;
  }
}

void DrawAlignedString(UINT64 left, UINT64 right, UINT64 row, UINT64 alignment, StringView text,
                       UINT8 attribute) {
  const UINTN width = DisplayCells(text);
  if (width == 0) return;
  const UINT64 field = right > left ? right - left : 0;
  UINT64 start = left;
  switch (alignment) {
    case TEXT_ALIGN_RIGHT: start = width >= right ? left : std::max(right - width, left); break;
    case TEXT_ALIGN_CENTER:
      if (width < field) {
        start = left + (field - width) / 2;
      } else {
        text = text.substr(0, GetFittingLength(text, field));
      }
      break;
    default: break;
  }
  DrawString(start, row, text, attribute);
}

PoolString WrapString(StringView text, UINT16 width, UINT16* lineCount) {
  *lineCount = 0;
  PoolString plain = PoolString::WithRoomFor(text.size());
  PoolString wrapped = PoolString::WithRoomFor(text.size() * 2 + 1);
  if (!plain || !wrapped) return {};
  UINTN length = 0;
  for (const CHAR16 c : text) {
    if (c != CHAR_CARRIAGE_RETURN) plain.data()[length++] = c;
  }

  UINT16 lines = 0;
  const auto addLine = [&](StringView line) {
    ++lines;
    TRY(wrapped.Append(line));
    return wrapped.Append(u"\n");
  };
  for (StringView rest = plain; !rest.empty();) {
    StringView segment = TakeUntil(rest, CHAR_LINEFEED);
    while (DisplayCells(segment) > width) {
      const UINTN fit = std::max<UINTN>(GetFittingLength(segment, width), 1);
      // The break goes at the last space among the characters that fit, but never before the first one.
      UINTN space = fit - 1;
      while (space > 0 && segment[space] != u' ') --space;
      const UINTN cut = space > 0 ? space : fit;
      if (EFI_ERROR(addLine(segment.substr(0, cut)))) return {};
      segment.remove_prefix(space > 0 ? cut + 1 : cut);
    }
    if (EFI_ERROR(addLine(segment))) return {};
  }
  *lineCount = lines;
  return wrapped;
}

void DrawWrappedText(UINT64 column, UINT64 row, UINT16 width, UINT64 maxLines, StringView text,
                     UINT8 attribute) {
  UINT16 lineCount = 0;
  const PoolString wrapped = WrapString(text, width, &lineCount);
  StringView rest = wrapped;
  for (UINT64 i = 0; i < std::min<UINT64>(lineCount, maxLines) && !rest.empty(); ++i) {
    const UINTN end = std::min(rest.find_first_of(u"\r\n"), rest.size());
    DrawString(column, row + i, rest.substr(0, end), attribute);
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
}

void ClearScreenRows(UINT8 row, UINT8 count, UINT8 attribute) {
  WorkingScreen->Tag = LIVE_SCREEN_TAG;
  const UINT64 end = std::min<UINT64>(UINT64{row} + count, ScreenRows);
  for (UINT64 line = row; line < end; ++line) FillCells(CellIndex(0, line), ScreenColumns, u' ', attribute);
}

void FillRectangle(UINT64 column, UINT64 row, UINT64 width, UINT64 height, UINT8 attribute) {
  if (column + 1 >= ScreenColumns || ScreenRows == 0) return;
  if (column + width >= ScreenColumns) width = ScreenColumns - column - 1;
  const UINT64 end = std::min(row + height, ScreenRows - 1);
  for (UINT64 line = row; line < end; ++line) {
    const UINTN start = CellIndex(column, line);
    if (start + width > ScreenCellCount()) return;
    // A wide glyph just left of the rectangle would hang half over it.
    if (column > 0 && IsWideGlyph(ShownScreen->Char[start - 1])) WorkingScreen->Char[start - 1] = u' ';
    FillCells(start, width, u' ', attribute);
  }
}

void DrawBorder(UINT64 column, UINT64 row, UINT64 width, UINT64 height) {
  if (height == 0 || width < 2) return;
  const auto edge = [column, width](UINT64 line, CHAR16 leftCorner, CHAR16 rightCorner) {
    if (line >= ScreenRows) return;
    const UINTN start = CellIndex(column, line);
    WriteCells(start, StringView(&leftCorner, 1), KEEP_CELL_ATTRIBUTE);
    for (UINT64 i = 1; i + 1 < width; ++i) {
      const CHAR16 horizontal = BOXDRAW_HORIZONTAL;
      WriteCells(start + i, StringView(&horizontal, 1), KEEP_CELL_ATTRIBUTE);
    }
    WriteCells(start + width - 1, StringView(&rightCorner, 1), KEEP_CELL_ATTRIBUTE);
  };
  edge(row, BOXDRAW_DOWN_RIGHT, BOXDRAW_DOWN_LEFT);
  for (UINT64 line = row + 1; line + 1 < row + height && line < ScreenRows; ++line) {
    const CHAR16 vertical = BOXDRAW_VERTICAL;
    WriteCells(CellIndex(column, line), StringView(&vertical, 1), KEEP_CELL_ATTRIBUTE);
    WriteCells(CellIndex(column + width - 1, line), StringView(&vertical, 1), KEEP_CELL_ATTRIBUTE);
  }
  edge(row + height - 1, BOXDRAW_UP_RIGHT, BOXDRAW_UP_LEFT);
}

void DrawBox(UINT64 column, UINT64 row, UINT64 width, UINT64 height, UINT8 attribute, bool frame,
             bool shadow) {
  if (shadow) FillRectangle(column + 2, row + 1, width, height, BLACK_ON_BLACK);
  FillRectangle(column, row, width, height, attribute);
  if (frame && width > 0) DrawBorder(column, row, width, height);
}

void PutGlyph(CHAR16 c, UINT64 cellIndex) {
  if (cellIndex >= ScreenCellCount()) return;
  WorkingScreen->Char[cellIndex] = c;
  WorkingScreen->Attribute[cellIndex] = GLYPH_ATTRIBUTE;
}
