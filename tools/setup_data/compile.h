// The setup-data compiler: the driver's own IFR parser, run on the host over the form sets of the HII
// database, turns them into the blob that the driver finds beside itself, and into the default stores.
#pragma once

#include <span>
#include <vector>

#include "board/forms/setup_forms.h"
#include "forms/setup_data.h"

// The synthetic form set whose page 0 lists the top-level pages.
inline constexpr EFI_GUID SETUP_ROOT_FORM_SET_GUID = "2C0F7B8E-5A41-4D36-9B6C-8E1D4F0A3B27"_guid;

struct COMPILED_SETUP {
  std::vector<UINT8> Blob;                // from the SETUP_DATA_HEADER on; the section puts its GUID in front
  std::vector<UINT8> StandardStore;       // the NVRAM-store image of "StdDefaults"
  std::vector<UINT8> ManufacturingStore;  // and of "MfgDefaults"
};

// Compiles every form set of the running machine's HII database, with the variables that mark special
// items (the board's, unless others are given). The engine is left unbuilt. EFI_NOT_FOUND when a special
// item names a variable that no form declares.
EFI_STATUS CompileSetupData(COMPILED_SETUP& output,
                            std::span<const SPECIAL_GUID_ENTRY> specialItems = SetupFormsSpecialItems());
