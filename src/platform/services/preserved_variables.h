// The variables that must survive a flash of the NVRAM area: saved before the area is rewritten, written
// back after it, and meanwhile kept in a backup file on disk.
#pragma once

#include <span>

#include "support/variable.h"

// The volume that the update application was started from, where the backup file goes first.
extern constinit EFI_HANDLE UpdateToolVolume;
extern constinit bool UpdateToolVolumeIsEsp;

// An EFI System Partition carries this GUID as a protocol of its own.
inline constexpr EFI_GUID EFI_SYSTEM_PARTITION_GUID = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B"_guid;

inline constexpr UINTN NVRAM_BACKUP_SIZE = 0x40000;
inline constexpr UINTN NVRAM_BACKUP_LEADING_ZEROS = 16;
inline constexpr const CHAR16* NVRAM_BACKUP_ESP_PATH = u"EFI\\BV\\BIOS\\CURRENT\\BvNvramTemp.bin";
inline constexpr const CHAR16* NVRAM_BACKUP_TOOLS_PATH = u"Brennick-Vallor\\BIOS\\Current\\BvNvramTemp.bin";
inline constexpr const CHAR16* NVRAM_BACKUP_TOOLS_LABEL = u"BV_TOOLS";

// Without flush one record is appended; with flush the backup file is written, or deleted once written.
void UpdateNvramBackup(bool flush, const CHAR16* name = nullptr, const EFI_GUID* guid = nullptr,
                       UINT64 size = 0, const void* data = nullptr);
inline void AppendToNvramBackup(const VARIABLE_ID& id, ByteView data) {
  UpdateNvramBackup(false, id.Name, &id.Guid, data.size(), data.data());
}
// Starts a new, empty backup for the next update.
void StartNvramBackup();
// The records and trailer so far, for a look at what the file will hold.
ByteView NvramBackupContents();

void SaveDmiVariables();
void RestoreDmiVariables();
void SaveSystemIdVariables();
void RestoreSystemIdVariables();
void SaveSetupVariables();
void RestoreSetupVariables();
void CaptureSecureBootKeys();
// Writes back the keys that CaptureSecureBootKeys took, and forgets them.
void RestoreSecureBootKeys();
void SaveBootOptions();
void RestoreBootOptions();
void BackUpPreservedVariables();
void WriteCleanNvramSnapshot();

inline constexpr UINTN KEY_PREFIX_SIZE = 40;
void BuildTimeAuthHeader(UINT8* prefix);

// "BvBiosFlag" as SaveSystemIdVariables read it (0 when it could not).
UINT32 SavedBiosFlag();

// The run-length form of the first 4 KB of a clean NVRAM store, with its sum.
PoolBuffer EncodeCleanNvramSnapshot(ByteView area);

// The new image's NVRAM area, which the flash hooks copy and the snapshot consumes.
extern constinit PoolBuffer NvramAreaCopy;
