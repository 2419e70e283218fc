// The setup-data compiler: the driver's own IFR parser, run on the host over the form sets of the HII
// database, turns them into the blob that the driver finds beside itself, and into the default stores.
#pragma once

#include <vector>

#include "uefi/base.h"

// The synthetic form set whose page 0 lists the top-level pages.
inline constexpr EFI_GUID SETUP_ROOT_FORM_SET_GUID = "2C0F7B8E-5A41-4D36-9B6C-8E1D4F0A3B27"_guid;

struct COMPILED_SETUP {
  std::vector<UINT8> Blob;                // from the SETUP_DATA_HEADER on; the section puts its GUID in front
  std::vector<UINT8> StandardStore;       // the NVRAM-store image of "StdDefaults"
  std::vector<UINT8> ManufacturingStore;  // and of "MfgDefaults"
};

// Compiles every form set of the running machine's HII database. The engine is left unbuilt.
EFI_STATUS CompileSetupData(COMPILED_SETUP& output);
