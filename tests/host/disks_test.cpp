// The disks of the in-process firmware: files through the simple file system, blocks through block I/O.
#include <gtest/gtest.h>

#include "host/firmware.h"

namespace host {
namespace {

using DisksTest = FirmwareTest;

// One PCI node: type, subtype, the length 6 as two bytes with the low one first, then function 0
// and device 5.
constexpr UINT8 DISK[] = {HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, 0, 0, 5};

// The caller closes the returned root. The check is an EXPECT because ASSERT cannot be used in a
// function that returns a value.
EFI_FILE_PROTOCOL* Root(Volume& volume) {
  auto* fileSystem = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*>(nullptr);
  BootServices()->HandleProtocol(volume.Handle(), &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::Guid,
                                 reinterpret_cast<void**>(&fileSystem));
  EFI_FILE_PROTOCOL* root = nullptr;
  EXPECT_EQ(fileSystem->OpenVolume(fileSystem, &root), EFI_SUCCESS);
  return root;
}

constexpr UINT64 READ_WRITE_CREATE = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;

TEST_F(DisksTest, FilesAreWrittenListedAndKeptOverAReset) {
  Volume& disk = AddVolume(DISK);
  disk.AddFile(u"EFI\\old.txt", std::vector<UINT8>{'o'});
  EFI_FILE_PROTOCOL* root = Root(disk);
  EFI_FILE_PROTOCOL* file = nullptr;
  // Create makes the file itself but not the folders on the way to it.
  EXPECT_EQ(root->Open(root, &file, u"\\missing\\new.bin", READ_WRITE_CREATE, 0), EFI_NOT_FOUND);
  ASSERT_EQ(root->Open(root, &file, u"\\EFI\\New.bin", READ_WRITE_CREATE, 0), EFI_SUCCESS);
  UINTN size = 3;
  // The size leaves out the literal's terminating null, so the file holds three bytes.
  ASSERT_EQ(file->Write(file, &size, "abc"), EFI_SUCCESS);
  file->Close(file);

  EFI_FILE_PROTOCOL* directory = nullptr;
  // The folder was made as EFI: names are matched without regard to case, yet listed as they were
  // written.
  ASSERT_EQ(root->Open(root, &directory, u"efi", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  std::vector<std::u16string> names;
  for (;;) {
    alignas(8) UINT8 entry[256];
    // Size goes in as the room and comes out as the entry's length, so it must be set again before
    // each read. A length of 0 marks the end of the folder.
    size = sizeof(entry);
    ASSERT_EQ(directory->Read(directory, &size, entry), EFI_SUCCESS);
    if (size == 0) break;
    names.emplace_back(reinterpret_cast<EFI_FILE_INFO*>(entry)->FileName);
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"New.bin", u"old.txt"}));
  directory->Close(directory);
  root->Close(root);

  Reset();
  // Only the volume and newly looked up protocols are used after the reset; the file handles from
  // before it were all closed.
  EXPECT_EQ(disk.ReadFile(u"efi\\new.bin"), (std::vector<UINT8>{'a', 'b', 'c'}));
  void* interface = nullptr;
  EXPECT_EQ(BootServices()->HandleProtocol(disk.Handle(), &EFI_BLOCK_IO_PROTOCOL::Guid, &interface),
            EFI_SUCCESS);
}

TEST_F(DisksTest, AReadOnlyDiskRefusesWrites) {
  Volume& disk = AddVolume(DISK, {.ReadOnly = true, .Blocks = 4});
  // Byte 512 is the first byte of block 1, which the read below asks for.
  disk.Blocks[512] = 0x55;
  EFI_FILE_PROTOCOL* root = Root(disk);
  EFI_FILE_PROTOCOL* file = nullptr;
  // The refusal comes when the file is opened for creation, before any write is tried.
  EXPECT_EQ(root->Open(root, &file, u"new", READ_WRITE_CREATE, 0), EFI_WRITE_PROTECTED);
  root->Close(root);

  auto* blocks = static_cast<EFI_BLOCK_IO_PROTOCOL*>(nullptr);
  BootServices()->HandleProtocol(disk.Handle(), &EFI_BLOCK_IO_PROTOCOL::Guid,
                                 reinterpret_cast<void**>(&blocks));
  UINT8 block[512] = {};
  ASSERT_EQ(blocks->ReadBlocks(blocks, blocks->Media->MediaId, 1, sizeof(block), block), EFI_SUCCESS);
  EXPECT_EQ(block[0], 0x55);
  EXPECT_EQ(blocks->Media->LastBlock, 3u);
  // Four blocks are numbered 0 to 3, so block 4 is the first one outside the disk.
  EXPECT_EQ(blocks->ReadBlocks(blocks, blocks->Media->MediaId, 4, sizeof(block), block),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(blocks->WriteBlocks(blocks, blocks->Media->MediaId, 0, sizeof(block), block),
            EFI_WRITE_PROTECTED);
}

}  // namespace
}  // namespace host
