// Device-path nodes. support/device_path.h walks and builds them.
#pragma once

#include "uefi/base.h"

inline constexpr UINT8 HARDWARE_DEVICE_PATH = 1;
inline constexpr UINT8 HW_PCI_DP = 1;
inline constexpr UINT8 HW_PCCARD_DP = 2;
inline constexpr UINT8 HW_VENDOR_DP = 4;

inline constexpr UINT8 ACPI_DEVICE_PATH = 2;
inline constexpr UINT8 ACPI_DP = 1;

inline constexpr UINT8 MESSAGING_DEVICE_PATH = 3;
inline constexpr UINT8 MSG_ATAPI_DP = 1;
inline constexpr UINT8 MSG_SCSI_DP = 2;
inline constexpr UINT8 MSG_USB_DP = 5;
inline constexpr UINT8 MSG_VENDOR_DP = 10;
inline constexpr UINT8 MSG_MAC_ADDR_DP = 11;
inline constexpr UINT8 MSG_IPV4_DP = 12;
inline constexpr UINT8 MSG_IPV6_DP = 13;
inline constexpr UINT8 MSG_USB_CLASS_DP = 15;
inline constexpr UINT8 MSG_USB_WWID_DP = 16;
inline constexpr UINT8 MSG_SATA_DP = 18;

inline constexpr UINT8 MEDIA_DEVICE_PATH = 4;
inline constexpr UINT8 MEDIA_HARDDRIVE_DP = 1;
inline constexpr UINT8 MEDIA_CDROM_DP = 2;
inline constexpr UINT8 MEDIA_VENDOR_DP = 3;
inline constexpr UINT8 MEDIA_FILEPATH_DP = 4;
inline constexpr UINT8 MEDIA_PIWG_FW_FILE_DP = 6;
inline constexpr UINT8 MEDIA_PIWG_FW_VOL_DP = 7;

inline constexpr UINT8 BBS_DEVICE_PATH = 5;
inline constexpr UINT8 BBS_BBS_DP = 1;

inline constexpr UINT8 END_DEVICE_PATH_TYPE = 0x7F;
inline constexpr UINT8 END_ENTIRE_DEVICE_PATH_SUBTYPE = 0xFF;

// The header of every node, and the protocol whose interface is the first node of a handle's path.
struct [[gnu::packed]] EFI_DEVICE_PATH {
  static constexpr EFI_GUID Guid = "09576E91-6D3F-11D2-8E39-00A0C969723B"_guid;

  UINT8 Type;
  UINT8 SubType;
  UINT16 Length;

  // EFI 1.1 kept a flag in the type's top bit, and stored paths may still carry it.
  constexpr UINT8 Kind() const { return Type & 0x7F; }
  constexpr bool Is(UINT8 type, UINT8 subType) const { return Kind() == type && SubType == subType; }
  constexpr bool IsEnd() const { return Is(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE); }

  // This node as a Node, or null when it is of another kind or too short to be one.
  template <class Node>
  const Node* As() const {
    const bool matches = Is(Node::NodeType, Node::NodeSubType) && Length >= sizeof(Node);
    return matches ? reinterpret_cast<const Node*>(this) : nullptr;
  }
};
static_assert(sizeof(EFI_DEVICE_PATH) == 4);

inline constexpr EFI_DEVICE_PATH END_OF_DEVICE_PATH{END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4};

// The header of a Node with nothing behind its fixed fields.
template <class Node>
inline constexpr EFI_DEVICE_PATH HEADER_OF{Node::NodeType, Node::NodeSubType, sizeof(Node)};

struct [[gnu::packed]] PCI_DEVICE_PATH {
  static constexpr UINT8 NodeType = HARDWARE_DEVICE_PATH, NodeSubType = HW_PCI_DP;
  EFI_DEVICE_PATH Header;
  UINT8 Function;
  UINT8 Device;
};
static_assert(sizeof(PCI_DEVICE_PATH) == 6);

struct [[gnu::packed]] PCCARD_DEVICE_PATH {
  static constexpr UINT8 NodeType = HARDWARE_DEVICE_PATH, NodeSubType = HW_PCCARD_DP;
  EFI_DEVICE_PATH Header;
  UINT8 FunctionNumber;
};
static_assert(sizeof(PCCARD_DEVICE_PATH) == 5);

template <UINT8 Type, UINT8 SubType>
struct [[gnu::packed]] GUID_DEVICE_PATH {
  static constexpr UINT8 NodeType = Type, NodeSubType = SubType;
  EFI_DEVICE_PATH Header;
  EFI_GUID Guid;
};
using HW_VENDOR_DEVICE_PATH = GUID_DEVICE_PATH<HARDWARE_DEVICE_PATH, HW_VENDOR_DP>;
using MSG_VENDOR_DEVICE_PATH = GUID_DEVICE_PATH<MESSAGING_DEVICE_PATH, MSG_VENDOR_DP>;
using MEDIA_VENDOR_DEVICE_PATH = GUID_DEVICE_PATH<MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP>;
using FIRMWARE_FILE_DEVICE_PATH = GUID_DEVICE_PATH<MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP>;
static_assert(sizeof(FIRMWARE_FILE_DEVICE_PATH) == 20);

