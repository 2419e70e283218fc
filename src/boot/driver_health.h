// Driver health before boot: a boot device whose driver reports that it needs repair is repaired, so
// that its image can be loaded once more.
#pragma once

#include "support/device_path.h"

// Whether a driver that Agent's protocols are opened by, directly or further down, manages Device.
bool IsManagedBelow(EFI_HANDLE agent, EFI_HANDLE device);

// The handle of a Driver Health protocol whose driver manages the device, or null.
EFI_HANDLE FindHealthDriverOf(EFI_HANDLE device);
inline bool IsDeviceManagedByHealthDriver(EFI_HANDLE device, EFI_HANDLE* healthDriver) {
  *healthDriver = FindHealthDriverOf(device);
  return *healthDriver != nullptr;
}

// EFI_SUCCESS when the device was repaired and now reports healthy.
EFI_STATUS RepairBootDeviceHealth(ByteView path);
