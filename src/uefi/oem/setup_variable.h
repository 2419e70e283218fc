// "Setup", the platform's settings, as the driver and the board both see them. Bytes that only the
// platform's own forms give a meaning are named by their position.
#pragma once

#include "uefi/base.h"

inline constexpr EFI_GUID SETUP_GUID = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9"_guid;

// The form set of the firmware's own setup pages.
inline constexpr EFI_GUID SETUP_FORM_SET_GUID = "7B59104A-C00D-4158-87FF-F04D6396A915"_guid;

// Questions of those pages that the platform's editors know by their id.
inline constexpr UINT16 SYSTEM_UUID_QUESTION = 1062;
inline constexpr UINT16 ADMIN_PASSWORD_QUESTION = 0xF011;
inline constexpr UINT16 POWER_ON_PASSWORD_QUESTION = 0xF012;

struct [[gnu::packed]] SETUP_VARIABLE {
  UINT8 Option0;
  UINT8 Option1;
  UINT8 Reserved2[13];
  UINT8 Option15;
  UINT8 Reserved16[22];
  UINT8 Option38;
  UINT8 Reserved39[25];
  UINT8 Option64;
  UINT8 SecureBootRequestsProcessed;
  UINT8 SecureBootKeysDeletable;
  UINT8 Reserved67;
  UINT8 Option68;
  UINT8 Reserved69;
  UINT8 Option70;
  UINT8 PostDelaySeconds;
  UINT8 Reserved72[3];
  UINT8 Option75;
  UINT8 Reserved76[2];
  UINT8 OnboardNetworkRom;  // 0 refuses the option ROM of the maker's own network cards
  UINT8 Options79To85[7];
  UINT8 Reserved86[20];
  UINT8 WakeOnUsb;
  UINT8 Reserved107[8];
  UINT8 WakeOnLan;
  UINT8 Reserved116[87];
  UINT8 Option203;
  UINT8 Option204;
  UINT8 Reserved205[10];
  UINT8 Option215;
  UINT8 Reserved216[43];
  UINT8 Option259;
  UINT8 Reserved260;
  UINT8 WirelessLan;
  UINT8 Option262;
  UINT8 Option263;
  UINT8 Reserved264[48];
  UINT8 Option312;
  UINT8 Reserved313[12];
  UINT8 Option325;
  UINT8 Reserved326[3];
  UINT8 UsbPortControl;  // 1: UsbPortEnabled is in force
  UINT8 Reserved330[4];
  UINT8 UsbPortEnabled[4];
  UINT8 Reserved338[29];
  UINT8 Option367;
  UINT8 Reserved368;
  UINT8 Option369;
  UINT8 Reserved370[36];
  UINT8 LegacySupport;
  UINT8 OptionRomDisplayPolicyOff;
  UINT8 Reserved408[4];
  UINT8 Option412;
  UINT8 Option413;
  UINT8 Option414;
  UINT8 Reserved415[2];
  UINT8 Option417;
  UINT8 Options418To420[3];
  UINT8 Option421;
  UINT8 Option422;
  UINT8 Reserved423[5];
  UINT8 Option428;
  UINT8 Reserved429;
  UINT8 NetworkBootOff;
  UINT8 Reserved431;
  UINT8 Option432;
  UINT8 Option433;
  UINT8 Reserved434[6];
};
static_assert(sizeof(SETUP_VARIABLE) == 440);
static_assert(offsetof(SETUP_VARIABLE, SecureBootRequestsProcessed) == 65);
static_assert(offsetof(SETUP_VARIABLE, PostDelaySeconds) == 71);
static_assert(offsetof(SETUP_VARIABLE, WakeOnUsb) == 106);
static_assert(offsetof(SETUP_VARIABLE, WakeOnLan) == 115);
static_assert(offsetof(SETUP_VARIABLE, WirelessLan) == 261);
static_assert(offsetof(SETUP_VARIABLE, UsbPortEnabled) == 334);
static_assert(offsetof(SETUP_VARIABLE, LegacySupport) == 406);
static_assert(offsetof(SETUP_VARIABLE, NetworkBootOff) == 430);
