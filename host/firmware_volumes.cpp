// Firmware volumes: files of sections on handles with Firmware Volume 2 and a volume device path. The
// driver's own volume holds the driver's file; tests add others.
#include <algorithm>
#include <list>

#include "host/firmware.h"
#include "host/internal.h"
#include "uefi/media.h"

namespace host {
namespace {

constexpr EFI_FV_ATTRIBUTES READ_STATUS = 0x4;
constexpr EFI_FV_ATTRIBUTES READ_ENABLED = 0x8;

struct VolumeObject {
  EFI_FIRMWARE_VOLUME2_PROTOCOL Protocol;  // first, so that the protocol's address is the object's
  EFI_GUID Name;
  std::vector<FirmwareFile> Files;
  std::vector<UINT8> Path;
  EFI_HANDLE Handle = nullptr;
};

std::list<VolumeObject> volumes;

const VolumeObject& Self(const EFI_FIRMWARE_VOLUME2_PROTOCOL* protocol) {
  return *reinterpret_cast<const VolumeObject*>(protocol);
}

const FirmwareFile* FindFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL* self, const EFI_GUID* name) {
  const auto& files = Self(self).Files;
  auto found =
      std::find_if(files.begin(), files.end(), [name](const FirmwareFile& f) { return f.Name == *name; });
  return found == files.end() ? nullptr : &*found;
}

// Fills the caller's buffer, or a new one when *buffer is null.
EFI_STATUS Deliver(const std::vector<UINT8>& bytes, void** buffer, UINTN* size) {
  if (!*buffer) {
    *buffer = detail::AllocateForDriver(bytes.size());
    if (!*buffer) return EFI_OUT_OF_RESOURCES;
    std::copy(bytes.begin(), bytes.end(), static_cast<UINT8*>(*buffer));
    *size = bytes.size();
    return EFI_SUCCESS;
  }
  const UINTN count = std::min<UINTN>(*size, bytes.size());
  std::copy_n(bytes.begin(), count, static_cast<UINT8*>(*buffer));
  const bool whole = *size >= bytes.size();
  *size = bytes.size();
  return whole ? EFI_SUCCESS : EFI_WARN_BUFFER_TOO_SMALL;
}

EFI_STATUS GetVolumeAttributes(const EFI_FIRMWARE_VOLUME2_PROTOCOL*, EFI_FV_ATTRIBUTES* attributes) {
  if (!attributes) return EFI_INVALID_PARAMETER;
  *attributes = READ_STATUS | READ_ENABLED;
  return EFI_SUCCESS;
}

EFI_STATUS SetVolumeAttributes(const EFI_FIRMWARE_VOLUME2_PROTOCOL*, EFI_FV_ATTRIBUTES*) {
  return EFI_ACCESS_DENIED;
}

EFI_STATUS ReadFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL* self, const EFI_GUID* name, void** buffer,
                    UINTN* size, EFI_FV_FILETYPE* foundType, EFI_FV_FILE_ATTRIBUTES* attributes,
                    UINT32* authentication) {
  if (!name || !size || !foundType || !attributes || !authentication) return EFI_INVALID_PARAMETER;
  const FirmwareFile* file = FindFile(self, name);
  if (!file) return EFI_NOT_FOUND;
  *foundType = file->Type;
  *attributes = 0;
  *authentication = 0;
  // A raw file is its bytes; any other file is its sections, as they lie in the volume.
  std::vector<UINT8> bytes;
  for (const FirmwareSection& section : file->Sections) {
    if (file->Type != EFI_FV_FILETYPE_RAW) {
      const UINT32 length = static_cast<UINT32>(section.Data.size() + 4);
      bytes.insert(bytes.end(), {static_cast<UINT8>(length), static_cast<UINT8>(length >> 8),
                                 static_cast<UINT8>(length >> 16), section.Type});
    }
    bytes.insert(bytes.end(), section.Data.begin(), section.Data.end());
    while (file->Type != EFI_FV_FILETYPE_RAW && bytes.size() % 4 != 0) bytes.push_back(0);
  }
  if (!buffer) {
    *size = bytes.size();
    return EFI_SUCCESS;
  }
  return Deliver(bytes, buffer, size);
}

