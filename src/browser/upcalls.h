// What the browser needs from the folders after it: the screen objects of ui/ and the setup look of
// platform/, which define these functions.
//
// The setup main loop drives the setup application (SetupApplication) through them, and the browser's
// yes/no questions are the system's message boxes.
#pragma once

#include "uefi/base.h"

struct MESSAGE_BOX_DESCRIPTOR;

// The system's message boxes, by row of their static table; all are texts of the program's package.
enum SYSTEM_MESSAGE_BOX : UINT8 {
  SYSTEM_BOX_LOAD_PREVIOUS_VALUES = 0,      // "Load Previous Values"
  SYSTEM_BOX_LOAD_FAIL_SAFE_DEFAULTS = 1,   // "Load Fail-Safe Defaults"
  SYSTEM_BOX_APPLY_DEFAULTS_AND_EXIT = 2,   // "Apply Defaults and Exit"
  SYSTEM_BOX_SAVE_SETUP_VALUES = 3,         // "Save Setup Values"
  SYSTEM_BOX_SAVE_CHANGES_AND_EXIT = 4,     // "Save Changes and Exit", strings 41 and 43
  SYSTEM_BOX_IGNORE_CHANGES_AND_EXIT = 5,   // "Ignore Changes and Exit", strings 49 and 50
  SYSTEM_BOX_SAVE_CHANGES_AND_RESET = 6,    // "Save Changes and Exit", strings 44 and 46
  SYSTEM_BOX_IGNORE_CHANGES_AND_RESET = 7,  // "Ignore Changes and Exit", strings 51 and 52
  SYSTEM_BOX_SAVE_USER_DEFAULTS = 9,        // "Save Values as User Defaults"
  SYSTEM_BOX_RESTORE_USER_DEFAULTS = 10,    // "Restore User Defaults"
  SYSTEM_BOX_NOT_FOUND = 14,                // "Warning" / "Not Found"
};

// Button sets of a message box (the low four bits of its type).
enum MESSAGE_BOX_BUTTONS : UINT8 { BOX_BUTTONS_OK = 1, BOX_BUTTONS_OK_CANCEL = 2, BOX_BUTTONS_YES_NO = 3 };

// The answer of a box: 0 for the first button (OK, Yes), 1 for the second and for Esc, 255 when no box
// could be shown.
inline constexpr UINT8 BOX_ANSWER_YES = 0;

MESSAGE_BOX_DESCRIPTOR* GetSystemMessageBox(SYSTEM_MESSAGE_BOX row);
UINT8 RunMessageBox(MESSAGE_BOX_DESCRIPTOR* box, UINT8 type);

// The setup application.

// Whether SetupApplication exists.
bool IsSetupApplicationRunning();
// Creates SetupApplication over the setup data and makes its input reader the active one.
EFI_STATUS CreateSetupApplication();
UINT32 GetSetupPageCount();
// The page object of a page, or null when the page has none.
bool HasSetupPageObject(UINT32 pageNumber);
UINT32 GetSetupCurrentPage();
void SetSetupCurrentPage(UINT32 pageNumber);
void SetSetupExitFlag(bool exit);
bool GetSetupExitFlag();
// The redraw flag: the loop redraws the whole page on its next pass.
void RequestSetupRedraw();
bool TakeSetupRedrawRequest();
// The full-clear flag: the shown screen is zeroed and the console cleared before the redraw.
void RequestSetupFullClear();
bool TakeSetupFullClearRequest();
// The running setup application redraws everything, because the language changed.
void RedrawSetupForNewLanguage();
// The focused control of the current page's main frame stops editing (a date or time follows the clock
// again).
void EndSetupFieldEditing();
// Goes to the parent of the current page.
void ExitPage();
// The page object of a page is destroyed and made again, after its record changed.
void RebuildSetupPageObject(UINT32 pageNumber);

// One pass of the loop: drawing, and one input offered to the page and then to the application.
// Clears the title, subtitle and main rows of a top-level page before the whole page is drawn.
void ClearSetupPageArea(UINT32 pageNumber);
// Snapshots the values of a sub-page's main frame, so that Esc there can put them back.
void SnapshotSetupPageValues(UINT32 pageNumber);
void DrawSetupPage(UINT32 pageNumber);
// After the flush: the text cursor on the field being edited, if any.
void PlaceSetupCursor();
// Discards an input still pending in the reader.
void ClearSetupInput();
enum SETUP_INPUT : UINT8 { SETUP_INPUT_NONE, SETUP_INPUT_TAKEN, SETUP_INPUT_LEFT };
// Reads one input (a key within 50 ms, else a timer tick) and offers it to the current page; with
// onlyEsc, a key the page leaves is dropped unless it is Esc. Then the application's hot keys.
SETUP_INPUT HandleSetupInput(bool onlyEsc);

// platform/: the setup look's layout buffer, freed while another program has the console, and the frame
// layout of the 100-column screen.
void ReleaseSetupLayout();
void SelectSetupLayout();

// The main frame of a page, in which its special items are rebuilt.
struct UI_CONTROL;
struct CONTROL_RECORD;
struct MAIN_FRAME_STATE {
  UINT32 Count;
  UINT32 Selection;
  UINT32 FirstVisible;
};
// Destroys every control of the page's main frame; what the frame held before.
MAIN_FRAME_STATE EmptySetupMainFrame(UINT32 pageNumber);
UINT32 SetupMainFrameControlCount(UINT32 pageNumber);
// Selection and scroll position back, and the selected control focused.
void RestoreSetupMainFrameState(UINT32 pageNumber, const MAIN_FRAME_STATE& state);
// Adds a control made from the record (whose opcodes stay until the frame is emptied again); null when none
// was added. With `focus`, a control that takes the focus becomes the selection and `focus` is cleared.
UI_CONTROL* AddSetupMainFrameControl(UINT32 pageNumber, const CONTROL_RECORD& record, bool& focus);
// The control's own copy of its record.
CONTROL_RECORD* ControlRecordOf(UI_CONTROL* control);
void SetControlUnfocusedColor(UI_CONTROL* control, UINT8 attribute);
// The colours that a control takes when it is made; 13 bytes.
UINT8* GetSharedControlColors();
