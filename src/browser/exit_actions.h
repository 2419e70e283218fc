// The Save & Exit items and the other special items that act when the user presses Enter on them.
#pragma once

#include <array>

#include "browser/variable_cache.h"

enum EXIT_ACTION : UINT8 {
  EXIT_ACTION_SAVE_AND_EXIT = 1,
  EXIT_ACTION_DISCARD_AND_EXIT = 2,
  EXIT_ACTION_SAVE_VALUES = 3,
  EXIT_ACTION_LOAD_PREVIOUS_VALUES = 4,
  EXIT_ACTION_LOAD_DEFAULTS = 5,
  EXIT_ACTION_SAVE_USER_DEFAULTS = 6,
  EXIT_ACTION_RESTORE_USER_DEFAULTS = 7,
  EXIT_ACTION_SAVE_AND_RESET = 9,
  EXIT_ACTION_DISCARD_AND_RESET = 10,
};

struct EXIT_ACTION_ENTRY {
  EXIT_ACTION Id;
  void (*Handler)();
};

void SaveAndExitAction();
void DiscardAndExitAction();
void SaveAndResetAction();
void DiscardAndResetAction();
void SaveValuesAction();
void LoadPreviousValuesAction();
void LoadDefaultsAction();
void SaveUserDefaultsAction();
void RestoreUserDefaultsAction();

inline constexpr std::array<EXIT_ACTION_ENTRY, 9> ExitActionTable{{
    {EXIT_ACTION_SAVE_AND_EXIT, SaveAndExitAction},
    {EXIT_ACTION_DISCARD_AND_EXIT, DiscardAndExitAction},
    {EXIT_ACTION_SAVE_AND_RESET, SaveAndResetAction},
    {EXIT_ACTION_DISCARD_AND_RESET, DiscardAndResetAction},
    {EXIT_ACTION_SAVE_VALUES, SaveValuesAction},
    {EXIT_ACTION_LOAD_PREVIOUS_VALUES, LoadPreviousValuesAction},
    {EXIT_ACTION_LOAD_DEFAULTS, LoadDefaultsAction},
    {EXIT_ACTION_SAVE_USER_DEFAULTS, SaveUserDefaultsAction},
    {EXIT_ACTION_RESTORE_USER_DEFAULTS, RestoreUserDefaultsAction},
}};

// Flags and kinds of a special item's SPECIAL_GUID_ENTRY.
enum SPECIAL_FLAGS : UINT32 {
  SPECIAL_FLAG_KIND = 0x01,            // the kind selects the action
  SPECIAL_FLAG_LAUNCH_FV_FILE = 0x02,  // launches the firmware-volume file named by the GUID
  SPECIAL_FLAG_LAUNCH_PATH = 0x04,     // launches the first of the text's '|'-separated files found
  SPECIAL_FLAG_PREPARE = 0x08,         // the driver is told before a template is expanded
};

enum SPECIAL_KIND : UINT32 {
  SPECIAL_KIND_BOOT_OPTION = 1,
  SPECIAL_KIND_EXIT_ACTION = 2,
  SPECIAL_KIND_CALLBACK = 3,
  SPECIAL_KIND_LANGUAGE = 5,
  SPECIAL_KIND_BBS_GROUP = 7,
  SPECIAL_KIND_DRIVE_SECURITY = 8,
  SPECIAL_KIND_PAGE_LINK = 14,
  SPECIAL_KIND_HIGHLIGHT = 15,
  SPECIAL_KIND_DRIVER_HEALTH = 16,
  SPECIAL_KIND_DRIVER_HEALTH_CONTROLLER = 17,
  SPECIAL_KIND_DRIVER_OPTION = 18,
};

// Runs the item that Enter was pressed on. True when it was handled and the page is to be redrawn.
bool RunSpecialControlAction(CONTROL_RECORD& control);

// ProcessBrowserActionRequest (declared for the forms engine) carries out the action request of a
// driver's callback.
