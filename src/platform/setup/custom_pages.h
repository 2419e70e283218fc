// The pop-up sub-pages of setup and the firmware's own special pages: their frames, their layout, their
// keys, and the snapshots that let Esc undo what was changed in a pop-up.
#pragma once

#include "ui/application.h"
#include "ui/page.h"

struct BOOT_ORDER_LIST_CONTROL;

inline constexpr UINTN BUILD_ID_TEXT_SIZE = 41;

// The cached "NoSecureBootMessage" byte, as the Secure Boot message page last set it.
extern constinit UINT8 NoSecureBootMessageValue;
// Set when the System IDs page was accepted; the services read and clear it.
extern constinit UINT8 SystemIdsValidated;
// The Build ID of the System IDs page, in ASCII.
extern constinit CHAR8 BuildIdText[BUILD_ID_TEXT_SIZE];

EFI_STATUS SnapshotPageValues(PAGE_FRAME* frame);
// Frees the snapshot; with restore, its values are written back into the variable cache first.
EFI_STATUS CommitPageValues(PAGE_FRAME* frame, BOOLEAN restore);

// The boot-order list as it was when the boot-order page was first laid out.
EFI_STATUS SaveBootListSnapshot(BOOT_ORDER_LIST_CONTROL* control);
void RestoreBootListSnapshot(BOOT_ORDER_LIST_CONTROL* control);
void ForgetBootListSnapshot();
