// Drawing into the working screen. Nothing here talks to the console or marks rows dirty: the caller
// marks the rows it drew (MarkRowsDirty) and flushes.
#pragma once

#include "screen/text_screen.h"
#include "support/text.h"

enum TEXT_ALIGNMENT : UINT64 {
  TEXT_ALIGN_CENTER = 0,
  TEXT_ALIGN_LEFT = 1,
  TEXT_ALIGN_RIGHT = 2,
};

// Attribute 0 given to DrawString keeps the attributes that the cells have; PutGlyph always uses this one.
inline constexpr UINT8 KEEP_CELL_ATTRIBUTE = 0;
inline constexpr UINT8 GLYPH_ATTRIBUTE = 0x0F;

// Cells that a text takes on the screen.
UINTN DisplayCells(StringView text);

bool IsWideGlyph(CHAR16 c);

// How many leading characters fit in that many cells.
UINT16 GetFittingLength(StringView text, UINT64 cells);

// Writes from (column, row) on; past the end of a row the text goes on at the start of the next.
void DrawString(UINT64 column, UINT64 row, StringView text, UINT8 attribute);

// Places the text in columns left to right - 1. Centred text too wide for the field is cut to it; left
// text is never cut, and right-aligned text starts no further left than the field.
void DrawAlignedString(UINT64 left, UINT64 right, UINT64 row, UINT64 alignment, StringView text,
                       UINT8 attribute);

// The text broken into lines of at most `width` cells, at spaces where it can be, each line ending in LF.
// Tests false when out of memory, with *lineCount 0.
PoolString WrapString(StringView text, UINT16 width, UINT16* lineCount);

void DrawWrappedText(UINT64 column, UINT64 row, UINT16 width, UINT64 maxLines, StringView text,
                     UINT8 attribute);

void ClearScreenRows(UINT8 row, UINT8 count, UINT8 attribute);

// Never covers the last row or the last column of the screen. Attribute 0 paints black.
void FillRectangle(UINT64 column, UINT64 row, UINT64 width, UINT64 height, UINT8 attribute);

// A single-line outline in the colours the cells already have.
void DrawBorder(UINT64 column, UINT64 row, UINT64 width, UINT64 height);

void DrawBox(UINT64 column, UINT64 row, UINT64 width, UINT64 height, UINT8 attribute, bool frame,
             bool shadow);

// One character in white on black at a cell index (row x ScreenColumns + column).
void PutGlyph(CHAR16 c, UINT64 cellIndex);
