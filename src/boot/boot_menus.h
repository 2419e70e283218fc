// The POST menu of the POST services, and the boot-now menus that boot one entry once.
#pragma once

#include "boot/boot_manager.h"

struct POPUP_LIST_ITEM;

// The boot-now entry chosen in a boot-now menu; 0 when the menu was left with Esc.
extern constinit UINT16 BootNowChoice;

EFI_STATUS RunPostMenuPopup(EFI_HII_HANDLE package, UINT16 titleToken, UINT16 legendToken,
                            POPUP_LIST_ITEM* items, UINT16 count, UINT16* selection);

EFI_STATUS RunBootNowMenu(BOOT_FLOW_ENTRY* row);
EFI_STATUS ShowBootNowPostMenu();
void ShowDefaultBootMenu();
void BootSelectedBootNowEntry();
