// What the boot manager calls in the folders after it: the forms engine, the setup browser, the screen
// objects and the platform. Those folders define these functions.
#pragma once

#include <optional>

#include "support/pool.h"
#include "uefi/base.h"

struct MESSAGE_BOX_DESCRIPTOR;
struct POPUP_LIST_ITEM;
struct MESSAGE_BOX_HOT_KEY;
struct TEXT_INPUT_ITEM;
struct VARIABLE_BUFFER;

// Positions of the variables of the compiled setup data that the boot manager reads through the cache.
enum BOOT_VARIABLE_INDEX : UINTN {
  BOOT_VARIABLE_SETUP_PASSWORD = 5,
  BOOT_VARIABLE_BOOT_ORDER = 7,
  BOOT_VARIABLE_LEGACY_DEV_ORDER = 8,
  BOOT_VARIABLE_DRIVER_ORDER = 23,
};

// Forms engine

// Finds the compiled setup data in the driver's own firmware file: the first freeform section of its
// file that starts with the setup data's GUID.
EFI_STATUS LocateSetupData(EFI_HANDLE image);
// Derives the table pointers and the progress-bar record from the setup data.
void InitializeSetupDataTables();
// Stores the title and version-line string ids in the setup data's screen strings, where they differ.
void SetSetupScreenStrings(EFI_STRING_ID title, EFI_STRING_ID versionLine);
// The index of the first page whose page-id record has this class, subclass and form id.
std::optional<UINT32> FindSetupPage(UINT16 pageClass, UINT16 pageSubclass, UINT16 formId);
// The pages of the form set and form (of the package, or of any when null) become top-level pages, or
// get the flags of the main page: no tab and no link.
void MakeSetupPageTopLevel(const EFI_GUID& formSet, UINT16 formId, EFI_HII_HANDLE package);
void MakeSetupPageMain(const EFI_GUID& formSet, UINT16 formId, EFI_HII_HANDLE package);
// Closes the refresh events and frees their table.
void FreeRefreshEvents();
// Tells every callback question of every live page about a browser action.
void RunAllControlCallbacks(UINTN action);
void FreeSetupData();

// Setup browser

// No fallback set: nothing.
EFI_STATUS LoadVariableCache(VARIABLE_BUFFER* fallback = nullptr);
// The first entry of the standard default set.
VARIABLE_BUFFER* GetStandardDefaults();
bool IsVariableCacheLoaded();
void FreeVariableCache();
// The cached copy when there is one, else the stored variable. Tests false when neither exists.
PoolBuffer GetSetupVariable(UINTN index);
void ReloadCachedVariable(UINTN index);
// Uninstalls the first Form Browser2 in the system.
void RemoveFormBrowser2();
// The driver's own Form Browser2 interface.
void* GetFormBrowser2Instance();
// Runs setup until the user leaves it.
EFI_STATUS RunSetup();
// Builds the setup data; rewrites the setup password variable at its full size.
EFI_STATUS PrepareSetupData();
extern constinit UINT32 StartPageIndex;
EFI_STATUS LoadDefaults(VARIABLE_BUFFER* defaultSet, MESSAGE_BOX_DESCRIPTOR* prompt);
// The name of a BBS device type ("HDD", "CDROM"...), or null.
const CHAR16* GetLegacyDeviceTypeString(UINT16 deviceType);

// Screen objects

// Destroys the running setup application; with keepApplication only its exit flag is cleared.
void ReleaseSetupApplication(bool keepApplication);
EFI_STATUS RunTextMessageBox(const CHAR16* title, const CHAR16* message, UINT8 type, UINT8* selection);
// Shows a box without buttons at once; with seconds not 0 it goes away by itself after them.
EFI_STATUS OpenInfoBox(const CHAR16* title, const CHAR16* message, UINT64 seconds, EFI_EVENT* event);
EFI_STATUS RunMessageBoxEx(const CHAR16* title, const CHAR16* message, const CHAR16* legend, UINT32 flags,
                           UINT8 boxType, const UINT16* optionIds, UINT16 optionCount,
                           const MESSAGE_BOX_HOT_KEY* hotKeys, UINT16 hotKeyCount, UINT8* selection,
                           MESSAGE_BOX_HOT_KEY* pressed);
// *box is the box made by the create operation, given back to the others.
EFI_STATUS RunProgressBox(UINT8 operation, const CHAR16* title, const CHAR16* message, const CHAR16* legend,
                          UINT64 percent, void** box, MESSAGE_BOX_HOT_KEY* pressed);
// EFI_ABORTED when the user left with Esc; the caller's texts are then unchanged.
EFI_STATUS RunTextInputBox(EFI_HII_HANDLE handle, EFI_STRING_ID titleId, TEXT_INPUT_ITEM* items, UINT16 count,
                           BOOLEAN (*filter)(UINT16 field, CHAR16 character, CHAR16* text));
// Runs the popup list of a POST menu over items already in their shown order, from the highlighted
// item: an item's handler runs when it is chosen, an item without one ends the menu with EFI_SUCCESS;
// Esc (when no item is a hidden hot-key item) or the hot key of a hidden hot-key item ends it with
// EFI_ABORTED. *selection is the highlighted item's index at the end.
EFI_STATUS RunPostMenuList(EFI_HII_HANDLE package, UINT16 titleToken, UINT16 legendToken,
                           POPUP_LIST_ITEM* items, UINT16 count, UINT16* selection);
// A message box without buttons, drawn and left on the screen; null when none could be made.
void* ShowStaticMessageBox(EFI_HII_HANDLE package, EFI_STRING_ID title, EFI_STRING_ID message);
void CloseStaticMessageBox(void* box);

// Platform

// The POST delay, in tenths of a second.
UINT16 GetPostDelay();
void SetVersionString();
void ApplySetupLook();
void RunRequestedDiagnostics();
void RaisePromptStateSmi(UINT8 state);
