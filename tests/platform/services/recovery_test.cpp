#include "platform/services/recovery.h"

#include <cstring>

#include "fixture.h"
#include "platform/post/neighbours.h"
#include "support/protocol.h"
#include "uefi/media.h"

namespace {

constexpr UINTN SECTOR = 512;

class RecoveryTest : public ServicesTest {
 protected:
  // A disk of block I/O only, whose bytes the test lays out.
  host::Volume& Disk(UINTN blocks) {
    host::Volume& disk = host::AddVolume({}, {.FileSystem = false, .Blocks = blocks});
    RecoveryBlockIo = ProtocolOn<EFI_BLOCK_IO_PROTOCOL>(disk.Handle());
    return disk;
  }

  template <class T>
  static void Poke(host::Volume& disk, UINTN offset, T value) {
    std::memcpy(disk.Blocks.data() + offset, &value, sizeof(value));
  }

  // An NTFS boot sector at the partition's start: 8 sectors a cluster, the MFT at cluster 2.
  static std::vector<UINT8> BootSector(UINT8 clustersPerRecord) {
    std::vector<UINT8> boot(SECTOR, 0);
    boot[0] = 0xEB;
    std::memcpy(&boot[3], "NTFS    ", 8);
    const UINT16 bytesPerSector = SECTOR;
    std::memcpy(&boot[11], &bytesPerSector, 2);
    boot[13] = 8;
    boot[21] = 0xF8;
    boot[48] = 2;
    boot[64] = clustersPerRecord;
    return boot;
  }

  static void PutLabel(host::Volume& disk, UINTN sector, UINTN within) {
    const std::u16string label = u"BV_RECOVERY";
    std::memcpy(disk.Blocks.data() + sector * SECTOR + within, label.data(), label.size() * 2);
  }
};

TEST_F(RecoveryTest, FindsTheLabelInTheVolumeRecordOfEitherRecordSize) {
  struct CASE {
    UINT8 ClustersPerRecord;
    UINTN VolumeRecordSector;  // from the MFT's start, which is sector 16 of the partition
  } cases[] = {{0xF6, 6}, {1, 24}};
  for (const CASE& test : cases) {
    host::Volume& disk = Disk(256);
    const UINT64 start = 40;
    PutLabel(disk, start + 16 + test.VolumeRecordSector, 100);
    EXPECT_TRUE(IsRecoveryNtfsVolume(BootSector(test.ClustersPerRecord).data(), start))
        << int(test.ClustersPerRecord);
    // Elsewhere the label counts for nothing.
    host::Volume& other = Disk(256);
    PutLabel(other, start + 16 + test.VolumeRecordSector + 40, 100);
    EXPECT_FALSE(IsRecoveryNtfsVolume(BootSector(test.ClustersPerRecord).data(), start));
  }
}

TEST_F(RecoveryTest, RefusesBootSectorsThatAreNoNtfsOrAskForHugeRecords) {
  Disk(256);
  std::vector<UINT8> notNtfs = BootSector(0xF6);
  std::memcpy(&notNtfs[3], "FAT32   ", 8);
  EXPECT_FALSE(IsRecoveryNtfsVolume(notNtfs.data(), 0));
  EXPECT_FALSE(IsRecoveryNtfsVolume(BootSector(0x80).data(), 0));  // 2^128-byte records
  EXPECT_FALSE(IsRecoveryNtfsVolume(BootSector(0x7F).data(), 0));  // 127 clusters a record
}

TEST_F(RecoveryTest, GptScanFindsTheFirstReadableSystemPartitionWithinAnyEntryCount) {
  host::Volume& disk = Disk(64);
  std::memcpy(disk.Blocks.data() + SECTOR, "EFI PART", 8);
  Poke<UINT64>(disk, SECTOR + 72, 2);           // entries from LBA 2
  Poke<UINT32>(disk, SECTOR + 80, 0xFFFFFFFF);  // a count the disk cannot hold
  const EFI_GUID esp = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B"_guid;
  // Entry 0: an EFI System Partition past the end of the disk; entry 1 one that can be read.
  Poke(disk, 2 * SECTOR, esp);
  Poke<UINT64>(disk, 2 * SECTOR + 32, 5000);
  Poke<UINT64>(disk, 2 * SECTOR + 40, 6000);
  Poke(disk, 2 * SECTOR + 128, esp);
  Poke<UINT64>(disk, 2 * SECTOR + 128 + 32, 34);
  Poke<UINT64>(disk, 2 * SECTOR + 128 + 40, 63);
  RecoveryFound = false;
  ScanGptForRecoveryEsp();
  EXPECT_TRUE(RecoveryFound);
}

}  // namespace
