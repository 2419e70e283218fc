// Files on the machine's volumes, for the platform services that load applications and keep backups.
#pragma once

#include <optional>
#include <utility>

#include "support/pool.h"
#include "support/text.h"
#include "uefi/media.h"

// An open file or directory, closed with its owner.
class OpenFile {
 public:
  constexpr OpenFile() = default;
  explicit OpenFile(EFI_FILE_PROTOCOL* file) : file_(file) {}
  OpenFile(OpenFile&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}
  OpenFile& operator=(OpenFile&& other) noexcept {
    std::swap(file_, other.file_);
    return *this;
  }
  ~OpenFile() {
    if (file_) file_->Close(file_);
  }

  explicit operator bool() const { return file_ != nullptr; }
  EFI_FILE_PROTOCOL* get() const { return file_; }
  EFI_FILE_PROTOCOL* operator->() const { return file_; }

  // Closes and deletes the file; false when it could not be deleted (it is closed all the same).
  bool Delete() {
    EFI_FILE_PROTOCOL* file = std::exchange(file_, nullptr);
    return file && !EFI_ERROR(file->Delete(file));
  }

 private:
  EFI_FILE_PROTOCOL* file_ = nullptr;
};

// The root directory of the handle's file system; empty when it has none or it cannot be opened.
OpenFile OpenVolumeRoot(EFI_HANDLE volume);

OpenFile OpenPath(const OpenFile& root, const CHAR16* path, UINT64 mode = EFI_FILE_MODE_READ,
                  UINT64 attributes = 0);

// The file's size in bytes, or nothing when it cannot be asked.
std::optional<UINT64> FileSize(const OpenFile& file);

// The whole file; tests false when it cannot be opened or read whole.
PoolBuffer ReadWholeFile(const OpenFile& root, const CHAR16* path);
