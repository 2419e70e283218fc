#include "support/device_path.h"

#include "support/protocol.h"

namespace {

// The bytes of the nodes before the end node, and whether a proper end node follows them.
struct PATH_BODY {
  ByteView Nodes;
  bool Terminated;
};

PATH_BODY BodyOf(ByteView path) {
  UINTN size = 0;
  for (const EFI_DEVICE_PATH& node : Nodes(path)) size += node.Length;
  const auto* end = path.Clip(size).As<EFI_DEVICE_PATH>();
  return {path.Clip(0, size), end && end->IsEnd() && end->Length == sizeof(EFI_DEVICE_PATH)};
}

// The pieces, one after the other, and an end node.
PoolBuffer JoinNodes(std::initializer_list<ByteView> pieces) {
  UINTN size = sizeof(END_OF_DEVICE_PATH);
  for (const ByteView piece : pieces) size += piece.size();
  PoolBuffer path;
  if (EFI_ERROR(path.Reserve(size))) return {};
  for (const ByteView piece : pieces) path.AppendAll(piece);
  path.AppendAll(BytesOf(END_OF_DEVICE_PATH));
  return path;
}

}  // namespace

const EFI_DEVICE_PATH* FirstNode(ByteView path) {
  for (const EFI_DEVICE_PATH& node : Nodes(path)) return &node;
  return nullptr;
}

const EFI_DEVICE_PATH* LastNode(ByteView path) {
  const EFI_DEVICE_PATH* last = nullptr;
  for (const EFI_DEVICE_PATH& node : Nodes(path)) last = &node;
  return last;
}

const EFI_DEVICE_PATH* FindNode(ByteView path, UINT8 type, UINT8 subType) {
  for (const EFI_DEVICE_PATH& node : Nodes(path)) {
    if (node.Is(type, subType)) return &node;
  }
  return nullptr;
}

UINTN GetDevicePathSize(ByteView path) {
  UINTN size = 0;
  for (const EFI_DEVICE_PATH& node : Nodes(path)) size += node.Length;
  const auto* end = path.Clip(size).As<EFI_DEVICE_PATH>();
  return end && end->IsEnd() ? size + sizeof(EFI_DEVICE_PATH) : size;
}

bool CheckDevicePath(ByteView path) { return BodyOf(path).Terminated; }

UINTN GetValidDevicePathSize(ByteView path) {
  const PATH_BODY body = BodyOf(path);
  return body.Terminated ? body.Nodes.size() + sizeof(EFI_DEVICE_PATH) : 0;
}

ByteView DevicePathBytes(const EFI_DEVICE_PATH* firmwarePath) {
  if (!firmwarePath) return {};
  // The firmware gives no size, so the walk is bounded only by the nodes themselves.
  const ByteView unbounded(firmwarePath, ~UINTN{0} - reinterpret_cast<UINTN>(firmwarePath));
  return unbounded.Clip(0, GetDevicePathSize(unbounded));
}

const EFI_DEVICE_PATH* AsDevicePath(ByteView path) {
  return CheckDevicePath(path) ? path.As<EFI_DEVICE_PATH>() : nullptr;
}

ByteView GetHandleDevicePath(EFI_HANDLE handle) {
  return handle ? DevicePathBytes(ProtocolOn<EFI_DEVICE_PATH>(handle)) : ByteView();
}

PoolBuffer DuplicateDevicePath(ByteView path) { return JoinNodes({BodyOf(path).Nodes}); }

PoolBuffer AppendDevicePath(ByteView first, ByteView second) {
  return JoinNodes({BodyOf(first).Nodes, BodyOf(second).Nodes});
}

PoolBuffer AppendValidDevicePaths(ByteView first, ByteView second) {
  const PATH_BODY head = BodyOf(first);
  const PATH_BODY tail = BodyOf(second);
  if ((!first.empty() && !head.Terminated) || (!second.empty() && !tail.Terminated)) return {};
  return JoinNodes({head.Nodes, tail.Nodes});
}

PoolBuffer AppendDeviceNode(ByteView path, const EFI_DEVICE_PATH& node) {
  if (node.Length < sizeof(EFI_DEVICE_PATH)) return {};
  return JoinNodes({BodyOf(path).Nodes, NodeBytes(node)});
}

PoolBuffer BuildFileDevicePath(EFI_HANDLE device, StringView fileName) {
  const UINTN nameBytes = (fileName.size() + 1) * sizeof(CHAR16);
  if (nameBytes > 0xFFFF - sizeof(EFI_DEVICE_PATH)) return {};
  const EFI_DEVICE_PATH header{MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP,
                               static_cast<UINT16>(sizeof(EFI_DEVICE_PATH) + nameBytes)};
  const CHAR16 terminator = 0;
  return JoinNodes({BodyOf(GetHandleDevicePath(device)).Nodes, BytesOf(header), ElementBytes(fileName),
                    BytesOf(terminator)});
}

PoolBuffer BuildFirmwareFilePath(EFI_HANDLE volume, const EFI_GUID& file) {
  const FIRMWARE_FILE_DEVICE_PATH node{HEADER_OF<FIRMWARE_FILE_DEVICE_PATH>, file};
  return JoinNodes({BodyOf(GetHandleDevicePath(volume)).Nodes, BytesOf(node)});
}
