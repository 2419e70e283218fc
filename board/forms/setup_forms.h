// The board's own setup form set: the pages of the firmware's settings, on the "Setup" variable.
#pragma once

#include <span>

#include "uefi/base.h"

// The forms package and its strings, as the board publishes them and the setup-data compiler reads them.
std::span<const UINT8> SetupFormsPackage();
std::span<const UINT8> SetupFormsStrings();

inline constexpr EFI_GUID SETUP_FORMS_PACKAGE_LIST_GUID = "1E5A1C53-8C73-4E0B-9E3E-6C0B5D2A7F14"_guid;

// Question ids of the Main page.
inline constexpr UINT16 QUESTION_POST_DELAY = 0x1000;
inline constexpr UINT16 QUESTION_WAKE_ON_LAN = 0x1001;
inline constexpr UINT16 QUESTION_NETWORK_BOOT = 0x1002;
inline constexpr UINT16 QUESTION_WAKE_ON_USB = 0x1003;
