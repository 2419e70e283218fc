// The platform's key-code input, over the console's extended text input, as the board installs it.
#include <gtest/gtest.h>

#include "host/internal.h"
#include "host/stand_ins.h"
#include "uefi/console.h"
#include "uefi/oem/key_code.h"

namespace host {
namespace {

// Adapts one protocol to another: InstallKeyCodeInput finds the console's extended input and keeps
// it in a single static object, through which ReadKeyCode later forwards each read.
struct KeyCodeInput {
  KEY_CODE_PROTOCOL Protocol;  // first, so that the interface is the stand-in
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* Keys;
};

KeyCodeInput input;

EFI_STATUS ReadKeyCode(KEY_CODE_PROTOCOL* self, KEY_CODE_DATA* key) {
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* keys = reinterpret_cast<KeyCodeInput*>(self)->Keys;
  EFI_KEY_DATA data{};
  const EFI_STATUS status = keys->ReadKeyStrokeEx(keys, &data);
  // A failure, including that no key is waiting, is passed on and leaves the caller's key
  // untouched.
  if (EFI_ERROR(status)) return status;
  *key = {};
  key->ScanCode = data.Key.ScanCode;
  key->UnicodeChar = data.Key.UnicodeChar;
  key->ShiftState = data.KeyState.KeyShiftState;
  key->ToggleState = data.KeyState.KeyToggleState;
  return EFI_SUCCESS;
}

}  // namespace

// Needs a console input handle that already carries the extended input; without it the test fails
// and nothing is installed.
void InstallKeyCodeInput() {
  EFI_SYSTEM_TABLE* system = SystemTable();
  void* keys = nullptr;
  if (EFI_ERROR(system->BootServices->HandleProtocol(system->ConsoleInHandle,
                                                     &EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL::Guid, &keys))) {
    ADD_FAILURE() << "no extended text input on the console";
    return;
  }
  input.Keys = static_cast<EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL*>(keys);
  input.Protocol = {};
  input.Protocol.ReadKeyCode = ReadKeyCode;
  // Shares the console's own event, so waiting for a key code is waiting for a keystroke.
  input.Protocol.WaitForKeyCode = input.Keys->WaitForKeyEx;
  Install(KEY_CODE_PROTOCOL::Guid, &input.Protocol, system->ConsoleInHandle);
}

}  // namespace host
