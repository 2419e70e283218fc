// Images, files, disks and firmware volumes.
#pragma once

#include "uefi/device_path.h"
#include "uefi/system_table.h"

// Images

struct EFI_LOADED_IMAGE_PROTOCOL {
  static constexpr EFI_GUID Guid = "5B1B31A1-9562-11D2-8E3F-00A0C969723B"_guid;

  UINT32 Revision;
  EFI_HANDLE ParentHandle;
  EFI_SYSTEM_TABLE* SystemTable;
  EFI_HANDLE DeviceHandle;
  EFI_DEVICE_PATH* FilePath;
  void* Reserved;
  UINT32 LoadOptionsSize;
  void* LoadOptions;
  void* ImageBase;
  UINT64 ImageSize;
  EFI_MEMORY_TYPE ImageCodeType;
  EFI_MEMORY_TYPE ImageDataType;
  EFI_STATUS (*Unload)(EFI_HANDLE image);
};

// The whole path from which an image was loaded.
struct EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL {
  static constexpr EFI_GUID Guid = "BC62157E-3E33-4FEC-9920-2D3B36D750DF"_guid;
};

// Files

inline constexpr UINT64 EFI_FILE_MODE_READ = 0x0000000000000001;
inline constexpr UINT64 EFI_FILE_MODE_WRITE = 0x0000000000000002;
inline constexpr UINT64 EFI_FILE_MODE_CREATE = 0x8000000000000000;

inline constexpr UINT64 EFI_FILE_READ_ONLY = 0x01;
inline constexpr UINT64 EFI_FILE_HIDDEN = 0x02;
inline constexpr UINT64 EFI_FILE_SYSTEM = 0x04;
inline constexpr UINT64 EFI_FILE_DIRECTORY = 0x10;
inline constexpr UINT64 EFI_FILE_ARCHIVE = 0x20;

struct EFI_FILE_PROTOCOL {
  UINT64 Revision;
  EFI_STATUS(*Open)
  (EFI_FILE_PROTOCOL* self, EFI_FILE_PROTOCOL** file, const CHAR16* name, UINT64 openMode, UINT64 attributes);
  EFI_STATUS (*Close)(EFI_FILE_PROTOCOL* self);
  EFI_STATUS (*Delete)(EFI_FILE_PROTOCOL* self);
  EFI_STATUS (*Read)(EFI_FILE_PROTOCOL* self, UINTN* size, void* buffer);
  EFI_STATUS (*Write)(EFI_FILE_PROTOCOL* self, UINTN* size, const void* buffer);
  EFI_STATUS (*GetPosition)(EFI_FILE_PROTOCOL* self, UINT64* position);
  EFI_STATUS (*SetPosition)(EFI_FILE_PROTOCOL* self, UINT64 position);
  EFI_STATUS (*GetInfo)(EFI_FILE_PROTOCOL* self, const EFI_GUID* type, UINTN* size, void* buffer);
  EFI_STATUS (*SetInfo)(EFI_FILE_PROTOCOL* self, const EFI_GUID* type, UINTN size, const void* buffer);
  EFI_STATUS (*Flush)(EFI_FILE_PROTOCOL* self);
  void* OpenEx;
  void* ReadEx;
  void* WriteEx;
  void* FlushEx;
};

struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
  static constexpr EFI_GUID Guid = "964E5B22-6459-11D2-8E39-00A0C969723B"_guid;

  UINT64 Revision;
  EFI_STATUS (*OpenVolume)(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* self, EFI_FILE_PROTOCOL** root);
};

// Followed by the terminated file name.
struct EFI_FILE_INFO {
  static constexpr EFI_GUID Guid = "09576E92-6D3F-11D2-8E39-00A0C969723B"_guid;

  UINT64 Size;  // the name included
  UINT64 FileSize;
  UINT64 PhysicalSize;
  EFI_TIME CreateTime;
  EFI_TIME LastAccessTime;
  EFI_TIME ModificationTime;
  UINT64 Attribute;
  CHAR16 FileName[1];
};
static_assert(offsetof(EFI_FILE_INFO, FileName) == 80);

// Followed by the terminated volume label.
struct EFI_FILE_SYSTEM_INFO {
  static constexpr EFI_GUID Guid = "09576E93-6D3F-11D2-8E39-00A0C969723B"_guid;

  UINT64 Size;
  BOOLEAN ReadOnly;
  UINT64 VolumeSize;
  UINT64 FreeSpace;
  UINT32 BlockSize;
  CHAR16 VolumeLabel[1];
};
static_assert(offsetof(EFI_FILE_SYSTEM_INFO, VolumeLabel) == 36);

struct EFI_FILE_SYSTEM_VOLUME_LABEL {
  static constexpr EFI_GUID Guid = "DB47D7D3-FE81-11D3-9A35-0090273FC14D"_guid;

  CHAR16 VolumeLabel[1];
};

// Disks

struct EFI_BLOCK_IO_MEDIA {
  UINT32 MediaId;
  BOOLEAN RemovableMedia;
  BOOLEAN MediaPresent;
  BOOLEAN LogicalPartition;
  BOOLEAN ReadOnly;
  BOOLEAN WriteCaching;
  UINT32 BlockSize;
  UINT32 IoAlign;
  EFI_LBA LastBlock;
  EFI_LBA LowestAlignedLba;
  UINT32 LogicalBlocksPerPhysicalBlock;
  UINT32 OptimalTransferLengthGranularity;
};

struct EFI_BLOCK_IO_PROTOCOL {
  static constexpr EFI_GUID Guid = "964E5B21-6459-11D2-8E39-00A0C969723B"_guid;