struct [[gnu::packed]] ATAPI_DEVICE_PATH {
  static constexpr UINT8 NodeType = MESSAGING_DEVICE_PATH, NodeSubType = MSG_ATAPI_DP;
  EFI_DEVICE_PATH Header;
  UINT8 PrimarySecondary;
  UINT8 SlaveMaster;
  UINT16 Lun;
};
static_assert(sizeof(ATAPI_DEVICE_PATH) == 8);

struct [[gnu::packed]] SCSI_DEVICE_PATH {
  static constexpr UINT8 NodeType = MESSAGING_DEVICE_PATH, NodeSubType = MSG_SCSI_DP;
  EFI_DEVICE_PATH Header;
  UINT16 Pun;
  UINT16 Lun;
};
static_assert(sizeof(SCSI_DEVICE_PATH) == 8);

struct [[gnu::packed]] USB_DEVICE_PATH {
  static constexpr UINT8 NodeType = MESSAGING_DEVICE_PATH, NodeSubType = MSG_USB_DP;
  EFI_DEVICE_PATH Header;
  UINT8 ParentPortNumber;
  UINT8 InterfaceNumber;
};
static_assert(sizeof(USB_DEVICE_PATH) == 6);

struct [[gnu::packed]] USB_CLASS_DEVICE_PATH {
  static constexpr UINT8 NodeType = MESSAGING_DEVICE_PATH, NodeSubType = MSG_USB_CLASS_DP;
  EFI_DEVICE_PATH Header;
  UINT16 VendorId;
  UINT16 ProductId;
  UINT8 DeviceClass;
  UINT8 DeviceSubClass;
  UINT8 DeviceProtocol;
};
static_assert(sizeof(USB_CLASS_DEVICE_PATH) == 11);

// The serial number fills the rest of the node, as UCS-2.
struct [[gnu::packed]] USB_WWID_DEVICE_PATH {
  static constexpr UINT8 NodeType = MESSAGING_DEVICE_PATH, NodeSubType = MSG_USB_WWID_DP;
  EFI_DEVICE_PATH Header;
  UINT16 InterfaceNumber;
  UINT16 VendorId;
  UINT16 ProductId;
};
static_assert(sizeof(USB_WWID_DEVICE_PATH) == 10);

struct [[gnu::packed]] SATA_DEVICE_PATH {
  static constexpr UINT8 NodeType = MESSAGING_DEVICE_PATH, NodeSubType = MSG_SATA_DP;
  EFI_DEVICE_PATH Header;
  UINT16 HBAPortNumber;
  UINT16 PortMultiplierPortNumber;
  UINT16 Lun;
};
static_assert(sizeof(SATA_DEVICE_PATH) == 10);

inline constexpr UINT8 MBR_TYPE_PCAT = 1;
inline constexpr UINT8 MBR_TYPE_GPT = 2;
inline constexpr UINT8 SIGNATURE_TYPE_MBR = 1;
inline constexpr UINT8 SIGNATURE_TYPE_GUID = 2;

struct [[gnu::packed]] HARDDRIVE_DEVICE_PATH {
  static constexpr UINT8 NodeType = MEDIA_DEVICE_PATH, NodeSubType = MEDIA_HARDDRIVE_DP;
  EFI_DEVICE_PATH Header;
  UINT32 PartitionNumber;
  UINT64 PartitionStart;
  UINT64 PartitionSize;
  EFI_GUID Signature;  // an MBR signature lies in Data1
  UINT8 MBRType;
  UINT8 SignatureType;
};
static_assert(sizeof(HARDDRIVE_DEVICE_PATH) == 42);

struct [[gnu::packed]] CDROM_DEVICE_PATH {
  static constexpr UINT8 NodeType = MEDIA_DEVICE_PATH, NodeSubType = MEDIA_CDROM_DP;
  EFI_DEVICE_PATH Header;
  UINT32 BootEntry;
  UINT64 PartitionStart;
  UINT64 PartitionSize;
};
static_assert(sizeof(CDROM_DEVICE_PATH) == 24);

inline constexpr UINT16 BBS_TYPE_FLOPPY = 1;
inline constexpr UINT16 BBS_TYPE_HARDDRIVE = 2;
inline constexpr UINT16 BBS_TYPE_CDROM = 3;
inline constexpr UINT16 BBS_TYPE_PCMCIA = 4;
inline constexpr UINT16 BBS_TYPE_USB = 5;
inline constexpr UINT16 BBS_TYPE_EMBEDDED_NETWORK = 6;
inline constexpr UINT16 BBS_TYPE_BEV = 0x80;

// An ASCII description fills the rest of the node.
struct [[gnu::packed]] BBS_BBS_DEVICE_PATH {
  static constexpr UINT8 NodeType = BBS_DEVICE_PATH, NodeSubType = BBS_BBS_DP;
  EFI_DEVICE_PATH Header;
  UINT16 DeviceType;
  UINT16 StatusFlag;
};
static_assert(sizeof(BBS_BBS_DEVICE_PATH) == 8);

struct EFI_DEVICE_PATH_TO_TEXT_PROTOCOL {
  static constexpr EFI_GUID Guid = "8B843E20-8132-4852-90CC-551A4E4A7F1C"_guid;
  CHAR16* (*ConvertDeviceNodeToText)(const EFI_DEVICE_PATH*, BOOLEAN displayOnly, BOOLEAN allowShortcuts);
  CHAR16* (*ConvertDevicePathToText)(const EFI_DEVICE_PATH*, BOOLEAN displayOnly, BOOLEAN allowShortcuts);
};
