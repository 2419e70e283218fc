// The items of the setup pages that no form fixes: boot and driver options, BBS devices, languages,
// boot-now entries, drives, other form sets' pages and Driver Health entries. A page's special items are
// rebuilt from the current state before it is drawn.
#pragma once

#include "browser/variable_cache.h"

// Rebuilds the special items of the page's main frame from the current state, before it is drawn.
void RebuildSpecialControls(UINT32 pageNumber);

// The page whose items link to the other form sets' pages, which are pop-ups over it; 0 until it is built.
extern constinit UINT16 PageLinkParent;

// The one-of options of a template's copy: the visible Boot#### (Driver####) records, the devices of the
// selected BBS group, or the installed languages; the option at the copy's position is the default.
void BuildBootOptionList(CONTROL_RECORD& copy, const CONTROL_RECORD& templateRecord, UINT16 position);
void BuildDriverOptionList(CONTROL_RECORD& copy, const CONTROL_RECORD& templateRecord, UINT16 position);
void BuildBbsDeviceList(CONTROL_RECORD& copy, const CONTROL_RECORD& templateRecord, UINT16 position);
void BuildLanguageOptions(CONTROL_RECORD& copy, const CONTROL_RECORD& templateRecord);

// The string id of the record's display name in the package, reused while the names are unchanged.
EFI_STRING_ID GetBootOptionNameString(EFI_HII_HANDLE package, UINTN n);
EFI_STRING_ID GetDriverOptionNameString(EFI_HII_HANDLE package, UINTN n);

// GetLegacyDeviceTypeString (declared with the boot manager's calls) names the BBS device types: "FDD",
// "HDD" and the others. The text stays until the next request for the same type.

// The cached BootOrder (DriverOrder) after the user chose `value` for the position at `offset`: one u16
// per Boot#### (Driver####) record. Empty when out of memory.
PoolBuffer ApplyBootOrderEdit(UINT16 value, UINTN offset);
PoolBuffer ApplyDriverOrderEdit(UINT16 value, UINTN offset);

// The cached LegacyDevOrder after the user chose `value` for the position at `offset` in the group of the
// selected BBS option; the offset becomes 0. Empty when the offset lies outside that group.
PoolBuffer StoreLegacyDeviceValue(UINT16 value, UINTN& offset);