EFI_STATUS ReadSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL* self, const EFI_GUID* name, EFI_SECTION_TYPE type,
                       UINTN instance, void** buffer, UINTN* size, UINT32* authentication) {
  if (!name || !buffer || !size || !authentication) return EFI_INVALID_PARAMETER;
  const FirmwareFile* file = FindFile(self, name);
  if (!file) return EFI_NOT_FOUND;
  *authentication = 0;
  for (const FirmwareSection& section : file->Sections) {
    if ((type == EFI_SECTION_ALL || section.Type == type) && instance-- == 0) {
      return Deliver(section.Data, buffer, size);
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS GetNextFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL* self, void* key, EFI_FV_FILETYPE* type,
                       EFI_GUID* name, EFI_FV_FILE_ATTRIBUTES* attributes, UINTN* size) {
  if (!key || !type || !name || !attributes || !size) return EFI_INVALID_PARAMETER;
  auto& position = *static_cast<UINTN*>(key);  // the index of the next file to look at
  const auto& files = Self(self).Files;
  for (; position < files.size(); ++position) {
    const FirmwareFile& file = files[position];
    if (*type != EFI_FV_FILETYPE_ALL && file.Type != *type) continue;
    ++position;
    *type = file.Type;
    *name = file.Name;
    *attributes = 0;
    *size = 0;
    for (const FirmwareSection& section : file.Sections) *size += section.Data.size() + 4;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

void Install(VolumeObject& volume) {
  volume.Protocol = {GetVolumeAttributes, SetVolumeAttributes, ReadFile, ReadSection, nullptr,
                     GetNextFile,         sizeof(UINTN),       nullptr,  nullptr,     nullptr};
  MEDIA_VENDOR_DEVICE_PATH node{{MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_VOL_DP, sizeof(node)}, volume.Name};
  volume.Path = detail::TerminatedPath({reinterpret_cast<const UINT8*>(&node), sizeof(node)});
  volume.Handle = nullptr;
  detail::InstallInterface(&volume.Handle, EFI_DEVICE_PATH::Guid, volume.Path.data());
  detail::InstallInterface(&volume.Handle, EFI_FIRMWARE_VOLUME2_PROTOCOL::Guid, &volume.Protocol);
}

}  // namespace

EFI_HANDLE AddFirmwareVolume(const EFI_GUID& name, std::vector<FirmwareFile> files) {
  auto existing = std::find_if(volumes.begin(), volumes.end(), [&](const auto& v) { return v.Name == name; });
  if (existing != volumes.end()) {
    existing->Files = std::move(files);
    return existing->Handle;
  }
  VolumeObject& volume = volumes.emplace_back();
  volume.Name = name;
  volume.Files = std::move(files);
  Install(volume);
  return volume.Handle;
}

std::vector<UINT8> FirmwareFilePath(EFI_HANDLE volume, const EFI_GUID& file) {
  auto found =
      std::find_if(volumes.begin(), volumes.end(), [volume](const auto& v) { return v.Handle == volume; });
  if (found == volumes.end()) throw std::logic_error("no such firmware volume");
  std::vector<UINT8> nodes(
      detail::PathNodes(reinterpret_cast<const EFI_DEVICE_PATH*>(found->Path.data())).size());
  std::copy_n(found->Path.begin(), nodes.size(), nodes.begin());
  const FIRMWARE_FILE_DEVICE_PATH node{HEADER_OF<FIRMWARE_FILE_DEVICE_PATH>, file};
  const auto* bytes = reinterpret_cast<const UINT8*>(&node);
  nodes.insert(nodes.end(), bytes, bytes + sizeof(node));
  return detail::TerminatedPath(nodes);
}

namespace detail {

void ResetFirmwareVolumes(bool powerOn) {
  if (powerOn) {
    volumes.clear();
    return;
  }
  for (VolumeObject& volume : volumes) Install(volume);
}

}  // namespace detail
}  // namespace host
