#include "platform/post/hot_keys.h"

#include <bit>

#include "boot/boot_manager.h"
#include "boot/load_options.h"
#include "boot/post_services.h"
#include "generated/foyer_strings.h"
#include "platform/post/outside_calls.h"
#include "platform/post/post_flow.h"
#include "platform/post/small_hooks.h"
#include "screen/console.h"
#include "screen/draw.h"
#include "screen/post_area.h"
#include "screen/text_screen.h"
#include "support/device_path.h"
#include "support/event.h"
#include "support/hii_string.h"
#include "support/print.h"
#include "support/protocol.h"
#include "support/stored_setup.h"
#include "uefi/console.h"
#include "uefi/oem/password_guard.h"
#include "uefi/oem/post_messages.h"
#include "ui/input.h"

namespace {

constinit UINT64 NetworkBootContext = POST_ACTION_CONTINUE;

constexpr POST_HOT_KEY Row(UINT16 scanCode, UINT16 modifiers, POST_HOT_KEY_ACTION action,
                           UINT64* context = nullptr) {
  return {scanCode, modifiers, 0, action, 1, context, HandlePostHotKey};
}

constexpr UINT16 CHARACTER_KEY = 0;

constexpr UINTN KEY_BUFFER_SIZE = 10;
constexpr UINT32 NETWORK_DEVICE_TYPE = 6;  // BBS embedded network

constexpr UINT32 EITHER_CONTROL = EFI_LEFT_CONTROL_PRESSED | EFI_RIGHT_CONTROL_PRESSED;
constexpr UINT32 EITHER_SHIFT = EFI_LEFT_SHIFT_PRESSED | EFI_RIGHT_SHIFT_PRESSED;
constexpr UINT32 EITHER_ALT = EFI_LEFT_ALT_PRESSED | EFI_RIGHT_ALT_PRESSED;

// What HandlePostHotKey shows for each action it knows.
struct ACTION_NAME {
  UINT64 Action;
  EFI_STRING_ID Name;
};
constexpr ACTION_NAME ACTION_NAMES[] = {
    {POST_ACTION_STARTUP_MENU, STR_ACTION_STARTUP_MENU},
    {POST_ACTION_BOOT_MENU, STR_ACTION_BOOT_MENU},
    {POST_ACTION_SETUP, STR_ACTION_SETUP},
    {POST_ACTION_SYSTEM_RECOVERY, STR_ACTION_SYSTEM_RECOVERY},
    {POST_ACTION_NETWORK_BOOT, STR_ACTION_NETWORK_BOOT},
    {POST_ACTION_SYSTEM_INFORMATION, STR_ACTION_SYSTEM_INFORMATION},
    {POST_ACTION_DIAGNOSTICS, STR_ACTION_DIAGNOSTICS},
    {POST_ACTION_DIAGNOSTICS_CTRL, STR_ACTION_DIAGNOSTICS},
    {POST_ACTION_DIAGNOSTICS_ALT, STR_ACTION_DIAGNOSTICS},
    {POST_ACTION_DIAGNOSTICS_SHIFT, STR_ACTION_DIAGNOSTICS},
};

constexpr bool IsDiagnosticsAction(UINT64 action) {
  return action == POST_ACTION_DIAGNOSTICS || action == POST_ACTION_DIAGNOSTICS_CTRL ||
         action == POST_ACTION_DIAGNOSTICS_ALT || action == POST_ACTION_DIAGNOSTICS_SHIFT;
}

// Keys typed before there is a graphics output to leave the logo for. A key beyond the buffer's room is
// dropped.
struct KEY_BUFFER {
  std::array<KEY_CODE_DATA, KEY_BUFFER_SIZE> Keys{};
  UINT8 Count = 0;

