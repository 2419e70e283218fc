// The System Information popup, and the identity and hardware facts it shows and publishes.
#pragma once

#include "uefi/base.h"

EFI_STATUS InstallSystemInformationPopup();
void ShowSystemInformationPopup();
void RefreshSystemInformationAtReadyToBoot(EFI_EVENT event, void* context);
EFI_STATUS PublishSystemInfoVariable();

void CollectSystemInformation();
void FilterSystemInformationItems(UINT16* ids, UINT64 count);
void CollectBoardIds();
void CollectBiosVersionInfo();
void CollectSerialNumbers();
void CollectMemoryInfo();
void CollectProcessorInfo();
void ReadMemoryData();
