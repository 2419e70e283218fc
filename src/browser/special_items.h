// The items of the setup pages that no form fixes: boot and driver options, BBS devices, languages,
// boot-now entries, drives, other form sets' pages and Driver Health entries. A page's special items are
// rebuilt from the current state before it is drawn.
#pragma once

#include "browser/variable_cache.h"

// Rebuilds the special items of the page's main frame from the current state, before it is drawn.
void RebuildSpecialControls(UINT32 pageNumber);

// The cached BootOrder (DriverOrder) after the user chose `value` for the position at `offset`: one u16
// per Boot#### (Driver####) record. Empty when out of memory.
PoolBuffer ApplyBootOrderEdit(UINT16 value, UINTN offset);
PoolBuffer ApplyDriverOrderEdit(UINT16 value, UINTN offset);
