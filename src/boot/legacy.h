// Legacy (BBS) devices: the order of the devices of each legacy boot option in "LegacyDevOrder", their
// names, and the BBS boot priorities handed to the Legacy BIOS before a legacy boot.
#pragma once

#include "boot/load_options.h"
#include "uefi/legacy_bios.h"

inline constexpr EFI_GUID LEGACY_DEV_ORDER_GUID = "A56074DB-65FE-45F7-BD21-2D2BDD8E9652"_guid;
inline constexpr VARIABLE_ID LEGACY_DEV_ORDER_VARIABLE{u"LegacyDevOrder", LEGACY_DEV_ORDER_GUID};
inline constexpr VARIABLE_ID LEGACY_DEV_VARIABLE{u"LegacyDev", LEGACY_DEV_ORDER_GUID};
inline constexpr VARIABLE_ID LEGACY_GROUP_VARIABLE{u"LegacyGroup", LEGACY_DEV_ORDER_GUID};

// Told to other drivers when a rebuilt LegacyDevOrder differs from the stored one.
inline constexpr EFI_GUID BOOT_ORDER_CHANGED_SIGNAL = "1B6BC809-C986-4937-934F-1EA58622FE50"_guid;

// An entry whose high byte is all ones is a disabled device.
inline constexpr UINT16 LEGACY_ENTRY_DISABLED = 0xFF00;

// One group of LegacyDevOrder: the devices of one legacy boot option, as read from the variable.
struct LEGACY_DEV_ORDER_GROUP {
  UINTN Offset;  // of the group in the variable
  UINT32 DeviceType;
  std::span<const UINT8> EntryBytes;  // u16 entries, in place

  UINTN EntryCount() const { return EntryBytes.size() / 2; }
  UINT16 Entry(UINTN index) const {
    return static_cast<UINT16>(EntryBytes[2 * index] | EntryBytes[2 * index + 1] << 8);
  }
  UINTN End() const { return Offset + 6 + EntryBytes.size(); }
};

// The group at an offset: nothing when its length is 0, reaches the variable's size, or the entries
// pass the end.
std::optional<LEGACY_DEV_ORDER_GROUP> ReadLegacyGroup(ByteView image, UINTN offset);

// The groups of an image from its start; the walk ends at an invalid group, and Invalid() then tells.
class LegacyGroupWalker {
 public:
  explicit LegacyGroupWalker(ByteView image) : image_(image) {}
  std::optional<LEGACY_DEV_ORDER_GROUP> Next();
  bool Invalid() const { return invalid_; }

 private:
  ByteView image_;
  UINTN offset_ = 0;
  bool invalid_ = false;
};

EFI_LEGACY_BIOS_PROTOCOL* LocateLegacyBios();

void FixUpLegacyDevOrder();
bool MatchBbsOption(const BOOT_OPTION& option, EFI_HANDLE device);
void RebuildLegacyDevOrder(PoolBuffer& image);

void SetBbsPriorities(const BOOT_OPTION& option, const UINT16* orderEntry, UINTN remaining);
EFI_STATUS PrioritizeLegacyDevice(const BOOT_OPTION& option, UINTN deviceIndex);

// The setup side's editing of one group of the cached LegacyDevOrder. `offset` is the question's byte
// offset in the variable; the group is the option's.
//
// The value one step on from the entry at the offset: the next entry, or the previous one; the value
// stays at the group's last entry and before a disabled one.
UINT16 StepLegacyGroupValue(const BOOT_OPTION& option, ByteView image, UINTN offset, bool previous,
                            UINT16 value);

// Chooses newValue for the entry at the offset, in place: the marker drops the device and the others
// move up; a device chosen for a marker slot moves there from its place; any other value swaps.
void StoreLegacyGroupValue(const BOOT_OPTION& option, MutableBytes image, UINTN offset, UINT16 newValue);

// Null for an option whose group is not valid.
const CHAR16* GetLegacyDeviceName(const BOOT_OPTION& option);

UINT8 GetSataPortIndex(EFI_HANDLE handle);  // 0xFF for none
const CHAR16* GetSataPortLabel(EFI_HANDLE handle);
