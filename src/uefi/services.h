// Firmware services that are called by role: collation, status codes, ACPI and SMBIOS tables,
// driver names and health, USB devices and the system timer.
#pragma once

#include "uefi/device_path.h"
#include "uefi/system_table.h"

struct EFI_UNICODE_COLLATION_PROTOCOL {
  static constexpr EFI_GUID Guid = "A4C751FC-23AE-4C3E-92E9-4964CF63F349"_guid;
  // The EFI 1.1 protocol, with the same members and ISO 639-2 language codes.
  static constexpr EFI_GUID LegacyGuid = "1D85CD7F-F43D-11D2-9A0C-0090273FC14D"_guid;

  INTN (*StriColl)(EFI_UNICODE_COLLATION_PROTOCOL* self, const CHAR16* a, const CHAR16* b);
  BOOLEAN (*MetaiMatch)(EFI_UNICODE_COLLATION_PROTOCOL* self, const CHAR16* text, const CHAR16* pattern);
  void (*StrLwr)(EFI_UNICODE_COLLATION_PROTOCOL* self, CHAR16* text);
  void (*StrUpr)(EFI_UNICODE_COLLATION_PROTOCOL* self, CHAR16* text);
  void (*FatToStr)(EFI_UNICODE_COLLATION_PROTOCOL* self, UINTN fatSize, const CHAR8* fat, CHAR16* text);
  BOOLEAN (*StrToFat)(EFI_UNICODE_COLLATION_PROTOCOL* self, const CHAR16* text, UINTN fatSize, CHAR8* fat);
  const CHAR8* SupportedLanguages;
};

// Status codes

struct EFI_STATUS_CODE_DATA {
  UINT16 HeaderSize;
  UINT16 Size;
  EFI_GUID Type;
};

struct EFI_STATUS_CODE_PROTOCOL {
  static constexpr EFI_GUID Guid = "D2B2B828-0826-48A7-B3DF-983C006024F0"_guid;

  EFI_STATUS(*ReportStatusCode)
  (UINT32 type, UINT32 value, UINT32 instance, const EFI_GUID* callerId, const EFI_STATUS_CODE_DATA* data);
};

// ACPI

inline constexpr EFI_GUID EFI_ACPI_20_TABLE_GUID = "8868E871-E4F1-11D3-BC22-0080C73C8881"_guid;
inline constexpr EFI_GUID EFI_ACPI_10_TABLE_GUID = "EB9D2D30-2D88-11D3-9A16-0090273FC14D"_guid;

struct [[gnu::packed]] EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER {
  UINT64 Signature;  // "RSD PTR "
  UINT8 Checksum;
  UINT8 OemId[6];
  UINT8 Revision;
  UINT32 RsdtAddress;
  UINT32 Length;
  UINT64 XsdtAddress;
  UINT8 ExtendedChecksum;
  UINT8 Reserved[3];
};
static_assert(sizeof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER) == 36);

struct [[gnu::packed]] EFI_ACPI_DESCRIPTION_HEADER {
  UINT32 Signature;
  UINT32 Length;
  UINT8 Revision;
  UINT8 Checksum;
  UINT8 OemId[6];
  UINT64 OemTableId;
  UINT32 OemRevision;
  UINT32 CreatorId;
  UINT32 CreatorRevision;
};
static_assert(sizeof(EFI_ACPI_DESCRIPTION_HEADER) == 36);

struct EFI_ACPI_TABLE_PROTOCOL {
  static constexpr EFI_GUID Guid = "FFE06BDD-6107-46A6-7BB2-5A9C7EC5275C"_guid;

  EFI_STATUS (*InstallAcpiTable)(EFI_ACPI_TABLE_PROTOCOL* self, const void* table, UINTN size, UINTN* key);
  EFI_STATUS (*UninstallAcpiTable)(EFI_ACPI_TABLE_PROTOCOL* self, UINTN key);
};

// The PI specification's view of the installed tables; its keys are those of the ACPI Table protocol.
using EFI_ACPI_TABLE_VERSION = UINT32;

struct EFI_ACPI_SDT_PROTOCOL {
  static constexpr EFI_GUID Guid = "EB97088E-CFDF-49C6-BE4B-D906A5B20E86"_guid;

  EFI_ACPI_TABLE_VERSION AcpiVersion;
  // EFI_NOT_FOUND past the last table.
  EFI_STATUS(*GetAcpiTable)
  (UINTN index, EFI_ACPI_DESCRIPTION_HEADER** table, EFI_ACPI_TABLE_VERSION* version, UINTN* key);
};

// SMBIOS

