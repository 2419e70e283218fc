// Moving whole sets of values: the default sets of a setup run, "Load Previous Values", loading
// defaults, saving every cached variable to its store, and throwing the edits away.
#pragma once

#include "browser/variable_cache.h"

struct BOOT_OPTION;

// Told to other drivers after every save.
inline constexpr EFI_GUID SETUP_SAVED_SIGNAL = "D84BEFF0-159A-4B60-9AB9-AC5C474BD3B1"_guid;

inline constexpr VARIABLE_ID DEFAULT_BOOT_ORDER_VARIABLE{u"DefaultBootOrder",
                                                         "45CF35F6-0D6E-4D04-856A-0370A5B16F53"_guid};
inline constexpr VARIABLE_ID DEFAULT_DRIVER_ORDER_VARIABLE{u"DefaultDriverOrder",
                                                           "DE788BED-B6E2-4290-BDC8-2ABB65D62178"_guid};
inline constexpr VARIABLE_ID DEFAULT_LEGACY_DEV_ORDER_VARIABLE{u"DefaultLegacyDevOrder",
                                                               "3C4EAD08-45AE-4315-8D15-A60EAA8CAF69"_guid};

extern constinit bool ResetRequired;  // a cold reset follows the setup run
extern constinit bool ChangesSaved;   // changes were saved in this run

// The language as it was stored when the default sets were built at setup entry.
extern constinit PoolBuffer SetupEntryLanguage;

// The legacy option whose BBS devices setup lists. Kept by number, since the option table may be
// rebuilt; null when that option is gone.
BOOT_OPTION* SelectedBbsOption();
void SelectBbsOption(const BOOT_OPTION* option);

EFI_STATUS LoadDefaultSets();
// The default groups in the order of the stored LegacyDevOrder; empty when they cannot be matched.
PoolBuffer FilterDefaultLegacyDevOrder(ByteView defaults);
// The defaults of a page's questions into both default sets, and into the cache for new variables.
void StorePageDefaults(const PAGE_RECORD& page, UINT32 firstNewIndex);

void LoadPreviousValues(bool ask);
// LoadDefaults (declared with the boot manager's calls): the answer of the prompt when the user did not
// confirm, else 0.

// True when saved. The prompt is asked first when given.
bool SaveChanges(MESSAGE_BOX_DESCRIPTOR* prompt);
// Writes LegacyDevOrder from its cache entry, whose groups follow BootOrder afterwards.
EFI_STATUS SaveLegacyDevOrder(VARIABLE_BUFFER& entry);
bool SaveChangesWithReset();
bool IgnoreChangesAndExit();