  void Add(const KEY_CODE_DATA& key) {
    if (Count < Keys.size()) Keys[Count++] = key;
  }
  std::span<const KEY_CODE_DATA> Held() const { return {Keys.data(), Count}; }
};

constinit KEY_BUFFER PendingKeys;
constinit POST_SERVICES_PROTOCOL* Services = nullptr;
constinit KEY_CODE_PROTOCOL* PollInput = nullptr;
constinit HOT_KEY_REQUEST_PROTOCOL* RequestService = nullptr;
constinit bool LogoLeft = false;

constinit EFI_STRING_ID PendingActionName = 0;
constinit UINT8 NetworkCheckDone = 0;
constinit UINT8 NetworkOptionPresent = 0;
constinit UINT8 NoNetworkOptionSeen = 1;
constinit bool HotKeyTableTrimmed = false;

// The console key filter.
constinit KEY_CODE_PROTOCOL* FilteredInput = nullptr;
constinit KEY_CODE_READ SavedReadKeyCode = nullptr;
constinit KEY_CODE_DATA StoredKey{};
constinit UINT8 ReplayMode = 0;
constinit UINT8 PassThrough = 0;
constinit UINT8 StoredKeyPending = 0;
constinit bool FilterInstalled = false;

constinit PROTOCOL_WATCH KeyFilterWatch;
constinit PROTOCOL_WATCH KeyTimerWatch;
constinit Event ReadyToBootEvent;
using READ_KEY_STROKE_EX = EFI_STATUS (*)(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL*, EFI_KEY_DATA*);
constinit READ_KEY_STROKE_EX SavedReadKeyStrokeEx = nullptr;

// Once a hot key has set the boot flow, a value cleared elsewhere comes back at the next poll.
void KeepBootFlowMirror() {
  if (CurrentBootFlow != 0) {
    CurrentBootFlowMirror = CurrentBootFlow;
  } else {
    CurrentBootFlow = CurrentBootFlowMirror;
  }
}

bool IsLetterB(CHAR16 c) { return c == u'b' || c == u'B'; }

// Logo+B (B in the case that Caps Lock gives), or Ctrl+Alt+B.
bool IsRecoveryChord(const KEY_CODE_DATA& key) {
  const UINT32 shift = key.ShiftState;
  const bool logoOnly = shift == (EFI_SHIFT_STATE_VALID | EFI_RIGHT_LOGO_PRESSED) ||
                        shift == (EFI_SHIFT_STATE_VALID | EFI_LEFT_LOGO_PRESSED);
  const bool capsLock = (key.ToggleState & EFI_CAPS_LOCK_ACTIVE) != 0;
  if (logoOnly && key.UnicodeChar == (capsLock ? u'B' : u'b')) return true;
  const UINT32 modifiers = shift & ~EFI_SHIFT_STATE_VALID;
  const bool controlAndAlt = (shift & EFI_SHIFT_STATE_VALID) != 0 && (modifiers & EITHER_CONTROL) != 0 &&
                             (modifiers & EITHER_ALT) != 0 &&
                             (modifiers & ~(EITHER_CONTROL | EITHER_ALT)) == 0 &&
                             std::popcount(modifiers) == 2;
  return controlAndAlt && IsLetterB(key.UnicodeChar);
}

bool IsNetworkOption(ByteView path) {
  if (const auto* first = FirstNode(path); first && first->Is(BBS_DEVICE_PATH, BBS_BBS_DP)) {
    const auto* bbs = first->As<BBS_BBS_DEVICE_PATH>();
    if (bbs && bbs->DeviceType == NETWORK_DEVICE_TYPE) return true;
  }
  for (const EFI_DEVICE_PATH& node : Nodes(path)) {
    if (node.Is(MESSAGING_DEVICE_PATH, MSG_IPV4_DP) || node.Is(MESSAGING_DEVICE_PATH, MSG_IPV6_DP))
      return true;
  }
  return false;
}

POST_HOT_KEY* FirstRowWithAction(UINT64 action) {
  for (POST_HOT_KEY& row : PostHotKeys) {
    if (row.Action == action) return &row;
  }
  return nullptr;
}

void OnKeyFilterCommand(EFI_EVENT event, void*) { ControlKeyFilter(event, nullptr); }

}  // namespace

constinit std::array<POST_HOT_KEY, POST_HOT_KEY_COUNT> PostHotKeys{{
    Row(SCAN_ESC, 0, POST_ACTION_STARTUP_MENU),
    Row(SCAN_F2, 0, POST_ACTION_DIAGNOSTICS),
    Row(SCAN_F2, HOT_KEY_CTRL, POST_ACTION_DIAGNOSTICS_CTRL),
    Row(SCAN_F2, HOT_KEY_ALT, POST_ACTION_DIAGNOSTICS_ALT),
    Row(SCAN_F2, HOT_KEY_SHIFT, POST_ACTION_DIAGNOSTICS_SHIFT),
    Row(SCAN_F9, 0, POST_ACTION_BOOT_MENU),
    Row(SCAN_F10, 0, POST_ACTION_SETUP),
    Row(SCAN_F11, 0, POST_ACTION_SYSTEM_RECOVERY),
    Row(SCAN_F12, 0, POST_ACTION_NETWORK_BOOT, &NetworkBootContext),
    Row(CHARACTER_KEY, HOT_KEY_CTRL | HOT_KEY_LETTER_P, POST_ACTION_SMBIOS_DIAGNOSTICS),
    Row(SCAN_F1, 0, POST_ACTION_SYSTEM_INFORMATION),
}};

