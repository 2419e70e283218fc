// The model behind the boot-order page: the Boot#### options of BootOrder in groups that move together,
// the editor's copy of LegacyDevOrder, the list items built from them, and writing the edits back.
#pragma once

#include "platform/setup/controls.h"
#include "support/device_path.h"

// One Boot#### of BootOrder.
struct BOOT_GROUP_NODE {
  UINT16 OptionNumber = 0;
  UINT16 Class = BOOT_CLASS_NONE;
  UINT32 Attributes = 0;
  UINT16 Position = 0;  // the BootOrder index that the save gives the option
};

// Options of one legacy device class move together; every other group holds one option.
struct BOOT_GROUP {
  PoolArray<BOOT_GROUP_NODE> Members;  // the head first
  BOOT_GROUP_NODE& Head() { return Members[0]; }
  const BOOT_GROUP_NODE& Head() const { return Members[0]; }
};

// Built by the first list of a setup run, dropped by the save after it.
extern constinit PoolArray<BOOT_GROUP> BootGroups;
extern constinit bool BootGroupsBuilt;
// The editor's LegacyDevOrder; it lives as long as the driver and keeps the edits accepted.
extern constinit PoolBuffer LegacyDevOrderCopy;
extern constinit bool HasUsbLegacyGroup;
extern constinit bool HasHddLegacyGroup;
extern constinit UINT8 NetworkLegacyGroupCount;
// Set when the platform's own load-defaults ran: the save then leaves "BvBiosFlag" alone.
extern constinit bool PlatformDefaultsLoaded;

UINT16 GetBootOptionClass(ByteView devicePath);
// The class of a Boot#### as stored: untagged options are of no known class.
UINT16 GetTaggedOptionClass(ByteView variable);
EFI_STATUS BuildBootGroups();
EFI_STATUS BuildBootOrderItems(BOOT_ORDER_LIST_CONTROL* control, const CONTROL_RECORD* record);

EFI_STATUS InsertBootListItem(BOOT_ORDER_LIST_CONTROL* control, const BOOT_ORDER_ITEM& item, UINT16 position);
EFI_STATUS FindBootItemInsertPoint(const BOOT_ORDER_LIST_CONTROL* control, UINT16 itemClass,
                                   UINT16* position);
EFI_STATUS InsertBootListItemByClass(BOOT_ORDER_LIST_CONTROL* control, const BOOT_ORDER_ITEM& item);

BOOLEAN IsLegacyDeviceEnabled(UINT32 bbsType, UINT16 bbsIndex);
UINT16 GetNetworkBbsIndex(UINT8 ordinal);

EFI_STRING_ID CopyStringToPackage(EFI_HII_HANDLE package, EFI_STRING_ID id);
EFI_STRING_ID AddStringToPackage(EFI_HII_HANDLE package, const CHAR16* text);
EFI_STRING_ID AddNetworkItemString(EFI_HII_HANDLE package, EFI_STRING_ID id, const CHAR16* deviceName);

// Groups of the legacy order copy, by position.
struct LEGACY_RECORD_REF {
  UINTN Offset;
  UINTN Size;  // the whole record
};
std::optional<LEGACY_RECORD_REF> FindLegacyRecord(UINT32 deviceType, UINTN nth = 0);

// The POST boot-device menu: filter 0 lists every boot source, 9 the UEFI ones, 6 the network devices,
// any other value one BBS device type. Sets BootNowChoice; EFI_ABORTED when it was left with Esc.
EFI_STATUS ShowBootDeviceMenu(UINT16 filter);
