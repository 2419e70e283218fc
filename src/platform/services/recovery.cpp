#include "platform/services/recovery.h"

#include <algorithm>
#include <cstring>

#include "boot/launch.h"
#include "platform/post/neighbours.h"
#include "platform/services/files.h"
#include "platform/services/identity.h"
#include "support/device_path.h"
#include "support/hardware.h"
#include "support/protocol.h"
#include "uefi/legacy_bios.h"
#include "uefi/oem/platform_services.h"

constinit EFI_BLOCK_IO_PROTOCOL* RecoveryBlockIo = nullptr;

namespace {

constexpr UINT64 FEATURE_NO_RECOVERY = 0x4000000;
constexpr UINT64 FEATURE_RECOVERY = 0x30000;
constexpr UINT16 MBR_SIGNATURE = 0xAA55;
constexpr UINTN MBR_SIGNATURE_OFFSET = 510;
constexpr UINTN MBR_ENTRIES[] = {446, 462, 478, 494};
constexpr UINTN MBR_ENTRY_TYPE = 4;
constexpr UINTN MBR_ENTRY_START = 8;
constexpr UINT8 MBR_PROTECTIVE = 0xEE;
constexpr UINT8 MBR_ACTIVE = 0x80;
constexpr UINT8 MBR_TYPE_NTFS = 7;
constexpr UINT16 BBS_HARD_DISK = 2;
constexpr UINTN GPT_ENTRY_SIZE = 128;
constexpr UINTN GPT_MAX_ENTRIES = 1024;
constexpr EFI_GUID ESP_TYPE = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B"_guid;
constexpr UINTN NTFS_SECTOR = 512;
constexpr UINTN NTFS_MAX_RECORD = 0x10000;
constexpr UINTN VOLUME_RECORD = 3;
constexpr StringView RECOVERY_LABEL = u"BV_RECOVERY";
constexpr UINT32 LEGACY_AREA_START = 0xE0000;
constexpr UINT32 LEGACY_AREA_END = 0xF0000;
constexpr UINT32 LEGACY_SEARCH_START = 8;
constexpr EFI_PHYSICAL_ADDRESS BDA_RECOVERY_BYTE = 0x4F6;
constexpr UINT8 BDA_RECOVERY_BIT = 0x08;

struct [[gnu::packed]] RECOVERY_DEVICE_PATH {
  HARDDRIVE_DEVICE_PATH HardDrive;
  EFI_DEVICE_PATH FileHeader;
  CHAR16 File[36];
  EFI_DEVICE_PATH End;
};
static_assert(sizeof(RECOVERY_DEVICE_PATH) == 42 + 76 + 4);

constinit RECOVERY_DEVICE_PATH RecoveryDevicePath{};
constinit bool RecoveryPathFilled = false;
constinit bool LegacyRecoveryFound = false;
constinit UINT16 LegacyRecoveryEntryOffset = 0;
constinit UINT16 LegacyRecoveryBbsIndex = 0;
constinit BBS_TABLE* BbsTable = nullptr;
constinit UINT16 BbsCount = 0;
constinit PoolBuffer RecoveryLoaderPath;

// One or more blocks of the disk being examined; tests false when they cannot be read.
PoolBuffer ReadDiskBlocks(EFI_LBA lba, UINTN blocks = 1) {
  if (!RecoveryBlockIo || !RecoveryBlockIo->Media || RecoveryBlockIo->Media->BlockSize == 0) return {};
  const UINTN size = blocks * RecoveryBlockIo->Media->BlockSize;
  auto buffer = PoolBuffer::Zeroed(size);
  if (!buffer || EFI_ERROR(RecoveryBlockIo->ReadBlocks(RecoveryBlockIo, RecoveryBlockIo->Media->MediaId, lba,
                                                       size, buffer.data())))
    return {};
  return buffer;
}

bool HasMbrSignature(ByteView block) {
  return block.Read<UINT16>(MBR_SIGNATURE_OFFSET).value_or(0) == MBR_SIGNATURE;
}

bool IsWholeWritableDisk(const EFI_BLOCK_IO_PROTOCOL* io) {
  return io && io->Media && io->Media->MediaPresent && !io->Media->LogicalPartition && !io->Media->ReadOnly;
}

void FillRecoveryDevicePath(UINT32 index, UINT64 start, UINT64 end, const EFI_GUID& unique) {
  RECOVERY_DEVICE_PATH& path = RecoveryDevicePath;
  path.HardDrive.Header = {MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, sizeof(HARDDRIVE_DEVICE_PATH)};
  path.HardDrive.PartitionNumber = index + 1;
  path.HardDrive.PartitionStart = start;
  path.HardDrive.PartitionSize = end - start + 1;
  path.HardDrive.Signature = unique;
  path.HardDrive.MBRType = MBR_TYPE_GPT;
  path.HardDrive.SignatureType = SIGNATURE_TYPE_GUID;
  path.FileHeader = {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, sizeof(path.FileHeader) + sizeof(path.File)};
  std::memset(reinterpret_cast<UINT8*>(&path) + offsetof(RECOVERY_DEVICE_PATH, File), 0, sizeof(path.File));
  std::memcpy(reinterpret_cast<UINT8*>(&path) + offsetof(RECOVERY_DEVICE_PATH, File), RECOVERY_LOADER_PATH,
              StringView(RECOVERY_LOADER_PATH).size() * sizeof(CHAR16));
  path.End = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, sizeof(EFI_DEVICE_PATH)};
  RecoveryPathFilled = true;
}

