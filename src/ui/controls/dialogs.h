// Two dialog-style controls: a password line whose Enter changes the password in masked popups, and a
// string line whose Enter edits the text in a popup. No page of the firmware's own uses them.
#pragma once

#include "ui/object.h"

// Neither adds a field to UI_CONTROL.
struct PASSWORD_DIALOG_CONTROL : UI_CONTROL {};
struct STRING_DIALOG_CONTROL : UI_CONTROL {};

extern constinit CONTROL_METHODS PasswordDialogControlClass;
extern constinit CONTROL_METHODS StringDialogControlClass;

EFI_STATUS CreatePasswordDialogControl(UI_OBJECT** object);
EFI_STATUS CreateStringDialogControl(UI_OBJECT** object);
EFI_STATUS InitializeDialogControl(UI_OBJECT* object, const void* record);
EFI_STATUS DrawDialogControl(UI_OBJECT* object);
EFI_STATUS OpenPasswordDialog(UI_OBJECT* object, INPUT_READER* reader);
EFI_STATUS OpenStringDialog(UI_OBJECT* object, INPUT_READER* reader);

// Asks for a text in a popup titled with a string of the program's package; the typed text, which the
// caller wipes, or nothing on Esc.
PoolString RunPasswordDialog(UI_CONTROL* control, EFI_STRING_ID titleId);
PoolString RunStringDialog(UI_CONTROL* control);
bool ComparePassword(UI_CONTROL* control, StringView typed);
EFI_STATUS ChangePassword(UI_CONTROL* control);
void StoreStringDialogResult(void* container, UI_OBJECT* popup, void* data);

// Upper-cases 'a' to 'z' among the first count characters, in place.
void ConvertToUpperCase(CHAR16* buffer, UINT64 count);
