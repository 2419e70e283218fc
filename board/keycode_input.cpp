// The key-code input: the driver's 20-byte key records, read from the firmware's extended text input on
// the console-input handle.
#include "board/board.h"
#include "support/protocol.h"
#include "uefi/console.h"
#include "uefi/oem/key_code.h"

namespace {

// One slot of the registration table. A null Notify marks it free, and the slot's own address is
// the handle that callers hold.
struct KEY_NOTIFY_REGISTRATION {
  KEY_CODE_DATA Key;
  EFI_STATUS (*Notify)(KEY_CODE_DATA* key);
  void* FirmwareHandle;
};

constexpr UINTN MAX_KEY_NOTIFIES = 16;
// A fixed array never moves its elements, so a handle stays a valid address for as long as its
// registration lasts.
constinit std::array<KEY_NOTIFY_REGISTRATION, MAX_KEY_NOTIFIES> Registrations{};
// Set by InstallKeyCodeInput before the protocol is published; the methods below use it without a
// null check.
constinit EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* FirmwareInput = nullptr;

KEY_CODE_DATA ToKeyCode(const EFI_KEY_DATA& key) {
  return KEY_CODE_DATA{
      .ScanCode = key.Key.ScanCode,
      .UnicodeChar = key.Key.UnicodeChar,
      .ShiftState = key.KeyState.KeyShiftState,
      .ToggleState = key.KeyState.KeyToggleState,
  };
}

EFI_KEY_DATA ToFirmwareKey(const KEY_CODE_DATA& key) {
  return EFI_KEY_DATA{{key.ScanCode, key.UnicodeChar}, {key.ShiftState, key.ToggleState}};
}

EFI_STATUS Reset(KEY_CODE_PROTOCOL*, BOOLEAN extendedVerification) {
  return FirmwareInput->Reset(FirmwareInput, extendedVerification);
}

// When the firmware's read fails, for example because no key is waiting, its status is returned
// and the caller's record is left untouched.
EFI_STATUS ReadKeyCode(KEY_CODE_PROTOCOL*, KEY_CODE_DATA* key) {
  if (!key) return EFI_INVALID_PARAMETER;
  EFI_KEY_DATA data{};
  TRY(FirmwareInput->ReadKeyStrokeEx(FirmwareInput, &data));
  *key = ToKeyCode(data);
  return EFI_SUCCESS;
}

EFI_STATUS SetState(KEY_CODE_PROTOCOL*, const UINT8* toggleState) {
  return FirmwareInput->SetState(FirmwareInput, toggleState);
}

// The firmware calls back with its own record: every registration for that key is told.
EFI_STATUS NotifyRegistrations(EFI_KEY_DATA* key) {
  KEY_CODE_DATA record = ToKeyCode(*key);
  for (const KEY_NOTIFY_REGISTRATION& registration : Registrations) {
    if (registration.Notify && registration.Key.ScanCode == record.ScanCode &&
        registration.Key.UnicodeChar == record.UnicodeChar) {
      // Each callback gets a fresh copy, so what one writes into its record does not reach the
      // next.
      KEY_CODE_DATA copy = record;
      registration.Notify(&copy);
    }
  }
  return EFI_SUCCESS;
}

// Takes the first free slot. With 16 slots in use, a seventeenth registration gets
// EFI_OUT_OF_RESOURCES.
EFI_STATUS RegisterKeyNotify(KEY_CODE_PROTOCOL*, const KEY_CODE_DATA* key,
                             EFI_STATUS (*notify)(KEY_CODE_DATA*), void** handle) {
  if (!key || !notify || !handle) return EFI_INVALID_PARAMETER;
  for (KEY_NOTIFY_REGISTRATION& registration : Registrations) {
    if (registration.Notify) continue;
    const EFI_KEY_DATA firmwareKey = ToFirmwareKey(*key);
    // The firmware writes its handle straight into the slot. Notify is still null if this fails,
    // so the slot stays free.
    TRY(FirmwareInput->RegisterKeyNotify(FirmwareInput, &firmwareKey, NotifyRegistrations,
                                         &registration.FirmwareHandle));
    registration = {*key, notify, registration.FirmwareHandle};
    *handle = &registration;
    return EFI_SUCCESS;
  }
  return EFI_OUT_OF_RESOURCES;
}

// The handle is only compared with slot addresses, never dereferenced; a foreign pointer or a free
// slot gives EFI_INVALID_PARAMETER.
EFI_STATUS UnregisterKeyNotify(KEY_CODE_PROTOCOL*, void* handle) {
  for (KEY_NOTIFY_REGISTRATION& registration : Registrations) {
    if (&registration != handle || !registration.Notify) continue;
    // This must precede the clearing, which erases the firmware's handle. The slot is freed
    // whatever status the firmware returns.
    FirmwareInput->UnregisterKeyNotify(FirmwareInput, registration.FirmwareHandle);
    registration = {};
    return EFI_SUCCESS;
  }
  return EFI_INVALID_PARAMETER;
}

constinit KEY_CODE_PROTOCOL KeyCodeInput{
    .Reset = Reset,
    .ReadKeyCode = ReadKeyCode,
    .WaitForKeyCode = nullptr,
    .SetState = SetState,
    .RegisterKeyNotify = RegisterKeyNotify,
    .UnregisterKeyNotify = UnregisterKeyNotify,
};

}  // namespace

EFI_STATUS InstallKeyCodeInput() {
  EFI_HANDLE console = ProgramSystemTable->ConsoleInHandle;
  if (!console) return EFI_NOT_READY;
  FirmwareInput = ProtocolOn<EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL>(console);
  if (!FirmwareInput) return EFI_UNSUPPORTED;
  // The firmware's own event serves as the wait event, and is known only at run time, so it is
  // filled in just before publishing.
  KeyCodeInput.WaitForKeyCode = FirmwareInput->WaitForKeyEx;
  return InstallProtocol(console, KeyCodeInput);
}
