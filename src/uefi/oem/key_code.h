// The console's key-code input: extended key records, read from the console-in handle.
//
// Its members stand in the order of the Simple Text Input Ex protocol. ReadKeyCode is writable: a key
// filter may put its own function there, call the saved one from it, and write the saved one back.
#pragma once

#include "uefi/base.h"

// The physical key, as the UEFI specification numbers the keys of a keyboard.
using EFI_KEY = UINT32;

// One key, as every screen object and key filter sees it.
struct KEY_CODE_DATA {
  UINT16 ScanCode;     // UEFI scan code, 0 when none
  CHAR16 UnicodeChar;  // 0 when none
  UINT32 ShiftState;   // UEFI shift state: bit 31 valid, bits 0-7 the Shift, Control, Alt and logo pairs
  UINT8 ToggleState;   // UEFI toggle state; KEY_CODE_PARTIAL marks an event without a key
  UINT8 Reserved[3];
  EFI_KEY PhysicalKey;
  UINT8 Extra[4];  // whatever the console driver keeps there; copied with the record
};
static_assert(sizeof(KEY_CODE_DATA) == 20);

// Set in ToggleState when the record reports a state change, such as a lone modifier, and no key.
inline constexpr UINT8 KEY_CODE_PARTIAL = 0x40;

// The physical keys (EFI_KEY) of the three lock keys.
inline constexpr EFI_KEY EFI_KEY_CAPS_LOCK = 31;
inline constexpr EFI_KEY EFI_KEY_NUM_LOCK = 85;
inline constexpr EFI_KEY EFI_KEY_SCROLL_LOCK = 103;

// A record that carries no key: every reader treats it as EFI_NOT_READY.
constexpr bool IsPartialKey(const KEY_CODE_DATA& key) {
  return (key.ToggleState & KEY_CODE_PARTIAL) != 0 && key.ScanCode == 0 && key.UnicodeChar == 0;
}

constexpr bool IsLockKey(const KEY_CODE_DATA& key) {
  return key.PhysicalKey == EFI_KEY_CAPS_LOCK || key.PhysicalKey == EFI_KEY_NUM_LOCK ||
         key.PhysicalKey == EFI_KEY_SCROLL_LOCK;
}

struct KEY_CODE_PROTOCOL;
using KEY_CODE_READ = EFI_STATUS (*)(KEY_CODE_PROTOCOL* self, KEY_CODE_DATA* key);

struct KEY_CODE_PROTOCOL {
  static constexpr EFI_GUID Guid = "0ADFB62D-FF74-484C-8944-F85C4BEA87A8"_guid;

  EFI_STATUS (*Reset)(KEY_CODE_PROTOCOL* self, BOOLEAN extendedVerification);
  // The oldest waiting key, which it removes; EFI_NOT_READY or another error when none waits. Never blocks.
  KEY_CODE_READ ReadKeyCode;
  // Signalled while a key waits.
  EFI_EVENT WaitForKeyCode;
  EFI_STATUS (*SetState)(KEY_CODE_PROTOCOL* self, const UINT8* toggleState);
  EFI_STATUS(*RegisterKeyNotify)
  (KEY_CODE_PROTOCOL* self, const KEY_CODE_DATA* key, EFI_STATUS (*notify)(KEY_CODE_DATA* key),
   void** handle);
  EFI_STATUS (*UnregisterKeyNotify)(KEY_CODE_PROTOCOL* self, void* handle);
};
