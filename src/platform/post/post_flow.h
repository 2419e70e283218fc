// What happens between the end of the POST wait and the first boot attempt: the requests that the POST
// hot keys and the operating system made, each carried out once the password guard lets it.
#pragma once

#include "uefi/oem/password_guard.h"

extern constinit UINT8 BootMenuChoiceMade;   // a boot-device menu returned a choice
extern constinit UINT8 SystemInfoRequested;  // F1 at POST
extern constinit UINT32 PostModeFlags;       // POST_MODE_PROTOCOL's flags

inline bool InAlternatePromptMode();

EFI_STATUS InstallPostFlowProtocol();
EFI_STATUS GetPostHotKeyState(UINT8* setupRequest, UINT32* bootFlow);
EFI_STATUS StopPostKeyTimer();

void RunPostFlowActions();
EFI_STATUS BootChosenMenuOption();
EFI_STATUS ReadPostModeFlags();
EFI_STATUS ShowSystemInformation();
EFI_STATUS RequestFirmwareUiBoot();
EFI_STATUS ReportFirstBootDevice();

// The actions of the list, in the order they run.
EFI_STATUS RunSystemInfoAction();
EFI_STATUS HandleBootToFirmwareUi();
EFI_STATUS RunStartupMenuAction();
EFI_STATUS RunSmbiosDiagnosticsAction();
EFI_STATUS RunPasswordOnlyAction();
EFI_STATUS RunSetupAction();
EFI_STATUS RunBootMenuAction();
EFI_STATUS RunNetworkBootAction();
EFI_STATUS RunRecoveryAction();

void PrepareSmbiosAndRunDiagnostics();
bool IsFirstBootOptionOnboardLegacy();
bool IsFirstLegacyDeviceOnboard(UINT16 deviceType);

inline bool InAlternatePromptMode() { return (PostModeFlags & 0x8) != 0; }
