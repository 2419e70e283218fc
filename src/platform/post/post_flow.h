// What happens between the end of the POST wait and the first boot attempt: the requests that the POST
// hot keys and the operating system made, each carried out once the password guard lets it.
#pragma once

#include "uefi/oem/password_guard.h"
#include "uefi/oem/post_mode.h"

extern constinit UINT8 BootMenuChoiceMade;   // a boot-device menu returned a choice
extern constinit UINT8 SystemInfoRequested;  // F1 at POST
extern constinit UINT32 PostModeFlags;       // the POST mode service's flags

inline bool InAlternatePromptMode() { return (PostModeFlags & POST_MODE_ALTERNATE_PROMPT) != 0; }

EFI_STATUS InstallPostFlowProtocol();
EFI_STATUS GetPostHotKeyState(UINT8* setupRequest, UINT32* bootFlow);
EFI_STATUS StopPostKeyTimer();

void RunPostFlowActions();
EFI_STATUS BootChosenMenuOption();
EFI_STATUS ReadPostModeFlags();
EFI_STATUS ShowSystemInformation();
EFI_STATUS RequestFirmwareUiBoot();
EFI_STATUS ReportFirstBootDevice();

// The actions, in the order they run.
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

// Runs the POST-key hook for a second, so that a key pressed now counts.
void PollPostKeysForOneSecond();
