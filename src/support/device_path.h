// Walking, measuring and joining device paths.
//
// A path travels as a ByteView, so that no walk passes the end of the variable it came from. Paths that
// these functions build are always terminated, and test false when memory ran out.
#pragma once

#include "support/text.h"
#include "uefi/device_path.h"

class DevicePathNodes {
 public:
  struct End {};

  class Iterator {
   public:
    explicit Iterator(ByteView rest) : rest_(rest) {}
    const EFI_DEVICE_PATH& operator*() const { return *rest_.As<EFI_DEVICE_PATH>(); }
    void operator++() { rest_ = rest_.Clip((**this).Length); }
    bool operator==(End) const {
      const auto* node = rest_.As<EFI_DEVICE_PATH>();
      return !node || node->Type == 0 || node->IsEnd() || node->Length < sizeof(*node) ||
             node->Length > rest_.size();
    }

   private:
    ByteView rest_;
  };

  explicit DevicePathNodes(ByteView path) : path_(path) {}
  Iterator begin() const { return Iterator(path_); }
  End end() const { return {}; }

 private:
  ByteView path_;
};

// The nodes before the end node. The walk also ends at a short or overlong node.
inline DevicePathNodes Nodes(ByteView path) { return DevicePathNodes(path); }

inline ByteView NodeBytes(const EFI_DEVICE_PATH& node) { return {&node, node.Length}; }

// Both are null when the path has no node.
const EFI_DEVICE_PATH* FirstNode(ByteView path);
const EFI_DEVICE_PATH* LastNode(ByteView path);

// The first node of a kind, or null: FindNode<SATA_DEVICE_PATH>(path).
const EFI_DEVICE_PATH* FindNode(ByteView path, UINT8 type, UINT8 subType);

template <class Node>
const Node* FindNode(ByteView path) {
  const EFI_DEVICE_PATH* node = FindNode(path, Node::NodeType, Node::NodeSubType);
  return node ? node->As<Node>() : nullptr;
}

// The bytes of the well-formed nodes, with the end node when they reach one.
UINTN GetDevicePathSize(ByteView path);

// Whether well-formed nodes lead to a proper end node. Only such a path may be given to the firmware.
bool CheckDevicePath(ByteView path);
UINTN GetValidDevicePathSize(ByteView path);  // 0 unless CheckDevicePath holds

// Between the firmware's bare pointers and views. Null and the empty view stand for each other, and
// AsDevicePath also gives null for a path that CheckDevicePath refuses.
ByteView DevicePathBytes(const EFI_DEVICE_PATH* firmwarePath);
const EFI_DEVICE_PATH* AsDevicePath(ByteView path);

// Empty when the handle has no path.
ByteView GetHandleDevicePath(EFI_HANDLE handle);

PoolBuffer DuplicateDevicePath(ByteView path);
PoolBuffer AppendDevicePath(ByteView first, ByteView second);
PoolBuffer AppendValidDevicePaths(ByteView first, ByteView second);  // refuses a malformed path
PoolBuffer AppendDeviceNode(ByteView path, const EFI_DEVICE_PATH& node);

// The path of a file on a device, or the file node alone when the device is null.
PoolBuffer BuildFileDevicePath(EFI_HANDLE device, StringView fileName);

// The path of a file in a firmware volume.
PoolBuffer BuildFirmwareFilePath(EFI_HANDLE volume, const EFI_GUID& file);