// The Block I/O handle of a BBS hard disk that the compatibility module did not name; the search goes on
// from where the previous disk was found.
EFI_HANDLE MatchBbsDisk(const BBS_TABLE& entry, const PoolArray<EFI_HANDLE>& handles, UINTN& next) {
  for (; next < handles.size(); ++next) {
    const auto* pci = FindNode<PCI_DEVICE_PATH>(GetHandleDevicePath(handles[next]));
    if (!pci || pci->Device != entry.Device || pci->Function != entry.Function) continue;
    if (!IsWholeWritableDisk(ProtocolOn<EFI_BLOCK_IO_PROTOCOL>(handles[next]))) continue;
    return handles[next++];
  }
  return nullptr;
}

// The loader on any file system, as the path from its hard-drive node on.
void FindRecoveryLoader() {
  for (EFI_HANDLE volume : HandlesWith<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>()) {
    OpenFile root = OpenVolumeRoot(volume);
    if (!root || !OpenPath(root, RECOVERY_LOADER_PATH)) continue;
    const PoolBuffer path = BuildFileDevicePath(volume, RECOVERY_LOADER_PATH);
    if (!path) continue;
    const EFI_DEVICE_PATH* hardDrive = FindNode(path, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP);
    const ByteView from =
        hardDrive
            ? ByteView(path).Clip(static_cast<UINTN>(reinterpret_cast<const UINT8*>(hardDrive) - path.data()))
            : ByteView(path);
    RecoveryLoaderPath = DuplicateDevicePath(from);
    RecoveryFound = true;
    return;
  }
}

EFI_STATUS MarkLegacyRecoveryEntry() {
  auto* area = Locate<LEGACY_AREA_ACCESS_PROTOCOL>();
  if (!area) return EFI_NOT_FOUND;
  UINT32 token1 = 0, token2 = 0, start = 0;
  TRY(area->OpenForWriting(LEGACY_AREA_START, 0, &token1, &token2));
  const EFI_STATUS status = area->GetAddress(LEGACY_SEARCH_START, &start);
  if (EFI_ERROR(status)) {
    area->Close(token1, token2);
    return status;
  }
  for (UINT32 at = start; at + 4 + sizeof(UINT16) <= LEGACY_AREA_END; ++at) {
    if (ReadPhysicalAs<UINT32>(at) != Signature32("$RPV")) continue;
    WritePhysical(at + 4, BytesOf(LegacyRecoveryEntryOffset));
    break;
  }
  const UINT8 bda = ReadPhysicalAs<UINT8>(BDA_RECOVERY_BYTE) & ~BDA_RECOVERY_BIT;
  WritePhysical(BDA_RECOVERY_BYTE, BytesOf(bda));
  area->Close(token1, token2);
  return EFI_SUCCESS;
}

