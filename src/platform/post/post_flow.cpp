#include "platform/post/post_flow.h"

#include "boot/boot_manager.h"
#include "boot/boot_menus.h"
#include "boot/drive_security.h"
#include "boot/hooks.h"
#include "boot/legacy.h"
#include "boot/passwords.h"
#include "boot/post_services.h"
#include "boot/upcalls.h"
#include "platform/post/hot_keys.h"
#include "platform/post/message_mode.h"
#include "platform/post/outside_calls.h"
#include "platform/post/password_prompts.h"
#include "platform/post/startup_menu.h"
#include "screen/console.h"
#include "screen/graphics.h"
#include "screen/text_screen.h"
#include "support/device_path.h"
#include "support/event.h"
#include "support/print.h"
#include "support/protocol.h"
#include "support/stored_setup.h"
#include "uefi/oem/hot_key_request.h"
#include "uefi/oem/memory_info.h"
#include "uefi/oem/post_flow.h"
#include "uefi/oem/post_skip_flag.h"
#include "uefi/services.h"

constinit UINT8 BootMenuChoiceMade = 0;
constinit UINT8 SystemInfoRequested = 0;
constinit UINT32 PostModeFlags = 0;
constinit UINT8 DiagnosticsRunning = 0;
constinit BOOLEAN RecoveryFound = false;

namespace {

constexpr EFI_GUID PLATFORM_BOOT_GUID = "B540A530-6978-4DA7-91CB-7207D764D262"_guid;
constexpr VARIABLE_ID BBS_POPUP_CALLED_VARIABLE{u"BbsPopupCalled", PLATFORM_BOOT_GUID};
constexpr VARIABLE_ID LAST_BOOT_VARIABLE{u"LastBoot", PLATFORM_BOOT_GUID};
constexpr VARIABLE_ID OS_INDICATIONS_VARIABLE{u"OsIndications", EFI_GLOBAL_VARIABLE};
constexpr VARIABLE_ID OS_INDICATIONS_SUPPORTED_VARIABLE{u"OsIndicationsSupported", EFI_GLOBAL_VARIABLE};
constexpr VARIABLE_ID SMBIOS_DATA_VARIABLE{u"SMBIOS_DATA", "9A8F78FB-6E0F-4427-8122-DAB9202BBA0A"_guid};

constexpr UINT32 BBS_POPUP_CALLED = 0x55AA55AA;
constexpr UINT64 OS_INDICATION_BOOT_TO_FW_UI = 0x1;
constexpr UINT32 PROGRESS_POST_MODE_READ = 0xC018;

// The POST boot-device menu's filters.
constexpr UINT16 EVERY_BOOT_SOURCE = 0;
constexpr UINT16 NETWORK_DEVICES = 6;

// The BBS device type of a hard disk, and the first BBS index that is not an onboard device.
constexpr UINT8 BBS_TYPE_HARD_DISK = 2;
constexpr UINT8 FIRST_ADD_IN_BBS_INDEX = 0x10;

constexpr UINT8 SMBIOS_TYPE_ONBOARD_DEVICES_EXTENDED = 41;
constexpr UINT8 SMBIOS_TYPE_END = 127;
constexpr UINTN SEGMENT_GROUP_OFFSET = 7;

struct SYSTEM_INFORMATION_POPUP {
  static constexpr EFI_GUID Guid = "ABADAEAF-BCAC-4238-8778-57EFDC93F24E"_guid;
  EFI_STATUS (*Show)();
};

constinit POST_FLOW_PROTOCOL PostFlow{
    .GetPostHotKeyState = GetPostHotKeyState,
    .StopPostKeyTimer = StopPostKeyTimer,
    .ReleaseDriveSecurity =
        [] {
          ReleaseDriveSecurity();
          return EFI_SUCCESS;
        },
};

constinit PROTOCOL_WATCH HotKeyServiceWatch;

using POST_FLOW_ACTION = EFI_STATUS (*)();

constexpr POST_FLOW_ACTION POST_FLOW_ACTIONS[] = {
    ProcessSecureBootRequests,  RunSystemInfoAction,   HandleBootToFirmwareUi, RunStartupMenuAction,
    RunSmbiosDiagnosticsAction, RunPasswordOnlyAction, RunSetupAction,         RunBootMenuAction,
    RunNetworkBootAction,       RunRecoveryAction,
};

bool GoesOn(GUARD_DECISION decision) { return decision == GUARD_GO_ON_ADMIN || decision == GUARD_GO_ON_USER; }

void RequestFirmwareUiBootOnArrival(EFI_EVENT, void*) {
  if (!EFI_ERROR(RequestFirmwareUiBoot())) HotKeyServiceWatch.Arrival.Close();
}

// The bytes of one SMBIOS structure with its strings, up to and including the double NUL; nothing when
// they pass the end of the table.
std::optional<ByteView> SmbiosStructureAt(ByteView table, UINTN offset) {
  const auto* header = table.As<SMBIOS_STRUCTURE>(offset);
  if (!header || header->Length < sizeof(SMBIOS_STRUCTURE) || !table.Holds(offset, header->Length)) {
    return std::nullopt;
  }
  for (UINTN end = offset + header->Length; table.Holds(end, 2); ++end) {
    if (table.data()[end] == 0 && table.data()[end + 1] == 0) return table.Clip(offset, end + 2 - offset);
  }
  return std::nullopt;
}

// The structure table at the address, with the length that the firmware's entry point gives it; empty
// when no entry point describes a table there, since then its end is unknown.
MutableBytes KnownSmbiosTable(EFI_PHYSICAL_ADDRESS address) {
  UINTN length = 0;
  if (const auto* entry =
          static_cast<const SMBIOS_TABLE_3_0_ENTRY_POINT*>(FindConfigurationTable(SMBIOS3_TABLE_GUID));
      entry && entry->TableAddress == address) {
    length = entry->TableMaximumSize;
  } else if (const auto* legacy =
                 static_cast<const SMBIOS_TABLE_ENTRY_POINT*>(FindConfigurationTable(SMBIOS_TABLE_GUID));
             legacy && legacy->TableAddress == address) {
    length = legacy->TableLength;
  }
  if (length == 0) return {};
  return {reinterpret_cast<UINT8*>(static_cast<UINTN>(address)), length};
}

// Clears the segment group of the first `count` onboard-device records of the table.
void ClearOnboardSegmentGroups(EFI_PHYSICAL_ADDRESS tableAddress, UINTN count) {
  const MutableBytes table = KnownSmbiosTable(tableAddress);
  for (UINTN offset = 0; count != 0;) {
    const auto structure = SmbiosStructureAt(table, offset);
    if (!structure) return;
    const auto* header = structure->As<SMBIOS_STRUCTURE>();
    if (header->Type == SMBIOS_TYPE_END) return;
    if (header->Type == SMBIOS_TYPE_ONBOARD_DEVICES_EXTENDED && header->Length >= SEGMENT_GROUP_OFFSET + 2) {
      StoreAt(table, offset + SEGMENT_GROUP_OFFSET, UINT16{0});
      --count;
    }
    offset += structure->size();
  }
}

}  // namespace

