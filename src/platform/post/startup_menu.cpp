#include "platform/post/startup_menu.h"

#include "boot/upcalls.h"
#include "generated/foyer_strings.h"
#include "platform/post/hot_keys.h"
#include "platform/post/outside_calls.h"
#include "platform/post/post_flow.h"
#include "platform/post/small_hooks.h"
#include "screen/text_screen.h"
#include "support/hii_string.h"
#include "support/protocol.h"
#include "support/stored_setup.h"
#include "uefi/console.h"
#include "ui/input.h"

namespace {

constexpr UINT32 SHIFT_VALID = EFI_SHIFT_STATE_VALID;

// F2 with exactly one modifier key held.
constexpr UINT64 DiagnosticsAction(UINT32 shiftState) {
  switch (shiftState) {
    case SHIFT_VALID | EFI_LEFT_CONTROL_PRESSED:
    case SHIFT_VALID | EFI_RIGHT_CONTROL_PRESSED: return POST_ACTION_DIAGNOSTICS_CTRL;
    case SHIFT_VALID | EFI_LEFT_ALT_PRESSED:
    case SHIFT_VALID | EFI_RIGHT_ALT_PRESSED: return POST_ACTION_DIAGNOSTICS_ALT;
    case SHIFT_VALID | EFI_LEFT_SHIFT_PRESSED:
    case SHIFT_VALID | EFI_RIGHT_SHIFT_PRESSED: return POST_ACTION_DIAGNOSTICS_SHIFT;
    default: return POST_ACTION_DIAGNOSTICS;
  }
}

constexpr EFI_STRING_ID MenuText(bool recovery, bool network) {
  if (recovery) return network ? STR_STARTUP_MENU_FULL : STR_STARTUP_MENU_NO_NETWORK;
  return network ? STR_STARTUP_MENU_NO_RECOVERY : STR_STARTUP_MENU_BASIC;
}

constexpr UINT64 WITHDRAWN_REQUESTS[] = {POST_ACTION_DIAGNOSTICS, POST_ACTION_BOOT_MENU, POST_ACTION_SETUP,
                                         POST_ACTION_SYSTEM_RECOVERY, POST_ACTION_NETWORK_BOOT};

constinit HOT_KEY_REQUEST_PROTOCOL* RequestService = nullptr;

bool IsNetworkBootAvailable() {
  const auto setup = ReadStoredSetup();
  if (setup && setup->NetworkBootOff == 1) return false;
  return IsNetworkBootAbsent() == 0;
}

// The action the menu ends with: POST_ACTION_CONTINUE for ENTER, none while the key means nothing.
std::optional<UINT64> ActionOfKey(const KEY_CODE_DATA& key, bool recovery, bool network) {
  switch (key.ScanCode) {
    case SCAN_F1: ShowSystemInformation(); return std::nullopt;
    case SCAN_F2: return DiagnosticsAction(key.ShiftState);
    case SCAN_F9: return POST_ACTION_BOOT_MENU;
    case SCAN_F10: return POST_ACTION_SETUP;
    case SCAN_F11:
      if (!recovery) return std::nullopt;
      WriteCmos(CMOS_RECOVERY_KEY_MARKER, 1);
      return POST_ACTION_SYSTEM_RECOVERY;
    case SCAN_F12: return network ? std::optional<UINT64>(POST_ACTION_NETWORK_BOOT) : std::nullopt;
    default: break;
  }
  if (key.UnicodeChar == CHAR_CARRIAGE_RETURN) return POST_ACTION_CONTINUE;
  return std::nullopt;
}

}  // namespace

void RunStartupMenu(GUARD_DECISION) {
  const bool recovery = IsSystemRecoveryAvailable();
  const bool network = IsNetworkBootAvailable();

  if (!RequestService) RequestService = Locate<HOT_KEY_REQUEST_PROTOCOL>();
  KEY_CODE_PROTOCOL* keys = LocateKeyCodeInput();
  if (!RequestService || !keys) return;

  // A hot key pressed before the menu no longer counts: the menu's choice does.
  for (const UINT64 action : WITHDRAWN_REQUESTS) RequestService->SetRequest(action, false);

  const PoolString text = GetOwnPackageString(MenuText(recovery, network));
  SavedScreen saved = SaveScreen();
  if (ConOut()) {
    ConOut()->EnableCursor(ConOut(), false);  // the menu takes keys, not text
    OpenInfoBox(nullptr, text.c_str(), 0, nullptr);
  }

  std::optional<UINT64> action;
  while (!action) {
    KEY_CODE_DATA key{};
    if (EFI_ERROR(keys->ReadKeyCode(keys, &key)) || IsPartialKey(key)) {
      ProgramBootServices->Stall(10'000);
      continue;
    }
    action = ActionOfKey(key, recovery, network);
  }
  if (*action != POST_ACTION_CONTINUE) RequestService->SetRequest(*action, true);
  if (saved) RestoreScreen(std::move(saved));
}