EFI_STATUS LaunchLegacyRecovery() {
  PoolBuffer mbr = ReadDiskBlocks(0);
  if (!mbr || mbr.size() < 512 || !HasMbrSignature(mbr)) return EFI_SUCCESS;
  for (UINTN entry : MBR_ENTRIES) mbr[entry] = 0;
  mbr[LegacyRecoveryEntryOffset] = MBR_ACTIVE;
  mbr[LegacyRecoveryEntryOffset + MBR_ENTRY_TYPE] = MBR_TYPE_NTFS;
  TRY(RecoveryBlockIo->WriteBlocks(RecoveryBlockIo, RecoveryBlockIo->Media->MediaId, 0, mbr.size(),
                                   mbr.data()));
  for (UINT16 i = 0; BbsTable && i < BbsCount; ++i)
    if (BbsTable[i].BootPriority != BBS_LOWEST_PRIORITY && BbsTable[i].BootPriority != BBS_IGNORE_ENTRY)
      ++BbsTable[i].BootPriority;
  if (BbsTable && LegacyRecoveryBbsIndex < BbsCount) BbsTable[LegacyRecoveryBbsIndex].BootPriority = 0;
  TRY(MarkLegacyRecoveryEntry());
  struct [[gnu::packed]] {
    BBS_BBS_DEVICE_PATH Bbs;
    CHAR8 Description;
    EFI_DEVICE_PATH End;
  } path{{{BBS_DEVICE_PATH, BBS_BBS_DP, sizeof(BBS_BBS_DEVICE_PATH) + 1}, BBS_HARD_DISK, 0},
         0,
         {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, sizeof(EFI_DEVICE_PATH)}};
  LaunchDevicePath(BytesOf(path), {}, false);
  return EFI_SUCCESS;
}

}  // namespace

UINT64 DetectRecoveryPartition() {
  if (TestFeatureBits(FEATURE_NO_RECOVERY)) return 0;
  if (TestFeatureBits(FEATURE_RECOVERY)) ScanForRecoveryPartition();
  return 0;
}

void ScanForRecoveryPartition() {
  RecoveryFound = false;
  LegacyRecoveryFound = false;
  RecoveryBlockIo = nullptr;
  auto* legacy = Locate<EFI_LEGACY_BIOS_PROTOCOL>();
  if (!legacy) {
    ScanBlockDevicesForRecovery();
    return;
  }
  UINT16 hddCount = 0;
  HDD_INFO* hdd = nullptr;
  if (EFI_ERROR(legacy->GetBbsInfo(legacy, &hddCount, &hdd, &BbsCount, &BbsTable)) || !BbsTable ||
      BbsCount == 0)
    return;
  const PoolArray<EFI_HANDLE> blockHandles = HandlesWith<EFI_BLOCK_IO_PROTOCOL>();
  UINTN next = 0;
  for (UINT16 index = 0; index < BbsCount && !LegacyRecoveryFound; ++index) {
    const BBS_TABLE& entry = BbsTable[index];
    if (entry.DeviceType != BBS_HARD_DISK) continue;
    EFI_HANDLE disk = entry.IBV1 ? entry.DeviceHandle() : MatchBbsDisk(entry, blockHandles, next);
    if (!disk) continue;
    RecoveryBlockIo = ProtocolOn<EFI_BLOCK_IO_PROTOCOL>(disk);
    if (!RecoveryBlockIo) continue;
    const PoolBuffer mbr = ReadDiskBlocks(0);
    if (!mbr || mbr.size() < 512 || !HasMbrSignature(mbr)) continue;
    if (mbr[MBR_ENTRIES[0] + MBR_ENTRY_TYPE] == MBR_PROTECTIVE) {
      ScanGptForRecoveryEsp();
      if (RecoveryFound) return;
      continue;
    }
    for (UINTN offset : MBR_ENTRIES) {
      const UINT32 start = ByteView(mbr).Read<UINT32>(offset + MBR_ENTRY_START).value_or(0);
      const PoolBuffer boot = ReadDiskBlocks(start);
      if (!boot) continue;
      LegacyRecoveryEntryOffset = static_cast<UINT16>(offset);
      LegacyRecoveryBbsIndex = index;
      LegacyRecoveryFound = IsRecoveryNtfsVolume(boot.data(), start);
      if (LegacyRecoveryFound) break;
    }
  }
}

void ScanBlockDevicesForRecovery() {
  for (EFI_HANDLE handle : HandlesWith<EFI_BLOCK_IO_PROTOCOL>()) {
    RecoveryBlockIo = ProtocolOn<EFI_BLOCK_IO_PROTOCOL>(handle);
    if (!IsWholeWritableDisk(RecoveryBlockIo)) continue;
    const PoolBuffer mbr = ReadDiskBlocks(0);
    if (!mbr || mbr.size() < 512 || !HasMbrSignature(mbr) ||
        mbr[MBR_ENTRIES[0] + MBR_ENTRY_TYPE] != MBR_PROTECTIVE)
      continue;
    ScanGptForRecoveryEsp();
    if (RecoveryFound) return;
  }
}

