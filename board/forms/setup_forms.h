// The board's own setup form set: the pages of the firmware's settings, on the "Setup" variable.
#pragma once

#include <span>

#include "forms/setup_data.h"
#include "support/variable.h"

// The forms package and its strings, as the board publishes them and the setup-data compiler reads them.
std::span<const UINT8> SetupFormsPackage();
std::span<const UINT8> SetupFormsStrings();

// The variables whose questions mark the special items of the pages: the exit entries, the languages,
// the boot-now entries and the other lists that setup builds from the machine's state.
std::span<const SPECIAL_GUID_ENTRY> SetupFormsSpecialItems();

// The NVRAM-store images of "StdDefaults" and "MfgDefaults", as the build compiled them from these forms.
struct DEFAULT_STORE_IMAGES {
  std::span<const UINT8> Standard;
  std::span<const UINT8> Manufacturing;
};
// Defined only where the build links the images in; the forms are published without them elsewhere.
DEFAULT_STORE_IMAGES CompiledDefaultStores();

// The exit entries of the Main page compare a question of this variable with their action. Setup keeps
// it in memory only.
inline constexpr VARIABLE_ID SETUP_EXIT_ITEMS_VARIABLE{u"SetupExitItems",
                                                       "C5A2E1F4-8B37-4D60-9E1A-5F2B7C3D9A84"_guid};

inline constexpr EFI_GUID SETUP_FORMS_PACKAGE_LIST_GUID = "1E5A1C53-8C73-4E0B-9E3E-6C0B5D2A7F14"_guid;

// Question ids of the Main page.
inline constexpr UINT16 QUESTION_POST_DELAY = 0x1000;
inline constexpr UINT16 QUESTION_WAKE_ON_LAN = 0x1001;
inline constexpr UINT16 QUESTION_NETWORK_BOOT = 0x1002;
inline constexpr UINT16 QUESTION_WAKE_ON_USB = 0x1003;