constinit UINT8 DiagnosticsRequested = 0;
constinit UINT32 CurrentBootFlowMirror = 0;

EFI_STATUS InstallPostKeyFilter() {
  KeepBootFlowMirror();
  const KEY_FILTER_COMMAND install{.Command = KEY_FILTER_INSTALL,
                                   .PassThrough = 1,
                                   .ReplayMode = CurrentBootFlow != 0,
                                   .Reserved = 1,
                                   .StoredKey = 0};
  ControlKeyFilter(nullptr, &install);
  return EFI_SUCCESS;
}

EFI_STATUS RemovePostKeyFilter() {
  ControlKeyFilter(nullptr, nullptr);
  KeepBootFlowMirror();
  return EFI_SUCCESS;
}

EFI_STATUS PollPostHotKeys() {
  const auto setup = ReadStoredSetup();
  const UINT8 postDelay = setup ? setup->PostDelaySeconds : 0;
  if (DiagnosticsRequested != 0) return EFI_SUCCESS;
  if (!Services) Services = Locate<POST_SERVICES_PROTOCOL>();
  if (!PollInput) PollInput = LocateKeyCodeInput();
  if (!ConIn() || !Services || !PollInput || DiagnosticsRunning != 0) return EFI_NOT_READY;

  for (;;) {
    KEY_CODE_DATA key{};
    EFI_STATUS status = PollInput->ReadKeyCode(PollInput, &key);
    if (!EFI_ERROR(status) && IsPartialKey(key)) status = EFI_NOT_READY;
    if (EFI_ERROR(status)) return status;
    PendingKeys.Add(key);

    // Until there is a graphics output, the keys wait: leaving the logo needs one.
    if (!Locate<EFI_GRAPHICS_OUTPUT_PROTOCOL>()) return EFI_NOT_READY;
    status = EFI_SUCCESS;
    if (!std::exchange(LogoLeft, true)) status = Services->LeaveLogoScreen();
    for (const KEY_CODE_DATA& held : PendingKeys.Held()) {
      for (const POST_HOT_KEY& row : PostHotKeys) {
        if (row.ScanCode != held.ScanCode) continue;
        if (row.ScanCode == SCAN_F12 && IsNetworkBootAbsent() == 1 && postDelay != 0) continue;
        MatchPostHotKey(held, row);
      }
    }
    PendingKeys.Count = 0;
    if (EFI_ERROR(status)) return status;
  }
}

bool MatchPostHotKey(const KEY_CODE_DATA& key, const POST_HOT_KEY& row) {
  const UINT32 shift = (key.ShiftState & EFI_SHIFT_STATE_VALID) != 0 ? key.ShiftState : 0;
  const bool letterP = key.UnicodeChar == u'p' || key.UnicodeChar == u'P';
  const auto agrees = [&](bool held, UINT16 modifier) { return held == ((row.Modifiers & modifier) != 0); };
  if (!agrees(letterP, HOT_KEY_LETTER_P) || !agrees((shift & EITHER_CONTROL) != 0, HOT_KEY_CTRL) ||
      !agrees((shift & EITHER_SHIFT) != 0, HOT_KEY_SHIFT) ||
      !agrees((shift & EITHER_ALT) != 0, HOT_KEY_ALT)) {
    return false;
  }
  if (!RequestService) RequestService = Locate<HOT_KEY_REQUEST_PROTOCOL>();
  if (RequestService) {
    RequestService->RegisterKey(row.Action, static_cast<UINT8>(row.Enabled), row.Context, row.Handler);
  }
  return true;
}