void ScanGptForRecoveryEsp() {
  const PoolBuffer header = ReadDiskBlocks(1);
  if (!header || header.size() < 92 || std::memcmp(header.data(), "EFI PART", 8) != 0) return;
  const UINT32 count = std::min<UINT32>(ByteView(header).Read<UINT32>(80).value_or(0), GPT_MAX_ENTRIES);
  const UINT64 arrayLba = ByteView(header).Read<UINT64>(72).value_or(0);
  const UINTN perBlock = RecoveryBlockIo->Media->BlockSize / GPT_ENTRY_SIZE;
  if (perBlock == 0) return;
  PoolBuffer block;
  for (UINT32 i = 0; i < count; ++i) {
    if (i % perBlock == 0) block = ReadDiskBlocks(arrayLba + i / perBlock);
    if (!block) return;
    const ByteView entry = ByteView(block).Clip((i % perBlock) * GPT_ENTRY_SIZE, GPT_ENTRY_SIZE);
    if (entry.Read<EFI_GUID>(0) != ESP_TYPE) continue;
    RecoveryFound = true;
    const UINT64 start = entry.Read<UINT64>(32).value_or(0);
    const UINT64 end = entry.Read<UINT64>(40).value_or(0);
    if (end < start || !ReadDiskBlocks(start)) continue;
    FillRecoveryDevicePath(i, start, end, entry.Read<EFI_GUID>(16).value_or(EFI_GUID{}));
    return;
  }
}

BOOLEAN IsRecoveryNtfsVolume(const UINT8* bootSector, UINT64 partitionStart) {
  const std::span<const UINT8> boot(bootSector, NTFS_SECTOR);
  const UINT8 jump = boot[0];
  UINT16 bytesPerSector;
  std::memcpy(&bytesPerSector, bootSector + 11, sizeof(bytesPerSector));
  if ((jump != 0xEB && jump != 0xE9) || bytesPerSector != NTFS_SECTOR || boot[21] < 0xF0 ||
      std::memcmp(bootSector + 3, "NTFS", 4) != 0)
    return false;
  // The NTFS sectors must be the medium's blocks for the record to be read where it lies.
  if (RecoveryBlockIo->Media->BlockSize != NTFS_SECTOR) return false;
  const UINT8 sectorsPerCluster = boot[13];
  UINT32 mftCluster;  // the low half of the u64
  std::memcpy(&mftCluster, bootSector + 48, sizeof(mftCluster));
  const UINT64 mftStart = partitionStart + static_cast<UINT32>(mftCluster * sectorsPerCluster);
  const auto perRecord = static_cast<INT8>(boot[64]);
  UINTN recordSectors = 0;
  if (perRecord < 0) {
    const UINTN shift = static_cast<UINTN>(-perRecord);
    if (shift < 9 || shift > 16) return false;
    recordSectors = (UINTN{1} << shift) / NTFS_SECTOR;
  } else {
    recordSectors = UINTN(perRecord) * sectorsPerCluster;
  }
  if (recordSectors == 0 || recordSectors * NTFS_SECTOR > NTFS_MAX_RECORD) return false;
  const PoolBuffer record = ReadDiskBlocks(mftStart + VOLUME_RECORD * recordSectors, recordSectors);
  if (!record) return false;
  const UINTN labelBytes = RECOVERY_LABEL.size() * sizeof(CHAR16);
  for (UINTN at = 0; at + labelBytes <= record.size(); ++at)
    if (std::memcmp(record.data() + at, RECOVERY_LABEL.data(), labelBytes) == 0) return true;
  return false;
}

EFI_STATUS LaunchSystemRecovery(UINT64) {
  FindRecoveryLoader();
  if (RecoveryFound || RecoveryLoaderPath) {
    if (RecoveryLoaderPath) TRY(LaunchDevicePath(RecoveryLoaderPath, {}, false));
    if (RecoveryFound && RecoveryPathFilled) TRY(LaunchDevicePath(BytesOf(RecoveryDevicePath), {}, false));
    return EFI_SUCCESS;
  }
  if (!LegacyRecoveryFound) return EFI_NOT_FOUND;
  return LaunchLegacyRecovery();
}