  UINT64 Revision;
  EFI_BLOCK_IO_MEDIA* Media;
  EFI_STATUS (*Reset)(EFI_BLOCK_IO_PROTOCOL* self, BOOLEAN extendedVerification);
  EFI_STATUS(*ReadBlocks)
  (EFI_BLOCK_IO_PROTOCOL* self, UINT32 mediaId, EFI_LBA lba, UINTN size, void* buffer);
  EFI_STATUS(*WriteBlocks)
  (EFI_BLOCK_IO_PROTOCOL* self, UINT32 mediaId, EFI_LBA lba, UINTN size, const void* buffer);
  EFI_STATUS (*FlushBlocks)(EFI_BLOCK_IO_PROTOCOL* self);
};

struct EFI_DISK_IO_PROTOCOL {
  static constexpr EFI_GUID Guid = "CE345171-BA0B-11D2-8E4F-00A0C969723B"_guid;

  UINT64 Revision;
  EFI_STATUS (*ReadDisk)(EFI_DISK_IO_PROTOCOL* self, UINT32 mediaId, UINT64 offset, UINTN size, void* buffer);
  EFI_STATUS(*WriteDisk)
  (EFI_DISK_IO_PROTOCOL* self, UINT32 mediaId, UINT64 offset, UINTN size, const void* buffer);
};

struct EFI_DISK_INFO_PROTOCOL {
  static constexpr EFI_GUID Guid = "D432A67F-14DC-484B-B3BB-3F0291849327"_guid;

  // What Interface holds: the kind of controller behind the disk.
  static constexpr EFI_GUID IdeInterface = "5E948FE3-26D3-42B5-AF17-610287188DEC"_guid;
  static constexpr EFI_GUID ScsiInterface = "08F74BAA-EA36-41D9-9521-21A70F8780BC"_guid;
  static constexpr EFI_GUID UsbInterface = "CB871572-C11A-47B5-B492-675EAFA77727"_guid;
  static constexpr EFI_GUID AhciInterface = "9E498932-4ABC-45AF-A34D-0247787BE7C6"_guid;
  static constexpr EFI_GUID NvmeInterface = "3AB14680-5D3F-4A4D-BCDC-CC380018C7F7"_guid;

  EFI_GUID Interface;
  EFI_STATUS (*Inquiry)(EFI_DISK_INFO_PROTOCOL* self, void* data, UINT32* size);
  EFI_STATUS (*Identify)(EFI_DISK_INFO_PROTOCOL* self, void* data, UINT32* size);
  EFI_STATUS (*SenseData)(EFI_DISK_INFO_PROTOCOL* self, void* data, UINT32* size, UINT8* senseDataNumber);
  EFI_STATUS (*WhichIde)(EFI_DISK_INFO_PROTOCOL* self, UINT32* channel, UINT32* device);
};

// Firmware volumes

using EFI_FV_FILETYPE = UINT8;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_ALL = 0x00;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_RAW = 0x01;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_FREEFORM = 0x02;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_DRIVER = 0x07;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_APPLICATION = 0x09;

using EFI_SECTION_TYPE = UINT8;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_ALL = 0x00;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_PE32 = 0x10;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_DXE_DEPEX = 0x13;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_USER_INTERFACE = 0x15;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_FREEFORM_SUBTYPE_GUID = 0x18;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_RAW = 0x19;

using EFI_FV_ATTRIBUTES = UINT64;
using EFI_FV_FILE_ATTRIBUTES = UINT32;

struct EFI_FIRMWARE_VOLUME2_PROTOCOL {
  static constexpr EFI_GUID Guid = "220E73B6-6BDB-4413-8405-B974B108619A"_guid;

  EFI_STATUS (*GetVolumeAttributes)(const EFI_FIRMWARE_VOLUME2_PROTOCOL* self, EFI_FV_ATTRIBUTES* attributes);
  EFI_STATUS (*SetVolumeAttributes)(const EFI_FIRMWARE_VOLUME2_PROTOCOL* self, EFI_FV_ATTRIBUTES* attributes);
  // With a null *buffer the volume allocates it, and the caller frees it.
  EFI_STATUS(*ReadFile)
  (const EFI_FIRMWARE_VOLUME2_PROTOCOL* self, const EFI_GUID* name, void** buffer, UINTN* size,
   EFI_FV_FILETYPE* foundType, EFI_FV_FILE_ATTRIBUTES* attributes, UINT32* authenticationStatus);
  EFI_STATUS(*ReadSection)
  (const EFI_FIRMWARE_VOLUME2_PROTOCOL* self, const EFI_GUID* name, EFI_SECTION_TYPE type, UINTN instance,
   void** buffer, UINTN* size, UINT32* authenticationStatus);
  void* WriteFile;
  EFI_STATUS(*GetNextFile)
  (const EFI_FIRMWARE_VOLUME2_PROTOCOL* self, void* key, EFI_FV_FILETYPE* type, EFI_GUID* name,
   EFI_FV_FILE_ATTRIBUTES* attributes, UINTN* size);
  UINT32 KeySize;
  EFI_HANDLE ParentHandle;
  void* GetInfo;
  void* SetInfo;
};

// The platform's DXE services, a configuration table: only the slots that are called have a type.
struct EFI_DXE_SERVICES {
  static constexpr EFI_GUID Guid = "05AD34BA-6F02-4214-952E-4DA0398E2BB9"_guid;

  EFI_TABLE_HEADER Hdr;
  void* MemoryAndIoSpaceServices[13];
  EFI_STATUS (*Dispatch)();
  EFI_STATUS (*Schedule)(EFI_HANDLE volume, const EFI_GUID* file);
  EFI_STATUS (*Trust)(EFI_HANDLE volume, const EFI_GUID* file);
  EFI_STATUS (*ProcessFirmwareVolume)(const void* header, UINTN size, EFI_HANDLE* volume);
  void* SetMemorySpaceCapabilities;
};
