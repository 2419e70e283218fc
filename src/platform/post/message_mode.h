// Where the POST messages of other drivers go: a scrolling region below the POST system summary, or the
// bottom line. Other drivers choose through a published mode byte; the driver itself switches to the
// bottom line around its own prompts.
#pragma once

#include "uefi/oem/post_messages.h"

// The scrolling region, rows inclusive.
extern constinit UINT64 PostRegionTop;
extern constinit UINT64 PostRegionBottom;
extern constinit UINT64 PostRegionRow;

inline constexpr UINT64 POST_REGION_BOTTOM = 20;
inline constexpr UINT64 POST_REGION_BOTTOM_WITH_NOTICE = 18;

EFI_STATUS InstallPostMessageArea();

// With an event: the trigger arrived, and the published mode applies. Without one: the mode given, or
// the core's own output again when it is null.
void SetPostMessageMode(EFI_EVENT event, const UINT8* mode);

EFI_STATUS FilterLeaveLogo();
EFI_STATUS PrintPostMessageScrolling(const CHAR16* text, UINT64 mode);
// Blanks the line for a null text.
EFI_STATUS PrintPostMessageBottom(const CHAR16* text, UINT64 rowsAboveBottom);
void PrintPostRegionLine(const CHAR16* text);
void ScrollPostMessageRegion();
