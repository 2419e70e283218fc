// The System Information popup, and the identity and hardware facts it shows and publishes.
#pragma once

#include "support/variable.h"
#include "uefi/oem/system_info.h"

inline constexpr VARIABLE_ID SYSTEM_INFO_VARIABLE{u"SystemInfo", SYSTEM_INFO_GUID};
inline constexpr VARIABLE_ID BORN_ON_DATE_VARIABLE{u"BornOnDate", EFI_GLOBAL_VARIABLE};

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
