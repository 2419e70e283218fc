// The text screen, double-buffered: everything is drawn into the working screen, and a flush sends the
// console only the cells that differ from what it shows.
#pragma once

#include "support/pool.h"
#include "support/system.h"

inline constexpr UINTN MAX_SCREEN_COLUMNS = 100;
inline constexpr UINTN MAX_SCREEN_ROWS = 31;
inline constexpr UINTN SCREEN_CAPACITY = MAX_SCREEN_COLUMNS * MAX_SCREEN_ROWS;
inline constexpr UINTN FALLBACK_SCREEN_ROWS = 24;
inline constexpr UINTN FALLBACK_SCREEN_COLUMNS = 80;
inline constexpr UINT64 NO_DIRTY_ROW = 0xFFFF;

inline constexpr UINT32 LIVE_SCREEN_TAG = Signature32("SACT");
inline constexpr UINT32 SAVED_SCREEN_TAG = Signature32("SSAV");

// One image of the text screen. The cell of (column, row) is at row x ScreenColumns + column, so a
// narrower screen uses the front of the arrays. A wide glyph stands in its first cell and covers the next,
// whose character is never sent.
struct SCREEN_IMAGE {
  UINT32 Tag;
  UINT8 Attribute[SCREEN_CAPACITY];
  CHAR16 Char[SCREEN_CAPACITY];
};
static_assert(sizeof(SCREEN_IMAGE) == 4 + 3 * SCREEN_CAPACITY);

// A copy made by SaveScreen, for RestoreScreen.
using SavedScreen = PoolPtr<SCREEN_IMAGE>;

extern constinit SCREEN_IMAGE* WorkingScreen;  // receives all drawing
extern constinit SCREEN_IMAGE* ShownScreen;    // what the console shows; zeroed to have everything resent

// The screen size in use: 31 x 100 in setup, the console's text mode otherwise.
extern constinit UINT64 ScreenRows;
extern constinit UINT64 ScreenColumns;

// The rows that the next flush examines, NO_DIRTY_ROW in both when none. Drawing does not mark them:
// whoever draws rows widens the range (MarkRowsDirty) and flushes.
extern constinit UINT64 DirtyFirstRow;
extern constinit UINT64 DirtyLastRow;

void MarkRowsDirty(UINT64 first, UINT64 last);
void MarkAllRowsDirty();

// Forgets what the console shows, so that the next flush sends every row it examines.
void ClearShownScreen();

// The cells of the screen in use, never more than the images hold.
inline UINTN ScreenCellCount() {
  const UINT64 cells = ScreenRows * ScreenColumns;
  return cells < SCREEN_CAPACITY ? cells : SCREEN_CAPACITY;
}

EFI_STATUS AllocateScreenBuffers();

// Spaces in the attribute over the whole capacity of the working screen. Nothing is sent or marked.
void ClearScreenBuffer(UINT8 attribute);

// Clears the buffer and the console, and marks every row dirty without flushing.
void ClearTextScreen(UINT8 attribute);

// A copy of the working screen; null when out of memory.
SavedScreen SaveScreen();

// Puts a copy from SaveScreen back and resends every row. Anything else is left alone.
void RestoreScreen(SavedScreen saved);

void FlushScreen();
void FlushScreenByCharacter(UINT64 firstRow, UINT64 lastRow);

// Sets the console to its first text mode of at least the screen size, or to mode 0 and 24 x 80.
void SelectTextMode();
