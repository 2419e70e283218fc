// The Boot#### and Driver#### load options, kept in memory and in step with BootOrder and DriverOrder,
// and the boot-now entries: every plain option one entry, every legacy option one entry per device.
#pragma once

#include <optional>

#include "support/text.h"
#include "support/variable.h"

inline constexpr UINT32 LOAD_OPTION_ACTIVE = 0x00000001;
inline constexpr UINT32 LOAD_OPTION_HIDDEN = 0x00000008;
inline constexpr UINT32 LOAD_OPTION_CATEGORY_MASK = 0x00001F00;
inline constexpr UINT32 LOAD_OPTION_CATEGORY_APP = 0x00000100;

inline constexpr VARIABLE_ID BOOT_ORDER_VARIABLE{u"BootOrder", EFI_GLOBAL_VARIABLE};
inline constexpr VARIABLE_ID DRIVER_ORDER_VARIABLE{u"DriverOrder", EFI_GLOBAL_VARIABLE};
inline constexpr VARIABLE_ID BOOT_NEXT_VARIABLE{u"BootNext", EFI_GLOBAL_VARIABLE};
inline constexpr VARIABLE_ID BOOT_CURRENT_VARIABLE{u"BootCurrent", EFI_GLOBAL_VARIABLE};
inline constexpr VARIABLE_ID BOOT_FLOW_VARIABLE{u"BootFlow", "EF152FB4-7B2F-427D-BDB4-7E0A05826E64"_guid};
inline constexpr VARIABLE_ID BOOT_MANAGER_VARIABLE{u"BootManager",
                                                   "B4909CF3-7B93-4751-9BD8-5BA8220B9BB2"_guid};
inline constexpr VARIABLE_ID DRIVER_MANAGER_VARIABLE{u"DriverManager",
                                                     "C0B4FB05-15E5-4588-9FE9-B3D39C067715"_guid};
inline constexpr VARIABLE_ID BOOT_NOW_COUNT_VARIABLE{u"BootNowCount",
                                                     "052E6EB0-F240-42C5-8309-45874545C6B4"_guid};

// One EFI_LOAD_OPTION, read in place. Every part lies inside the variable it came from.
struct LOAD_OPTION_VIEW {
  UINT32 Attributes;
  StringView Description;
  ByteView FilePath;
  ByteView OptionalData;
};

// Nothing when the description is unterminated or the path list passes the variable's end.
std::optional<LOAD_OPTION_VIEW> ParseLoadOption(ByteView variable);

// The number of "Boot####" and the like, whose prefix is prefixLength characters long; nothing unless
// the four characters after it are hex digits.
std::optional<UINT16> OptionNumberOf(StringView name, UINTN prefixLength);

// A device of a legacy option's LegacyDevOrder group.
struct BBS_DEVICE_NAME {
  UINT16 BbsIndex;
  CHAR16 Name[64];
};
static_assert(sizeof(BBS_DEVICE_NAME) == 130);

struct BOOT_OPTION {
  UINT16 OptionNumber = 0;
  UINT32 Attributes = 0;
  PoolString Description;
  PoolBuffer FilePath;
  PoolBuffer OptionalData;  // empty when there is none

  // Legacy options only: the option's group in LegacyDevOrder and the group's devices.
  UINTN GroupOffset = 0;
  UINT16 GroupDeviceCount = 0;
  PoolArray<BBS_DEVICE_NAME> GroupDevices;

  bool IsActive() const { return (Attributes & LOAD_OPTION_ACTIVE) != 0; }
  bool IsHidden() const { return (Attributes & LOAD_OPTION_HIDDEN) != 0; }
  // A legacy (BBS) option: its path starts with a BBS node.
  bool IsLegacy() const;
};

// In the order in which the variable store listed their names; rebuilt by EnumerateLoadOptions.
extern constinit PoolArray<BOOT_OPTION> BootOptions;
extern constinit PoolArray<BOOT_OPTION> DriverOptions;

// The highest option number that no record uses. The variable cache holds it in its copies of
// BootOrder and LegacyDevOrder in place of inactive options and disabled devices.
extern constinit UINT16 DisabledBootOption;
extern constinit UINT16 DisabledDriverOption;

// The option last booted from a boot-now entry, 0xFFFF for none: the boot manager starts after it.
extern constinit UINT16 BootNowResumeOption;

// Rebuilds both tables and the Key#### table, then brings the orders in step.
EFI_STATUS EnumerateLoadOptions();

BOOT_OPTION* FindBootOption(UINT16 number);
BOOT_OPTION* FindDriverOption(UINT16 number);

// The legacy device's name for a legacy option, else the Description.
const CHAR16* GetBootOptionDisplayName(const BOOT_OPTION& option);

void FixUpBootOrder();
void FixUpDriverOrder();

// Swaps each hidden option with the next option that is not.
void MoveHiddenOptionsLast(bool driver, std::span<UINT16> order);

UINT16 CountBootNowEntries();

// With useOrder the entries are numbered over the boot-now order, else over the table.
const CHAR16* GetBootNowEntryName(UINT16 index, bool useOrder);
bool IsBootNowEntryDisabled(UINT16 index, bool useOrder, bool byOrder);
bool IsBootOptionOff(const BOOT_OPTION& option, bool byOrder);
bool IsLegacyDeviceOff(const BOOT_OPTION& option, UINT16 deviceIndex, bool byOrder);

EFI_STATUS BootBootNowEntry(UINT16 index);
