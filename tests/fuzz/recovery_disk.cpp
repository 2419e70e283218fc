// A disk as the recovery scan finds it: a protective MBR with its GPT and partition entries, or an MBR
// whose partitions start with NTFS boot sectors.
//
// The input is the disk's first blocks. The scan looks at it twice: without a Legacy BIOS, which reads
// only a GPT, and as the BBS table's only hard disk, which also reads the MBR's partitions for an NTFS
// recovery volume.
#include <algorithm>

#include "host/stand_ins.h"
#include "platform/services/recovery.h"
#include "tests/fuzz/machine.h"

namespace {

constexpr UINTN BLOCK = 512;
constexpr UINTN MOST_BLOCKS = 128;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const UINT8* data, size_t size) {
  if (size > MOST_BLOCKS * BLOCK) return 0;
  fuzz::PowerOnMachine();
  host::Volume& disk =
      host::AddVolume({}, {.FileSystem = false, .Blocks = std::max<UINTN>(1, (size + BLOCK - 1) / BLOCK)});
  std::copy_n(data, size, disk.Blocks.begin());
  const std::vector<UINT8> before = disk.Blocks;
  {
    fuzz::InputCheck check;
    ScanForRecoveryPartition();
    host::InstallLegacyBios({{.Handle = disk.Handle()}});
    ScanForRecoveryPartition();
  }
  // Finding the recovery partition only reads the disk.
  if (disk.Blocks != before) fuzz::InputCheck::Fail("the scan wrote to the disk\n");
  return 0;
}