EFI_STATUS InstallPostFlowProtocol() { return InstallProtocol(PostFlow); }

EFI_STATUS GetPostHotKeyState(UINT8* setupRequest, UINT32* bootFlow) {
  if (!setupRequest || !bootFlow) return EFI_INVALID_PARAMETER;
  InvokeCheckPostKeysHook(nullptr, nullptr);
  *setupRequest = SetupRequested;
  *bootFlow = CurrentBootFlow;
  return SetupRequested == 0 && CurrentBootFlow == 0 ? EFI_NOT_READY : EFI_SUCCESS;
}

EFI_STATUS StopPostKeyTimer() {
  CloseEventAndClear(KeyPollTimer);
  return EFI_SUCCESS;
}

void RunPostFlowActions() {
  for (const POST_FLOW_ACTION action : POST_FLOW_ACTIONS) action();
  if (BootMenuChoiceMade != 0) InvokeBootNowSelectionHook();
}

EFI_STATUS BootChosenMenuOption() {
  const EFI_STATUS written = WriteVariable(BBS_POPUP_CALLED_VARIABLE, VARIABLE_BS, BytesOf(BBS_POPUP_CALLED));
  if (SetupRequested == 1) return written;
  return BootBootNowEntry(BootNowChoice);
}

UINT16 GetPostDelay() {
  if (InAlternatePromptMode()) return 0;
  const auto setup = ReadStoredSetup();
  return setup ? static_cast<UINT16>(setup->PostDelaySeconds * 10) : 0;
}

EFI_STATUS ReadPostModeFlags() {
  auto* mode = Locate<POST_MODE_PROTOCOL>();
  if (!mode) return EFI_NOT_FOUND;
  TRY(mode->Prepare(mode));
  LeaveLogoScreen();
  SendStatusCode(STATUS_CODE_PROGRESS, PROGRESS_POST_MODE_READ);
  return mode->GetFlags(mode, &PostModeFlags);
}

