#include "platform/services/files.h"

#include "support/protocol.h"

OpenFile OpenVolumeRoot(EFI_HANDLE volume) {
  auto* fileSystem = ProtocolOn<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(volume);
  EFI_FILE_PROTOCOL* root = nullptr;
  if (!fileSystem || EFI_ERROR(fileSystem->OpenVolume(fileSystem, &root))) return {};
  return OpenFile(root);
}

OpenFile OpenPath(const OpenFile& root, const CHAR16* path, UINT64 mode, UINT64 attributes) {
  EFI_FILE_PROTOCOL* file = nullptr;
  if (!root || EFI_ERROR(root->Open(root.get(), &file, path, mode, attributes))) return {};
  return OpenFile(file);
}

std::optional<UINT64> FileSize(const OpenFile& file) {
  UINTN size = 0;
  if (file->GetInfo(file.get(), &EFI_FILE_INFO::Guid, &size, nullptr) != EFI_BUFFER_TOO_SMALL ||
      size < sizeof(EFI_FILE_INFO))
    return std::nullopt;
  auto info = PoolBuffer::Zeroed(size);
  if (!info || EFI_ERROR(file->GetInfo(file.get(), &EFI_FILE_INFO::Guid, &size, info.data())))
    return std::nullopt;
  return reinterpret_cast<const EFI_FILE_INFO*>(info.data())->FileSize;
}

PoolBuffer ReadWholeFile(const OpenFile& root, const CHAR16* path) {
  OpenFile file = OpenPath(root, path);
  if (!file) return {};
  const std::optional<UINT64> size = FileSize(file);
  if (!size || *size > ~UINTN{0} / 2) return {};
  auto contents = PoolBuffer::Zeroed(static_cast<UINTN>(*size));
  if (!contents) return {};
  UINTN read = contents.size();
  if (EFI_ERROR(file->Read(file.get(), &read, contents.data())) || read != contents.size()) return {};
  return contents;
}