inline constexpr EFI_GUID SMBIOS_TABLE_GUID = "EB9D2D31-2D88-11D3-9A16-0090273FC14D"_guid;
inline constexpr EFI_GUID SMBIOS3_TABLE_GUID = "F2FD1544-9794-4A2C-992E-E5BBCF20E394"_guid;

struct [[gnu::packed]] SMBIOS_TABLE_ENTRY_POINT {
  UINT8 AnchorString[4];  // "_SM_"
  UINT8 EntryPointStructureChecksum;
  UINT8 EntryPointLength;
  UINT8 MajorVersion;
  UINT8 MinorVersion;
  UINT16 MaxStructureSize;
  UINT8 EntryPointRevision;
  UINT8 FormattedArea[5];
  UINT8 IntermediateAnchorString[5];  // "_DMI_"
  UINT8 IntermediateChecksum;
  UINT16 TableLength;
  UINT32 TableAddress;
  UINT16 NumberOfSmbiosStructures;
  UINT8 SmbiosBcdRevision;
};
static_assert(sizeof(SMBIOS_TABLE_ENTRY_POINT) == 31);

struct [[gnu::packed]] SMBIOS_TABLE_3_0_ENTRY_POINT {
  UINT8 AnchorString[5];  // "_SM3_"
  UINT8 EntryPointStructureChecksum;
  UINT8 EntryPointLength;
  UINT8 MajorVersion;
  UINT8 MinorVersion;
  UINT8 DocRev;
  UINT8 EntryPointRevision;
  UINT8 Reserved;
  UINT32 TableMaximumSize;
  UINT64 TableAddress;
};
static_assert(sizeof(SMBIOS_TABLE_3_0_ENTRY_POINT) == 24);

// Each structure is followed by its strings, each terminated, and one more zero byte.
struct [[gnu::packed]] SMBIOS_STRUCTURE {
  UINT8 Type;
  UINT8 Length;
  UINT16 Handle;
};
static_assert(sizeof(SMBIOS_STRUCTURE) == 4);

// Drivers

struct EFI_COMPONENT_NAME2_PROTOCOL {
  static constexpr EFI_GUID Guid = "6A7A5CFF-E8D9-4F70-BADA-75AB3025CE14"_guid;

  EFI_STATUS (*GetDriverName)(EFI_COMPONENT_NAME2_PROTOCOL* self, const CHAR8* language, CHAR16** name);
  EFI_STATUS(*GetControllerName)
  (EFI_COMPONENT_NAME2_PROTOCOL* self, EFI_HANDLE controller, EFI_HANDLE child, const CHAR8* language,
   CHAR16** name);
  const CHAR8* SupportedLanguages;
};

enum EFI_DRIVER_HEALTH_STATUS : UINT32 {
  EfiDriverHealthStatusHealthy,
  EfiDriverHealthStatusRepairRequired,
  EfiDriverHealthStatusConfigurationRequired,
  EfiDriverHealthStatusFailed,
  EfiDriverHealthStatusReconnectRequired,
  EfiDriverHealthStatusRebootRequired,
};

// A list of these ends with a null HiiHandle.
struct EFI_DRIVER_HEALTH_HII_MESSAGE {
  EFI_HII_HANDLE HiiHandle;
  EFI_STRING_ID StringId;
  UINT64 MessageCode;
};

using EFI_DRIVER_HEALTH_REPAIR_NOTIFY = EFI_STATUS (*)(UINTN value, UINTN limit);

struct EFI_DRIVER_HEALTH_PROTOCOL {
  static constexpr EFI_GUID Guid = "2A534210-9280-41D8-AE79-CADA01A2B127"_guid;

  EFI_STATUS(*GetHealthStatus)
  (EFI_DRIVER_HEALTH_PROTOCOL* self, EFI_HANDLE controller, EFI_HANDLE child,
   EFI_DRIVER_HEALTH_STATUS* status, EFI_DRIVER_HEALTH_HII_MESSAGE** messages, EFI_HII_HANDLE* formHiiHandle);
  EFI_STATUS(*Repair)
  (EFI_DRIVER_HEALTH_PROTOCOL* self, EFI_HANDLE controller, EFI_HANDLE child,
   EFI_DRIVER_HEALTH_REPAIR_NOTIFY progress);
};

// USB devices

struct [[gnu::packed]] EFI_USB_DEVICE_DESCRIPTOR {
  UINT8 Length;
  UINT8 DescriptorType;
  UINT16 BcdUSB;
  UINT8 DeviceClass;
  UINT8 DeviceSubClass;
  UINT8 DeviceProtocol;
  UINT8 MaxPacketSize0;
  UINT16 IdVendor;
  UINT16 IdProduct;
  UINT16 BcdDevice;
  UINT8 StrManufacturer;
  UINT8 StrProduct;
  UINT8 StrSerialNumber;
  UINT8 NumConfigurations;
};
static_assert(sizeof(EFI_USB_DEVICE_DESCRIPTOR) == 18);

