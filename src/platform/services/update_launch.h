// Runs the platform's firmware-update application when the platform asks for it, after checking its
// signature, and shows the notice that follows a recovery flash.
#pragma once

#include "uefi/system_table.h"

inline constexpr EFI_GUID UPDATE_TOOL_START_GROUP = "7641F36E-B4F7-4E56-A3B3-8DAC9EBDF67D"_guid;
// What the platform asks the update application to do: the value of the request register, or a sync-up.
using UPDATE_REQUEST_CODE = UINT32;
inline constexpr UPDATE_REQUEST_CODE UPDATE_REQUEST_SYNC_UP = 12;
inline constexpr UPDATE_REQUEST_CODE UPDATE_REQUEST_NOTHING = 0xAA;

UINT64 ProcessUpdateRequest();
BOOLEAN LaunchUpdateTool(UPDATE_REQUEST_CODE requestCode);
void SaveVideoStateForUpdate();
void PrepareUpdateToolStart();
EFI_STATUS FindVerifyAndStartUpdateTool(const CHAR16* options, UINT32 optionsSize);
BOOLEAN IsEspHandle(EFI_HANDLE handle);
void PassThroughResetSystem(EFI_RESET_TYPE type, EFI_STATUS status, UINTN dataSize, const void* data);
UINT8 ShowCrisisRecoveryNotice(UINT64);
