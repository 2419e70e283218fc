// The POST-to-boot loop: the POST wait with its hot keys, the boot flow, setup entry, and booting
// BootNext and then BootOrder.
#pragma once

#include "screen/upcalls.h"  // PostState
#include "support/system.h"

enum POST_STATE : UINT64 {
  POST_STATE_INITIALIZING = 0,
  POST_STATE_TEXT_SCREEN = 1,
  POST_STATE_LOGO = 2,
  POST_STATE_BOOT_MANAGER = 3,
  POST_STATE_ENTERING_SETUP = 4,
  POST_STATE_SETUP = 5,
  POST_STATE_BOOT_NOW_MENU = 6,
  POST_STATE_BOOTING = 7,
};

// Boot-flow values that code outside the boot flow table names.
enum BOOT_FLOW : UINT32 {
  BOOT_FLOW_NORMAL = 0,
  BOOT_FLOW_SETUP_PAGE = 2,
  BOOT_FLOW_NO_SETUP = 5,
  BOOT_FLOW_BOOT_NOW_MENU = 6,
  BOOT_FLOW_PLATFORM_BOOT = 7,
  BOOT_FLOW_HOT_KEY_OPTION = 0xA,
  BOOT_FLOW_KEY_F1 = 0x1003,
  BOOT_FLOW_KEY_F9 = 0x1004,
  BOOT_FLOW_TABLE_END = 0xFFFFFFFF,
};

// One row of a boot-flow table: what a boot-flow value asks of the boot manager.
struct BOOT_FLOW_ENTRY {
  UINT32 FlowValue;
  UINT16 PageClass;  // 0: no setup page
  UINT16 PageSubclass;
  UINT16 PageFormId;
  UINT16 MessageId;       // in the program's package; 0: no message
  UINT16 MessageSeconds;  // 0: the message stays
  UINT8 OpenPage;
  UINT8 BootAllowed;
  UINT8 FallbackNotStarted;
  UINT8 FallbackDefaultBoot;  // the fallback launches the removable-media file and the built-in shell
  UINT8 NoWaitNoSetup;
  EFI_STATUS (*Action)(BOOT_FLOW_ENTRY* row);
};

extern constinit UINT8 SetupRequested;
extern constinit UINT32 CurrentBootFlow;
extern constinit UINT64 BootManagerNesting;
extern constinit UINT8 BootDisallowed;
extern constinit UINT8 PostExtrasSkipped;
extern constinit UINT8 InSetup;
extern constinit UINT8 PostOutputAllowed;

// The table in force, closed by a BOOT_FLOW_TABLE_END row. The platform may point it at its own.
extern constinit BOOT_FLOW_ENTRY* CurrentBootFlowTable;
extern BOOT_FLOW_ENTRY DefaultBootFlowTable[];

// Slot 0 of the POST services: returns only when booting is refused or nothing is left to try.
EFI_STATUS RunBootManager();

EFI_STATUS RunBootFlow();
EFI_STATUS RunBootFlowFallback();
void RequestSetupPage(const BOOT_FLOW_ENTRY& row);
void CloseBootFlowMessage(EFI_EVENT event, void* context);
EFI_STATUS SetBootFlowPlatformBoot(BOOT_FLOW_ENTRY* row);
void BootFlowReset();

// Told to other drivers after the first BootOrder attempt of a pass.
inline constexpr EFI_GUID BOOT_ATTEMPT_SIGNAL = "C48D651C-9D0E-4CE7-AD39-EDD1AB836B30"_guid;