EFI_STATUS ShowSystemInformation() {
  auto* popup = Locate<SYSTEM_INFORMATION_POPUP>();
  if (!popup) return EFI_NOT_FOUND;
  return popup->Show();
}

EFI_STATUS RequestFirmwareUiBoot() {
  auto* service = Locate<HOT_KEY_REQUEST_PROTOCOL>();
  if (!service) return EFI_NOT_FOUND;
  LeaveLogoScreen();
  PostState = POST_STATE_BOOTING;
  return service->SetRequest(POST_ACTION_STARTUP_MENU, true);
}

EFI_STATUS ReportFirstBootDevice() {
  auto* service = Locate<HOT_KEY_REQUEST_PROTOCOL>();
  if (!service) return EFI_NOT_FOUND;
  return service->SetRequest(POST_ACTION_FIRST_BOOT_ONBOARD_LEGACY, IsFirstBootOptionOnboardLegacy());
}

void PollPostKeysForOneSecond() {
  for (int round = 0; round < 2000; ++round) {
    InvokeCheckPostKeysHook(nullptr, nullptr);
    ProgramBootServices->Stall(500);
  }
}

EFI_STATUS RunSystemInfoAction() {
  if (!RunGuardStep(GUARD_SYSTEM_INFORMATION)) return EFI_NOT_FOUND;
  if (SystemInfoRequested != 0) {
    // Outside the alternate prompt mode the startup menu shows it.
    if (!InAlternatePromptMode()) return EFI_SUCCESS;
    ShowSystemInformation();
    SystemInfoRequested = 0;
  }
  if (InAlternatePromptMode() && CurrentBootFlow == 0) PollPostKeysForOneSecond();
  return EFI_SUCCESS;
}

EFI_STATUS HandleBootToFirmwareUi() {
  const UINT64 supported = OS_INDICATION_BOOT_TO_FW_UI;
  TRY(WriteVariable(OS_INDICATIONS_SUPPORTED_VARIABLE, VARIABLE_BS_RT, BytesOf(supported)));

  UINT32 attributes = 0;
  PoolBuffer indications;
  TRY(ReadVariableInto(OS_INDICATIONS_VARIABLE, indications, &attributes));
  UINT64 bits = ByteView(indications).ToNumber();
  if ((bits & OS_INDICATION_BOOT_TO_FW_UI) == 0) return EFI_SUCCESS;

  DeleteVariable(LAST_BOOT_VARIABLE);
  if (auto* skip = Locate<POST_SKIP_FLAG_PROTOCOL>()) skip->SkipExtras = 0;
  if (EFI_ERROR(RequestFirmwareUiBoot())) {
    WatchProtocolInstalls(HotKeyServiceWatch, HOT_KEY_REQUEST_PROTOCOL::Guid, RequestFirmwareUiBootOnArrival);
  }

  // The value goes back at the size it was read, whatever that is.
  bits &= ~OS_INDICATION_BOOT_TO_FW_UI;
  BytesOf(bits).CopyTo({indications.data(), indications.size()});
  return WriteVariable(OS_INDICATIONS_VARIABLE, attributes, indications);
}

EFI_STATUS RunStartupMenuAction() {
  if (SystemInfoRequested != 0 && !InAlternatePromptMode()) {
    ShowSystemInformation();
    SystemInfoRequested = 0;
  }
  const auto decision = RunGuardStep(GUARD_STARTUP_MENU);
  if (!decision) return EFI_NOT_FOUND;
  if (!GoesOn(*decision)) return EFI_SUCCESS;
  LeaveLogoScreen();
  const UINT8 bottomLine = POST_MESSAGE_BOTTOM_LINE;
  SetPostMessageMode(nullptr, &bottomLine);
  PrintPostMessageBottom(nullptr, 1);
  SetPostMessageMode(nullptr, nullptr);
  RaisePromptStateSmi(PROMPT_DONE);
  RunStartupMenu(*decision);
  return EFI_SUCCESS;
}

EFI_STATUS RunSmbiosDiagnosticsAction() {
  const auto decision = RunGuardStep(GUARD_SMBIOS_DIAGNOSTICS);
  if (!decision) return EFI_NOT_FOUND;
  if (!GoesOn(*decision)) return EFI_SUCCESS;
  SavedScreen saved = SaveScreen();
  ClearGraphicsScreen();
  PrepareSmbiosAndRunDiagnostics();
  if (saved) RestoreScreen(std::move(saved));
  return EFI_SUCCESS;
}

EFI_STATUS RunPasswordOnlyAction() { return RunGuardStep(GUARD_PASSWORD_ONLY) ? EFI_SUCCESS : EFI_NOT_FOUND; }

