// What the forms engine needs from the folders after it: the variable cache and routing of browser/,
// and the setup screen of ui/.
// Those folders define these.
#pragma once

#include "boot/passwords.h"  // PasswordLevel and EncodePasswordCopy, which the engine uses too
#include "forms/setup_data.h"

// browser/: the variable cache.
EFI_STATUS ReadVariableCache(UINT32 index, UINTN offset, UINTN size, void* buffer, bool fromDefaults = false);
EFI_STATUS WriteVariableCache(UINT32 index, UINTN offset, UINTN size, const void* data);
EFI_STATUS CopyCacheEntry(bool write, VARIABLE_ARRAY& array, UINT32 index, UINTN offset, UINTN size,
                          void* buffer);
// The variable as stored now. EFI_NOT_FOUND, with the value empty, when nothing is stored; any other error
// means that a stored value could not be read.
EFI_STATUS ReadSetupVariable(UINT32 index, PoolBuffer& value);
// The same, empty when nothing is stored or it could not be read.
PoolBuffer ReadSetupVariable(UINT32 index);
EFI_STATUS CreateVariableCache(VARIABLE_ARRAY& array);
EFI_STATUS ReloadCachedVariable(UINT32 index);
// Grows the variable cache to the count; new entries are empty.
EFI_STATUS GrowVariableCache(UINTN count);

// browser/: configuration routing and the action requests of drivers.
EFI_STATUS ExtractVariableConfig(const VARIABLE_RECORD& variable, PoolBuffer& bytes, UINTN offset,
                                 UINTN width);
EFI_STATUS ProcessBrowserActionRequest(EFI_BROWSER_ACTION_REQUEST request);
extern bool ConfigCallActive;   // a driver's configuration access runs
extern bool BrowserDataActive;  // drivers may call BrowserCallback

// browser/: the arguments of the running SendForm, which decide the tabs of a parsed form set.
std::span<const EFI_HII_HANDLE> SendFormHandleList();
const EFI_GUID* SendFormFormSetGuid();  // null when none was given

// browser/: the driver-health pages count their drivers again.
void RefreshDriverHealthCount();

// ui/: the setup screen.
// The page that the setup screen shows; false when no screen exists.
bool GetScreenCurrentPage(UINT32& pageNumber);
// The pages of the screen follow a change of the handle's form set; the variable count is the one before.
void RefreshScreenPages(EFI_HII_HANDLE handle, UINT32 previousVariableCount);
// Redraws the setup screen when it shows the page.
void RequestPageRedraw(UINT32 pageNumber);
// Shows a message box modally over the current page: title from the program's package, message from the
// handle's. False when no box could be shown.
bool RunConditionMessageBox(EFI_HII_HANDLE handle, EFI_STRING_ID title, EFI_STRING_ID message);
// A buttonless box that closes after the seconds; EFI_NOT_READY without a console.
EFI_STATUS ShowTimedMessageBox(const CHAR16* title, const CHAR16* message, UINTN seconds);
// The item count of the ordered list being edited.
UINT16 GetOrderedListItemCount();
