// The POST message area: the region of the text screen where the platform's status lines go, with a
// cursor of its own. Lines printed before the console is up wait in the working screen.
#pragma once

#include "support/text.h"

extern constinit UINT64 PostAreaLeft;
extern constinit UINT64 PostAreaTop;
extern constinit UINT64 PostAreaBottom;  // the last row, inclusive
extern constinit UINT64 PostAreaRight;   // the column limit, exclusive
extern constinit UINT64 PostCursorColumn;
extern constinit UINT64 PostCursorRow;
extern constinit UINT8 PostAreaActive;  // open: each print is flushed at once
extern constinit UINT8 PostTextAttribute;

// Prints at the cursor; with `newline` the next text starts at the left of the line below. The text comes
// from the POST services' callers: null prints nothing.
EFI_STATUS PrintPostMessage(const CHAR16* text, bool newline);

// Draws the lines of a text from (column, row), breaking at CR, LF and the width limit, and returns the
// line breaks it drew. The attribute is always PostTextAttribute.
UINT64 DrawPostText(UINT64 column, UINT64 row, StringView text, UINT8 attribute, bool newline);

// Moves the area's rows up by one and blanks its bottom row.
void ScrollPostArea();

// Lays the rows printed so far out again for a narrower console. The caller then sets ScreenColumns.
void NarrowScreenBuffer(UINT64 columns);

// Opens the area from the text row below the POST logo, moving the lines printed so far there.
void StartPostArea(UINT64 topRow);
