// What the setup screen needs from the platform's setup look. The platform folder defines these.
#pragma once

#include "ui/application.h"
#include "ui/page.h"

// The seven setup hot keys, offered after every frame and page has refused a key.
extern const HOT_KEY_ENTRY SetupHotKeys[SETUP_HOT_KEY_COUNT];

// Fills one frame of a page by its frame type, when the page is initialised or its forms refreshed.
EFI_STATUS FillCustomFrame(PAGE_FRAME* frame, UINT64 frameType, const PAGE_RECORD* page);

// Adds one of the built-in label entries of page 0; *focusGiven := 1 when it took the selection.
EFI_STATUS AddBuiltInLabelEntry(PAGE_FRAME* frame, UINT64 frameType, const void* pseudoOpcode, UINT32* count,
                                UINT8* focusGiven);

// The layout pass that runs before each frame of a page is drawn.
void LayoutCustomPage(PAGE_FRAME* frame);

// The page keys; key holds the scan code in its low and the character in its high 16 bits.
EFI_STATUS HandleCustomPageKey(PAGE_FRAME* frame, UINT32 key);

// Recomputes the frame's last visible index (result points at it) going down from the first, or its
// first visible index (result points at that) going up from the last.
void FindFittingItem(PAGE_FRAME* frame, UINT32* result);

// The language changed while setup runs. Its next redraw clears the console, so a pop-up open now has
// its page drawn again behind it, in the new language.
void NoteSetupLanguageChanged();

// The scroll marks of a pop-up sub-page's main frame; clear after the frame stopped scrolling.
void DrawFrameScrollMarks(PAGE_FRAME* frame, BOOLEAN clear);

// " text " cut to the control's width and centred over the screen on the row, keeping the cells' colours.
void DrawCenteredPopupLine(UI_CONTROL* control, const CHAR16* text, UINT16 row);

// The platform's editors of the password, string and ordered-list questions.
extern constinit CONTROL_METHODS PasswordEntryControlClass;
extern constinit CONTROL_METHODS StringEntryControlClass;
extern constinit CONTROL_METHODS BootOrderListControlClass;

// The step of a one-of bound to a group of the legacy device order. boot/ holds that order and driver/
// defines this, as the one place that may join the two.
void StepLegacyDeviceValue(UI_CONTROL* control, BOOLEAN previous, UINT16* value);
