// The narrow channels to the platform firmware and the hardware: software SMIs, the embedded controller,
// the CMOS upper bank, and the small hook handlers that use them.
#pragma once

#include "support/hardware.h"
#include "support/variable.h"
#include "uefi/system_table.h"

// The platform firmware's flags: update results, the legacy-boot bit, what a flash left behind.
inline constexpr VARIABLE_ID BIOS_FLAG_VARIABLE{u"BvBiosFlag", "98872116-CDA0-4EF0-8EA9-29341288F913"_guid};

// The platform's requests and results that live across boots.
inline constexpr CMOS_REGISTER CMOS_DIAGS_REQUEST{CMOS_UPPER_BANK, 0xC8};
inline constexpr CMOS_REGISTER CMOS_DIAGS_RESULT{CMOS_UPPER_BANK, 0xC9};
inline constexpr CMOS_REGISTER CMOS_UPDATE_REQUEST{CMOS_UPPER_BANK, 0xCA};
inline constexpr CMOS_REGISTER CMOS_UPDATE_REQUEST_VALID{CMOS_UPPER_BANK, 0xCB};
inline constexpr CMOS_REGISTER CMOS_UPDATE_STATUS{CMOS_UPPER_BANK, 0xCC};
inline constexpr CMOS_REGISTER CMOS_FLASH_PHASE{CMOS_UPPER_BANK, 0xCE};
inline constexpr CMOS_REGISTER CMOS_FLASH_MARK{CMOS_UPPER_BANK, 0xD9};

// The software SMI codes of the platform layer.
enum PLATFORM_SMI : UINT8 {
  SMI_PROMPT_STATE = 0x0D,
  SMI_FLASH_BEGIN = 0x20,
  SMI_FLASH_ERASE_BLOCK = 0x22,
  SMI_FLASH_WRITE_BLOCK = 0x23,
  SMI_FLASH_END = 0x24,
  SMI_BOOT_OPTIONS_SAVED = 0x72,
  SMI_VARIABLES_RESTORED = 0x73,
  SMI_TAKE_UPDATE_IMAGE = 0xEF,
};

enum PROMPT_STATE : UINT8 { PROMPT_WAITING = 0, PROMPT_DONE = 1 };

struct PROMPT_SMI_BLOCK {
  UINT16 Reserved;
  UINT16 State;
};
static_assert(sizeof(PROMPT_SMI_BLOCK) == 4);

// Every wait for a key is bracketed by this: PROMPT_WAITING before it, PROMPT_DONE after.
void RaisePromptStateSmi(UINT8 state);

// The embedded controller. Each wait gives up after a bounded number of reads and carries on.
UINT8 EcEnableBurst();
void EcSendCommand(UINT8 command);
void EcSendData(UINT8 data);
void EcDisableBurst();

// Hook handlers.
EFI_STATUS RegisterNetworkDevicePolicy(EFI_HANDLE image, EFI_SYSTEM_TABLE* system);
void ApplyNetworkDevicePolicy(EFI_EVENT event, void* context);
EFI_STATUS SnapshotSetupForWakeCheck();
EFI_STATUS PowerCycleOnWakeSettingChange();
EFI_STATUS ApplyUsbPortSettings();
EFI_STATUS ReportBiosFlagStatus();
EFI_STATUS HandOverRsdp(EFI_HANDLE image, EFI_SYSTEM_TABLE* system);
EFI_STATUS HandOverSmbiosEntryPoint();
EFI_STATUS NotifyImageStart();
EFI_STATUS NotifyImageReturn();
EFI_STATUS NotifyBootStartOnce();
EFI_STATUS ClearScreenBufferAfterBoot();
EFI_STATUS PushPlatformSettings();
EFI_STATUS NotifySetupEntered();
EFI_STATUS NotifySettingsSaved();
EFI_STATUS RunUefiApplication();

struct PLATFORM_EVENT_PROTOCOL;
// Located once and kept; null when absent.
PLATFORM_EVENT_PROTOCOL* LocatePlatformEventProtocol();

// The marker handed over before a UEFI boot; the setup look rewrites its last two bytes.
extern constinit UINT8 PLATFORM_MARKER_RECORD[16];

// The wake time a number of seconds later, carried into the minutes and hours and, past midnight, into
// the date.
EFI_TIME AddSecondsToTime(EFI_TIME time, UINT32 seconds);
