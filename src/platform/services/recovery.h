// The factory recovery environment: a recovery loader on a file system or a GPT EFI System Partition, or
// an NTFS recovery volume on an MBR disk that boots through the legacy BIOS.
#pragma once

#include "uefi/base.h"

struct EFI_BLOCK_IO_PROTOCOL;

inline constexpr const CHAR16* RECOVERY_LOADER_PATH = u"\\EFI\\BV\\SystemRecovery\\bootmgfw.efi";

UINT64 DetectRecoveryPartition();
EFI_STATUS LaunchSystemRecovery(UINT64 row);
void ScanForRecoveryPartition();
void ScanBlockDevicesForRecovery();
void ScanGptForRecoveryEsp();
BOOLEAN IsRecoveryNtfsVolume(const UINT8* bootSector, UINT64 partitionStart);

// The disk being examined, and where the recovery partition was found.
extern constinit EFI_BLOCK_IO_PROTOCOL* RecoveryBlockIo;