struct [[gnu::packed]] EFI_USB_INTERFACE_DESCRIPTOR {
  UINT8 Length;
  UINT8 DescriptorType;
  UINT8 InterfaceNumber;
  UINT8 AlternateSetting;
  UINT8 NumEndpoints;
  UINT8 InterfaceClass;
  UINT8 InterfaceSubClass;
  UINT8 InterfaceProtocol;
  UINT8 Interface;
};
static_assert(sizeof(EFI_USB_INTERFACE_DESCRIPTOR) == 9);

// Only the descriptor reads are called; the transfers keep their places.
struct EFI_USB_IO_PROTOCOL {
  static constexpr EFI_GUID Guid = "2B2F68D6-0CD2-44CF-8E8B-BBA20B1B5B75"_guid;

  void* Transfers[6];
  EFI_STATUS (*UsbGetDeviceDescriptor)(EFI_USB_IO_PROTOCOL* self, EFI_USB_DEVICE_DESCRIPTOR* descriptor);
  void* UsbGetConfigDescriptor;
  EFI_STATUS(*UsbGetInterfaceDescriptor)
  (EFI_USB_IO_PROTOCOL* self, EFI_USB_INTERFACE_DESCRIPTOR* descriptor);
  void* UsbGetEndpointDescriptor;
  EFI_STATUS(*UsbGetStringDescriptor)
  (EFI_USB_IO_PROTOCOL* self, UINT16 languageId, UINT8 stringId, CHAR16** text);
  EFI_STATUS (*UsbGetSupportedLanguages)(EFI_USB_IO_PROTOCOL* self, UINT16** languages, UINT16* tableSize);
  void* UsbPortReset;
};

// The system timer, whose period the firmware's clock ticks at.
struct EFI_TIMER_ARCH_PROTOCOL {
  static constexpr EFI_GUID Guid = "26BACCB3-6F42-11D4-BCE7-0080C73C8881"_guid;

  void* RegisterHandler;
  EFI_STATUS (*SetTimerPeriod)(EFI_TIMER_ARCH_PROTOCOL* self, UINT64 period);
  EFI_STATUS (*GetTimerPeriod)(EFI_TIMER_ARCH_PROTOCOL* self, UINT64* period);
  void* GenerateSoftInterrupt;
};

// PCI I/O: only the configuration-space accessors are called; the others keep their places.
enum EFI_PCI_IO_PROTOCOL_WIDTH : UINT32 {
  EfiPciIoWidthUint8,
  EfiPciIoWidthUint16,
  EfiPciIoWidthUint32,
  EfiPciIoWidthUint64,
};

struct EFI_PCI_IO_PROTOCOL;
using EFI_PCI_IO_PROTOCOL_CONFIG = EFI_STATUS (*)(EFI_PCI_IO_PROTOCOL* self, EFI_PCI_IO_PROTOCOL_WIDTH width,
                                                  UINT32 offset, UINTN count, void* buffer);

struct EFI_PCI_IO_PROTOCOL {
  static constexpr EFI_GUID Guid = "4CF5B200-68B8-4CA5-9EEC-B23E3F50029A"_guid;

  void* PollMem;
  void* PollIo;
  void* Mem[2];
  void* Io[2];
  struct {
    EFI_PCI_IO_PROTOCOL_CONFIG Read;
    EFI_PCI_IO_PROTOCOL_CONFIG Write;
  } Pci;
};

// Hand-off blocks: the first one of the list, the phase hand-off, carries the boot mode.
inline constexpr EFI_GUID HOB_LIST_GUID = "7739F24C-93D7-11D4-9A3A-0090273FC14D"_guid;

enum EFI_BOOT_MODE : UINT32 {
  BOOT_WITH_FULL_CONFIGURATION = 0x00,
  BOOT_IN_RECOVERY_MODE = 0x20,
};

struct EFI_HOB_GENERIC_HEADER {
  UINT16 HobType;
  UINT16 HobLength;
  UINT32 Reserved;
};

inline constexpr UINT16 EFI_HOB_TYPE_HANDOFF = 0x0001;

struct EFI_HOB_HANDOFF_INFO_TABLE {
  EFI_HOB_GENERIC_HEADER Header;
  UINT32 Version;
  EFI_BOOT_MODE BootMode;
};