void HandlePostHotKey(UINT64 action) {
  if (DiagnosticsRequested != 0) return;
  const auto* entry = std::find_if(std::begin(ACTION_NAMES), std::end(ACTION_NAMES),
                                   [&](const ACTION_NAME& name) { return name.Action == action; });
  if (entry == std::end(ACTION_NAMES)) return;
  ShowPostActionName(STR_ACTION_BLANK);
  ShowPostActionName(entry->Name);
  if (action == POST_ACTION_SYSTEM_RECOVERY) WriteCmos(CMOS_RECOVERY_KEY_MARKER, 1);
  if (action == POST_ACTION_SYSTEM_INFORMATION) SystemInfoRequested = 1;
  if (IsDiagnosticsAction(action)) DiagnosticsRequested = 1;
}

void ShowPostActionName(EFI_STRING_ID id) {
  if (id == 0) return;
  if (id == STR_ACTION_NETWORK_BOOT) {
    if (NetworkCheckDone == 0) {
      PendingActionName = id;
      return;
    }
    if (NetworkOptionPresent == 0) return;
  }
  // Any boot flow ends the POST wait; 0xFFFF has no row of its own.
  if (CurrentBootFlow != BOOT_FLOW_PLATFORM_BOOT && CurrentBootFlow != BOOT_FLOW_SETUP_PAGE) {
    CurrentBootFlow = 0xFFFF;
  }
  if (id == INVALID_STRING_ID || !WorkingScreen || ScreenRows == 0) return;

  // The name goes into the bottom-right corner, one cell from the edge.
  const PoolString name = GetOwnPackageString(id);
  const UINT64 width = std::min<UINT64>(DisplayCells(name), ScreenColumns - 1);
  const UINT64 row = ScreenRows - 1;
  DrawString(ScreenColumns - width - 1, row, name.view().substr(0, GetFittingLength(name, width)),
             PostTextAttribute);
  MarkRowsDirty(row, row);
  FlushScreen();
}

UINT8 IsNetworkBootAbsent() {
  const PoolBuffer orderBytes = ReadVariable(BOOT_ORDER_VARIABLE);
  for (const UINT16 number : ArrayFromBytes<UINT16>(orderBytes)) {
    const PoolBuffer variable =
        ReadVariable({FixedString<9>(u"Boot%04X", number).c_str(), EFI_GLOBAL_VARIABLE});
    const auto option = ParseLoadOption(variable);
    if (!option || (option->Attributes & LOAD_OPTION_ACTIVE) == 0) continue;
    if (IsNetworkOption(option->FilePath)) {
      NoNetworkOptionSeen = 0;
      return 0;
    }
  }
  return NoNetworkOptionSeen;
}

bool ShowPendingNetworkBootName() {
  if (PostExtrasSkipped != 0) return false;
  if (IsNetworkBootAbsent() == 0) {
    NetworkOptionPresent = 1;
    if (PendingActionName != 0) {
      NetworkCheckDone = 1;
      ShowPostActionName(PendingActionName);
    }
  }
  NetworkCheckDone = 1;
  return false;
}

bool RegisterPostKeyTimerCancel() {
  WatchProtocolInstalls(KeyTimerWatch, KEY_TIMER_CONTROL_PROTOCOL::Guid, CancelPostKeyTimerNotify);
  return false;
}

EFI_STATUS RegisterPostPrinter() {
  auto* printer = Locate<POST_LINE_PRINTER_PROTOCOL>();
  if (!printer) return EFI_NOT_FOUND;
  return printer->SetPrinter(AddPostLine);
}

EFI_STATUS TrimPostHotKeyTable() {
  if (std::exchange(HotKeyTableTrimmed, true)) return EFI_SUCCESS;
  if (const auto setup = ReadStoredSetup(); setup && setup->NetworkBootOff == 1) {
    if (POST_HOT_KEY* row = FirstRowWithAction(POST_ACTION_NETWORK_BOOT)) row->Action = POST_ACTION_NONE;
  }
  if (!IsSystemRecoveryAvailable()) {
    if (POST_HOT_KEY* row = FirstRowWithAction(POST_ACTION_SYSTEM_RECOVERY)) row->Action = POST_ACTION_NONE;
  }
  return EFI_SUCCESS;
}

bool RegisterKeyFilterNotifies() {
  WatchProtocolInstalls(KeyFilterWatch, KEY_FILTER_COMMAND_PROTOCOL::Guid, OnKeyFilterCommand);
  ListenForReadyToBoot(ReadyToBootEvent, ArmF11Injection);
  return false;
}

