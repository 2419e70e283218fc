// The short system summary at the top of the text POST screen, and the prompts at its bottom.
#pragma once

#include "uefi/oem/system_info.h"

struct POST_SERVICES_PROTOCOL;

// The figures shown, as read from "SystemInfo" at console start.
extern constinit SYSTEM_INFO_RECORD PostSystemInfo;

bool ShowPostSystemSummary();
void PrintPostSystemSummary();
void PrintPostCpuSummary(POST_SERVICES_PROTOCOL& services, UINT8& row);
void PrintPostMemorySummary(POST_SERVICES_PROTOCOL& services, UINT8& row);
void PrintPostBiosRevision(POST_SERVICES_PROTOCOL& services, UINT8& row);

// The SMBIOS memory type's name: "DDR3", "Other"...
const CHAR16* MemoryTypeName(UINT8 type);

// The management engine's manufacturing mode, read from its registers.
bool IsManufacturingModeOn();