EFI_STATUS RunSetupAction() {
  const auto decision = RunGuardStep(GUARD_SETUP);
  if (!decision) return EFI_NOT_FOUND;
  if (*decision == GUARD_SETUP_REFUSED) SetupRequested = 0;
  if (!GoesOn(*decision)) return EFI_SUCCESS;
  ClearGraphicsScreen();
  SetSystemAccess(*decision == GUARD_GO_ON_USER ? 1 : 0);
  RaisePromptStateSmi(PROMPT_WAITING);
  PostState = POST_STATE_ENTERING_SETUP;
  return RunSetup();
}

EFI_STATUS RunBootMenuAction() {
  const auto decision = RunGuardStep(GUARD_BOOT_MENU);
  if (!decision) return EFI_NOT_FOUND;
  if (!GoesOn(*decision)) return EFI_SUCCESS;
  ClearGraphicsScreen();
  RaisePromptStateSmi(PROMPT_DONE);
  const EFI_STATUS status = ShowBootDeviceMenu(EVERY_BOOT_SOURCE);
  if (!EFI_ERROR(status)) BootMenuChoiceMade = 1;
  return status;
}

EFI_STATUS RunNetworkBootAction() {
  const auto decision = RunGuardStep(GUARD_NETWORK_BOOT);
  if (!decision) return EFI_NOT_FOUND;
  if (!GoesOn(*decision) || IsNetworkBootAbsent() != 0) return EFI_SUCCESS;
  ClearGraphicsScreen();
  const EFI_STATUS status = ShowBootDeviceMenu(NETWORK_DEVICES);
  if (!EFI_ERROR(status)) BootMenuChoiceMade = 1;
  return status;
}

EFI_STATUS RunRecoveryAction() {
  const auto decision = RunGuardStep(GUARD_SYSTEM_RECOVERY);
  if (!decision) return EFI_NOT_FOUND;
  if (!GoesOn(*decision)) return EFI_SUCCESS;
  return InvokeHotKeyAction2Hook(nullptr);
}

void PrepareSmbiosAndRunDiagnostics() {
  DiagnosticsRunning = 1;
  if (const auto address = ReadVariableAs<UINT32>(SMBIOS_DATA_VARIABLE)) {
    if (const auto* memory = Locate<MEMORY_INFO_PROTOCOL>(); memory && memory->OnboardDeviceFixups != 0) {
      ClearOnboardSegmentGroups(*address, memory->OnboardDeviceFixups);
    }
  }
  LaunchDiagnostics();
  DiagnosticsRunning = 0;
}

bool IsFirstBootOptionOnboardLegacy() {
  const PoolBuffer orderBytes = ReadVariable(BOOT_ORDER_VARIABLE);
  const auto order = ArrayFromBytes<UINT16>(orderBytes);
  for (const UINT16 number : order) {
    const PoolBuffer variable =
        ReadVariable({FixedString<9>(u"Boot%04X", number).c_str(), EFI_GLOBAL_VARIABLE});
    const auto option = ParseLoadOption(variable);
    if (!option || (option->Attributes & LOAD_OPTION_ACTIVE) == 0) continue;
    for (const EFI_DEVICE_PATH& node : Nodes(option->FilePath)) {
      if (node.Is(MESSAGING_DEVICE_PATH, MSG_USB_DP) || node.Is(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP) ||
          node.Is(MEDIA_DEVICE_PATH, MEDIA_CDROM_DP)) {
        return false;
      }
      if (const auto* bbs = node.As<BBS_BBS_DEVICE_PATH>())
        return IsFirstLegacyDeviceOnboard(bbs->DeviceType);
    }
    return false;
  }
  return false;
}

bool IsFirstLegacyDeviceOnboard(UINT16 deviceType) {
  const PoolBuffer image = ReadVariable(LEGACY_DEV_ORDER_VARIABLE);
  LegacyGroupWalker groups(image);
  // A group is known by the first byte of its device type.
  const auto typeOf = [](const LEGACY_DEV_ORDER_GROUP& group) {
    return static_cast<UINT8>(group.DeviceType);
  };
  auto group = groups.Next();
  if (!group || typeOf(*group) != BBS_TYPE_HARD_DISK) return false;
  if (deviceType != BBS_TYPE_HARD_DISK) {
    while (group && typeOf(*group) != deviceType) group = groups.Next();
  }
  return group && group->EntryCount() != 0 && (group->Entry(0) & 0xFF) < FIRST_ADD_IN_BBS_INDEX;
}