void ControlKeyFilter(EFI_EVENT event, const KEY_FILTER_COMMAND* command) {
  if (event) {
    EFI_HANDLE handle = NextNotifiedHandle(KeyFilterWatch.Registration);
    void* interface = nullptr;
    if (!handle || EFI_ERROR(ProgramBootServices->HandleProtocol(handle, &KEY_FILTER_COMMAND_PROTOCOL::Guid,
                                                                 &interface))) {
      return;
    }
    command = static_cast<const KEY_FILTER_COMMAND*>(interface);
  }
  if (!FilteredInput) FilteredInput = LocateKeyCodeInput();
  if (!FilteredInput) return;

  if (!command) {
    if (std::exchange(FilterInstalled, false)) FilteredInput->ReadKeyCode = SavedReadKeyCode;
    return;
  }
  KeepBootFlowMirror();
  switch (command->Command) {
    case KEY_FILTER_INSTALL:
      if (CurrentBootFlow == 0) {
        if (command->StoredKey != 0) StoredKey = *reinterpret_cast<const KEY_CODE_DATA*>(command->StoredKey);
        StoredKeyPending = 0;
      }
      ReplayMode = command->ReplayMode;
      PassThrough = command->PassThrough;
      // The chain of read functions never leads back to the filter, however often it is installed.
      if (!FilterInstalled && FilteredInput->ReadKeyCode != FilterConsoleKey) {
        SavedReadKeyCode = FilteredInput->ReadKeyCode;
        FilteredInput->ReadKeyCode = FilterConsoleKey;
      }
      FilterInstalled = true;
      break;
    case KEY_FILTER_POLL:
      if (CurrentBootFlow == 0) PollPostHotKeys();
      break;
    default: break;
  }
}

EFI_STATUS FilterConsoleKey(KEY_CODE_PROTOCOL* self, KEY_CODE_DATA* key) {
  if (!key) return EFI_INVALID_PARAMETER;
  if (OptionRomDisplayFlag != 0) return EFI_NOT_READY;

  // Without pass-through nothing is read, and the stored key is handed out without a new status.
  EFI_STATUS status = EFI_NOT_READY;
  KEY_CODE_DATA scratch{};
  KEY_CODE_DATA* record = ReplayMode != 0 || StoredKeyPending != 0 ? &scratch : &StoredKey;
  if (PassThrough != 0 && SavedReadKeyCode) {
    status = SavedReadKeyCode(self, record);
    if (!EFI_ERROR(status) && GetBootMode() != BOOT_IN_RECOVERY_MODE && IsRecoveryChord(*record)) {
      RequestRecoveryReset();
    }
  }
  *key = StoredKey;
  if (status == EFI_SUCCESS && StoredKeyPending == 0 && ReplayMode != 0) StoredKeyPending = 1;
  return status;
}

void ArmF11Injection(EFI_EVENT, void*) {
  if (RecoveryFound == 0) return;
  auto* guard = Locate<PASSWORD_GUARD_PROTOCOL>();
  if (!guard) return;
  PASSWORD_GUARD_INFO info{};
  const GUARD_DECISION decision = guard->Check(GUARD_SYSTEM_RECOVERY, 0, &info);
  if (decision != GUARD_GO_ON_ADMIN && decision != GUARD_GO_ON_USER) return;
  EFI_HANDLE console = ProgramSystemTable->ConsoleInHandle;
  auto* input = console ? ProtocolOn<EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL>(console) : nullptr;
  // Armed twice, it would keep itself as the function to put back.
  if (!input || input->ReadKeyStrokeEx == InjectF11Key) return;
  SavedReadKeyStrokeEx = input->ReadKeyStrokeEx;
  input->ReadKeyStrokeEx = InjectF11Key;
}

EFI_STATUS InjectF11Key(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* self, EFI_KEY_DATA* key) {
  if (!key) return EFI_INVALID_PARAMETER;
  *key = EFI_KEY_DATA{{SCAN_F11, 0}, {}};
  if (self && SavedReadKeyStrokeEx) self->ReadKeyStrokeEx = SavedReadKeyStrokeEx;
  return EFI_SUCCESS;
}

void CancelPostKeyTimerNotify(EFI_EVENT, void*) {
  while (EFI_HANDLE handle = NextNotifiedHandle(KeyTimerWatch.Registration)) {
    const auto* control = ProtocolOn<KEY_TIMER_CONTROL_PROTOCOL>(handle);
    if (control && control->KeepRunning == 0 && KeyPollTimer) {
      ProgramBootServices->SetTimer(KeyPollTimer, TimerCancel, 0);
    }
  }
}
