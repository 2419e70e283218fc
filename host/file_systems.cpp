// Disks: volumes of files that tests create in memory, each with a simple file system, block I/O and
// disk I/O on one handle. Volumes survive a reset, on new handles; power-on takes them away.
#include <algorithm>
#include <list>
#include <map>
#include <memory>

#include "host/firmware.h"
#include "host/internal.h"
#include "uefi/media.h"

namespace host {
namespace {

// Keeps every test disk in one list, each with its files in maps and its raw blocks in a separate
// byte vector, and hands the driver protocol structures that lead back to them. A call on a file
// system, block I/O or disk I/O protocol finds its disk by comparing addresses; a call on a file
// casts the protocol to the open-file object, which points at its disk. File calls work on the
// maps and block calls on the byte vector, so neither sees what the other writes. Open files sit
// in a second list that a reset empties, and disks are installed again from the state they kept.
constexpr UINT32 BLOCK_SIZE = 512;

// Folds A to Z only; other letters, accented ones included, stay as they are and so still differ
// by case. Every key of the file and directory maps goes through here, and lookups must do the
// same.
std::u16string Lower(std::u16string_view text) {
  std::u16string lower(text);
  for (CHAR16& c : lower) {
    if (c >= u'A' && c <= u'Z') c = static_cast<CHAR16>(c + 0x20);
  }
  return lower;
}

// Names are kept without a leading '\', with '\' between their parts.
std::optional<std::u16string> Normalise(std::u16string_view base, std::u16string_view name) {
  std::vector<std::u16string> parts;
  const auto split = [&](std::u16string_view path) {
    while (!path.empty()) {
      const auto part = path.substr(0, path.find(u'\\'));
      // The last part has no '\' behind it, so the step is capped: for "boot" it is 4, not 5, as
      // remove_prefix may not pass the end.
      path.remove_prefix(std::min(part.size() + 1, path.size()));
      if (part.empty() || part == u".") continue;
      if (part == u"..") {
        if (parts.empty()) return false;
        parts.pop_back();
      } else {
        parts.emplace_back(part);
      }
    }
    return true;
  };
  // A leading '\' makes the name absolute, and the base is then left out.
  if (!name.starts_with(u'\\') && !split(base)) return std::nullopt;
  if (!split(name)) return std::nullopt;
  std::u16string joined;
  for (const auto& part : parts) joined += (joined.empty() ? u"" : u"\\") + part;
  return joined;
}

}  // namespace

struct Volume::Entry {
  std::u16string Name;  // as created
  std::vector<UINT8> Data;
  UINT64 Attributes = EFI_FILE_ARCHIVE;
};

// The protocol structures live here, behind a shared_ptr, because their addresses are given out:
// BlockIo points at Media, and OwnerOf knows a disk by these addresses.
struct Volume::State {
  std::map<std::u16string, Entry> Files;  // by the lower-case name
  // Maps the lower-case path to the path as created. The root has no entry, so code that looks up
  // a directory must deal with the empty name first.
  std::map<std::u16string, std::u16string> Directories;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL FileSystem{};
  EFI_BLOCK_IO_PROTOCOL BlockIo{};
  EFI_BLOCK_IO_MEDIA Media{};
  EFI_DISK_IO_PROTOCOL DiskIo{};
  std::vector<UINT8> PathBytes;
};

namespace {

// A list, because open files and the callers of AddVolume hold pointers and references to its
// elements, which adding another volume must not move.
std::list<Volume> volumes;

struct FileObject {
  EFI_FILE_PROTOCOL Protocol;  // first, so that the protocol's address is the object's
  Volume* Owner;
  std::u16string Name;  // lower case; empty for the root
  bool Directory;
  UINT64 Mode;
  // A byte offset in a file; in a directory, the index of the next entry to list.
  UINT64 Position = 0;
};

// Owns every open file. The protocol pointer given to the caller is valid until Close or a reset
// drops the object here.
std::list<std::unique_ptr<FileObject>> openFiles;

FileObject* Self(EFI_FILE_PROTOCOL* protocol) { return reinterpret_cast<FileObject*>(protocol); }

// Declared ahead because Open calls it, while its own function table names Open.
EFI_FILE_PROTOCOL* NewFile(Volume* volume, std::u16string name, bool directory, UINT64 mode);

EFI_STATUS Open(EFI_FILE_PROTOCOL* self, EFI_FILE_PROTOCOL** result, const CHAR16* name, UINT64 mode,
                UINT64 attributes) {
  if (!result || !name) return EFI_INVALID_PARAMETER;
  // The three combinations that UEFI allows; write without read, or create without write, is
  // refused.
  const bool valid = mode == EFI_FILE_MODE_READ || mode == (EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE) ||
                     mode == (EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE);
  if (!valid) return EFI_INVALID_PARAMETER;
  FileObject* base = Self(self);
  Volume& volume = *base->Owner;
  const auto path = Normalise(base->Name, name);
  if (!path) return EFI_NOT_FOUND;
  const std::u16string key = Lower(*path);
  // The root is in neither map, so it is answered before the lookup. "\" gets here, and so does
  // ".." from a directory just below the root.
  if (key.empty()) {
    *result = NewFile(&volume, key, true, mode);
    return EFI_SUCCESS;
  }
  auto& state = *volume.state_;
  const bool isFile = state.Files.contains(key), isDirectory = state.Directories.contains(key);
  if (!isFile && !isDirectory) {
    if (!(mode & EFI_FILE_MODE_CREATE)) return EFI_NOT_FOUND;
    if (volume.ReadOnly) return EFI_WRITE_PROTECTED;
    // The parent of "efi\boot\x" is "efi\boot". A name without '\' has the empty parent, the root,
    // which needs no check. Other parents must exist already, since only AddFile makes them on the
    // way.
    const auto parent = key.substr(0, key.rfind(u'\\') == std::u16string::npos ? 0 : key.rfind(u'\\'));
    if (!parent.empty() && !state.Directories.contains(parent)) return EFI_NOT_FOUND;
    if (attributes & EFI_FILE_DIRECTORY) {
      // The path keeps the case the caller gave, though parts taken from the base are already
      // lower case. That doesn't show, as FileInfo reports only the last part.
      state.Directories[key] = *path;
    } else {
      state.Files[key] = {*path, {}, attributes | EFI_FILE_ARCHIVE};
    }
  } else if ((mode & EFI_FILE_MODE_WRITE) && volume.ReadOnly) {
    return EFI_WRITE_PROTECTED;
  }
  *result = NewFile(&volume, key, state.Directories.contains(key), mode);
  return EFI_SUCCESS;
}

EFI_STATUS Close(EFI_FILE_PROTOCOL* self) {
  // Compares addresses without following the pointer, so one that isn't in the list changes
  // nothing.
  openFiles.remove_if([self](const auto& f) { return &f->Protocol == self; });
  return EFI_SUCCESS;
}

// The handle is closed whether or not the deletion works, and a failure is a warning status, as
// UEFI has it. Close has to come last, because it frees the object that the name and mode are read
// from.
EFI_STATUS Delete(EFI_FILE_PROTOCOL* self) {
  FileObject* file = Self(self);
  auto& state = *file->Owner->state_;
  const bool deleted = !file->Owner->ReadOnly && !file->Name.empty() && (file->Mode & EFI_FILE_MODE_WRITE) &&
                       (state.Files.erase(file->Name) + state.Directories.erase(file->Name)) != 0;
  Close(self);
  return deleted ? EFI_SUCCESS : EFI_WARN_DELETE_FAILURE;
}

// Builds an EFI_FILE_INFO with its variable-length name: the fixed part, then the last part of the
// path. The vector starts zeroed, which supplies the terminator and leaves the times at zero.
std::vector<UINT8> FileInfo(const std::u16string& shownName, UINT64 size, UINT64 attributes) {
  const std::u16string_view leaf = std::u16string_view(shownName).substr(
      shownName.rfind(u'\\') == std::u16string::npos ? 0 : shownName.rfind(u'\\') + 1);
  std::vector<UINT8> bytes(offsetof(EFI_FILE_INFO, FileName) + (leaf.size() + 1) * sizeof(CHAR16));
  EFI_FILE_INFO info{};
  info.Size = bytes.size();
  info.FileSize = size;
  // Rounds up to whole blocks: 513 bytes give 1024, and 0 stays 0.
  info.PhysicalSize = (size + BLOCK_SIZE - 1) / BLOCK_SIZE * BLOCK_SIZE;
  info.Attribute = attributes;
  std::memcpy(bytes.data(), &info, offsetof(EFI_FILE_INFO, FileName));
  std::memcpy(bytes.data() + offsetof(EFI_FILE_INFO, FileName), leaf.data(), leaf.size() * sizeof(CHAR16));
  return bytes;
}

// The entries directly inside a directory, in name order.
std::vector<std::vector<UINT8>> Listing(const Volume::State& state, const std::u16string& directory) {
  std::vector<std::vector<UINT8>> entries;
  const auto inside = [&](const std::u16string& name) {
    const std::u16string prefix = directory.empty() ? u"" : directory + u"\\";
    // With directory "efi" the prefix is "efi\": "efi\boot" is inside, "efi\boot\x" is not because
    // of its further '\', and "efi" itself lacks the prefix. For the root the prefix is empty.
    return name.starts_with(prefix) && name.size() > prefix.size() &&
           name.find(u'\\', prefix.size()) == std::u16string::npos;
  };
  for (const auto& [key, shown] : state.Directories) {
    if (inside(key)) entries.push_back(FileInfo(shown, 0, EFI_FILE_DIRECTORY));
  }
  for (const auto& [key, entry] : state.Files) {
    if (inside(key)) entries.push_back(FileInfo(entry.Name, entry.Data.size(), entry.Attributes));
  }
  return entries;
}

EFI_STATUS Read(EFI_FILE_PROTOCOL* self, UINTN* size, void* buffer) {
  if (!size || (*size != 0 && !buffer)) return EFI_INVALID_PARAMETER;
  FileObject* file = Self(self);
  auto& state = *file->Owner->state_;
  if (file->Directory) {
    // The list is built anew on each read, so the position counts entries as they are now, and
    // creating or deleting one between reads shifts it.
    const auto entries = Listing(state, file->Name);
    if (file->Position >= entries.size()) {
      *size = 0;
      return EFI_SUCCESS;
    }
    const auto& entry = entries[file->Position];
    // The position stays put here, so the caller can repeat the read with a larger buffer and get
    // the same entry.
    if (*size < entry.size()) {
      *size = entry.size();
      return EFI_BUFFER_TOO_SMALL;
    }
    std::copy(entry.begin(), entry.end(), static_cast<UINT8*>(buffer));
    *size = entry.size();
    ++file->Position;
    return EFI_SUCCESS;
  }
  const auto found = state.Files.find(file->Name);
  // Reached when the file was deleted through another handle.
  if (found == state.Files.end()) return EFI_DEVICE_ERROR;
  const auto& data = found->second.Data;
  if (file->Position > data.size()) return EFI_DEVICE_ERROR;
  // Shortens a read at the end: with 10 bytes and position 8, a request for 4 gives 2, and the
  // next gives 0 with success. Only a position beyond the end is an error.
  const UINTN count = std::min<UINTN>(*size, data.size() - file->Position);
  std::copy_n(data.begin() + file->Position, count, static_cast<UINT8*>(buffer));
  file->Position += count;
  *size = count;
  return EFI_SUCCESS;
}

EFI_STATUS Write(EFI_FILE_PROTOCOL* self, UINTN* size, const void* buffer) {
  if (!size || (*size != 0 && !buffer)) return EFI_INVALID_PARAMETER;
  FileObject* file = Self(self);
  if (file->Directory) return EFI_UNSUPPORTED;
  if (file->Owner->ReadOnly) return EFI_WRITE_PROTECTED;
  if (!(file->Mode & EFI_FILE_MODE_WRITE)) return EFI_ACCESS_DENIED;
  auto& data = file->Owner->state_->Files.at(file->Name).Data;
  // Writing past the end fills the gap with zeros: 4 bytes at position 12 of a 10-byte file make
  // it 16 long, with bytes 10 and 11 zero.
  if (file->Position + *size > data.size()) data.resize(file->Position + *size);
  std::copy_n(static_cast<const UINT8*>(buffer), *size, data.begin() + file->Position);
  file->Position += *size;
  return EFI_SUCCESS;
}

EFI_STATUS GetPosition(EFI_FILE_PROTOCOL* self, UINT64* position) {
  if (!position) return EFI_INVALID_PARAMETER;
  FileObject* file = Self(self);
  if (file->Directory) return EFI_UNSUPPORTED;
  *position = file->Position;
  return EFI_SUCCESS;
}

EFI_STATUS SetPosition(EFI_FILE_PROTOCOL* self, UINT64 position) {
  FileObject* file = Self(self);
  if (file->Directory) {
    // A directory can only be rewound, which starts its listing again.
    if (position != 0) return EFI_UNSUPPORTED;
    file->Position = 0;
    return EFI_SUCCESS;
  }
  // All ones means the end of the file. Other positions are taken unchecked, even past the end,
  // where Read fails and Write extends.
  file->Position = position == ~UINT64{0} ? file->Owner->state_->Files.at(file->Name).Data.size() : position;
  return EFI_SUCCESS;
}

EFI_STATUS CopyInfo(const std::vector<UINT8>& info, UINTN* size, void* buffer) {
  // Tested before the buffer, so that a caller can pass size 0 and a null buffer to learn the size
  // it needs.
  if (*size < info.size()) {
    *size = info.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!buffer) return EFI_INVALID_PARAMETER;
  std::copy(info.begin(), info.end(), static_cast<UINT8*>(buffer));
  *size = info.size();
  return EFI_SUCCESS;
}

EFI_STATUS GetInfo(EFI_FILE_PROTOCOL* self, const EFI_GUID* type, UINTN* size, void* buffer) {
  if (!type || !size) return EFI_INVALID_PARAMETER;
  FileObject* file = Self(self);
  Volume& volume = *file->Owner;
  if (*type == EFI_FILE_INFO::Guid) {
    // The root has no entry in Directories, so the at() below would throw for it.
    if (file->Name.empty()) return CopyInfo(FileInfo(u"", 0, EFI_FILE_DIRECTORY), size, buffer);
    if (file->Directory)
      return CopyInfo(FileInfo(volume.state_->Directories.at(file->Name), 0, EFI_FILE_DIRECTORY), size,
                      buffer);
    const auto& entry = volume.state_->Files.at(file->Name);
    return CopyInfo(FileInfo(entry.Name, entry.Data.size(), entry.Attributes), size, buffer);
  }
  const std::u16string& label = volume.Label;
  if (*type == EFI_FILE_SYSTEM_INFO::Guid) {
    std::vector<UINT8> info(offsetof(EFI_FILE_SYSTEM_INFO, VolumeLabel) +
                            (label.size() + 1) * sizeof(CHAR16));
    // The volume size and free space are fixed figures, whatever the files or Blocks hold.
    EFI_FILE_SYSTEM_INFO header{info.size(), volume.ReadOnly, 64 << 20, 32 << 20, BLOCK_SIZE, {}};
    std::memcpy(info.data(), &header, offsetof(EFI_FILE_SYSTEM_INFO, VolumeLabel));
    std::memcpy(info.data() + offsetof(EFI_FILE_SYSTEM_INFO, VolumeLabel), label.data(), label.size() * 2);
    return CopyInfo(info, size, buffer);
  }
  if (*type == EFI_FILE_SYSTEM_VOLUME_LABEL::Guid) {
    std::vector<UINT8> info((label.size() + 1) * sizeof(CHAR16));
    std::memcpy(info.data(), label.data(), label.size() * 2);
    return CopyInfo(info, size, buffer);
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS SetInfo(EFI_FILE_PROTOCOL* self, const EFI_GUID* type, UINTN size, const void* buffer) {
  if (!type || !buffer) return EFI_INVALID_PARAMETER;
  FileObject* file = Self(self);
  if (file->Owner->ReadOnly) return EFI_WRITE_PROTECTED;
  if (*type != EFI_FILE_INFO::Guid || file->Directory || size < offsetof(EFI_FILE_INFO, FileName)) {
    return EFI_UNSUPPORTED;
  }
  EFI_FILE_INFO info;
  // Copies only the fixed part, so the caller's buffer may end right before the name.
  std::memcpy(&info, buffer, offsetof(EFI_FILE_INFO, FileName));
  auto& entry = file->Owner->state_->Files.at(file->Name);
  // A smaller size cuts the file off; a larger one adds zeros.
  entry.Data.resize(info.FileSize);
  entry.Attributes = info.Attribute;
  return EFI_SUCCESS;
}

EFI_STATUS Flush(EFI_FILE_PROTOCOL*) { return EFI_SUCCESS; }

EFI_FILE_PROTOCOL* NewFile(Volume* volume, std::u16string name, bool directory, UINT64 mode) {
  auto file = std::make_unique<FileObject>(FileObject{
      {0x00010000, Open, Close, Delete, Read, Write, GetPosition, SetPosition, GetInfo, SetInfo, Flush},
      volume,
      std::move(name),
      directory,
      mode});
  return &openFiles.emplace_back(std::move(file))->Protocol;
}

// The volume whose protocol of this kind is the given one.
template <class Protocol>
Volume* OwnerOf(const Protocol* self, Protocol Volume::State::*member) {
  for (Volume& volume : volumes) {
    if (&(*volume.state_.*member) == self) return &volume;
  }
  return nullptr;
}

EFI_STATUS OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* self, EFI_FILE_PROTOCOL** root) {
  if (!root) return EFI_INVALID_PARAMETER;
  Volume* volume = OwnerOf(self, &Volume::State::FileSystem);
  if (!volume) return EFI_UNSUPPORTED;
  *root = NewFile(volume, u"", true, EFI_FILE_MODE_READ | (volume->ReadOnly ? 0 : EFI_FILE_MODE_WRITE));
  return EFI_SUCCESS;
}

EFI_STATUS ResetBlocks(EFI_BLOCK_IO_PROTOCOL*, BOOLEAN) { return EFI_SUCCESS; }

// Checks a transfer without moving data; the callers copy once it succeeds. A null volume is
// accepted here, so they can pass on what OwnerOf returned.
EFI_STATUS TransferBlocks(Volume* volume, UINT32 mediaId, UINT64 offset, UINTN size, bool checkAlignment) {
  if (!volume) return EFI_DEVICE_ERROR;
  if (mediaId != volume->state_->Media.MediaId) return EFI_MEDIA_CHANGED;
  if (checkAlignment && (size % BLOCK_SIZE != 0 || offset % BLOCK_SIZE != 0)) return EFI_BAD_BUFFER_SIZE;
  // Subtracting avoids the overflow that offset + size could have. On a disk of 65536 bytes, 1024
  // bytes at 65024 fail because only 512 are left.
  if (offset > volume->Blocks.size() || size > volume->Blocks.size() - offset) return EFI_INVALID_PARAMETER;
  return EFI_SUCCESS;
}

// Where a block starts; a block number too large for a byte offset lies past the end of every disk.
UINT64 BlockOffset(EFI_LBA lba) {
  // Block 2^55 would wrap round to offset 0 and reach real data. The cap is 2^64 - 512, still a
  // multiple of the block size, so the alignment check passes and the range check refuses it.
  return lba <= UINT64_MAX / BLOCK_SIZE ? lba * BLOCK_SIZE : UINT64_MAX / BLOCK_SIZE * BLOCK_SIZE;
}

EFI_STATUS ReadBlocks(EFI_BLOCK_IO_PROTOCOL* self, UINT32 mediaId, EFI_LBA lba, UINTN size, void* buffer) {
  if (!buffer) return EFI_INVALID_PARAMETER;
  Volume* volume = OwnerOf(self, &Volume::State::BlockIo);
  TRY(TransferBlocks(volume, mediaId, BlockOffset(lba), size, true));
  std::copy_n(volume->Blocks.begin() + BlockOffset(lba), size, static_cast<UINT8*>(buffer));
  return EFI_SUCCESS;
}

EFI_STATUS WriteBlocks(EFI_BLOCK_IO_PROTOCOL* self, UINT32 mediaId, EFI_LBA lba, UINTN size,
                       const void* buffer) {
  if (!buffer) return EFI_INVALID_PARAMETER;
  Volume* volume = OwnerOf(self, &Volume::State::BlockIo);
  // Tested before the media ID and range, so a read-only disk gives this status even for a bad
  // request. A null volume falls through to the check below.
  if (volume && volume->ReadOnly) return EFI_WRITE_PROTECTED;
  TRY(TransferBlocks(volume, mediaId, BlockOffset(lba), size, true));
  std::copy_n(static_cast<const UINT8*>(buffer), size, volume->Blocks.begin() + BlockOffset(lba));
  return EFI_SUCCESS;
}

EFI_STATUS FlushBlocks(EFI_BLOCK_IO_PROTOCOL*) { return EFI_SUCCESS; }

EFI_STATUS ReadDisk(EFI_DISK_IO_PROTOCOL* self, UINT32 mediaId, UINT64 offset, UINTN size, void* buffer) {
  if (!buffer) return EFI_INVALID_PARAMETER;
  Volume* volume = OwnerOf(self, &Volume::State::DiskIo);
  // Disk I/O addresses bytes, so the alignment check is off.
  TRY(TransferBlocks(volume, mediaId, offset, size, false));
  std::copy_n(volume->Blocks.begin() + offset, size, static_cast<UINT8*>(buffer));
  return EFI_SUCCESS;
}

EFI_STATUS WriteDisk(EFI_DISK_IO_PROTOCOL* self, UINT32 mediaId, UINT64 offset, UINTN size,
                     const void* buffer) {
  if (!buffer) return EFI_INVALID_PARAMETER;
  Volume* volume = OwnerOf(self, &Volume::State::DiskIo);
  if (volume && volume->ReadOnly) return EFI_WRITE_PROTECTED;
  TRY(TransferBlocks(volume, mediaId, offset, size, false));
  std::copy_n(static_cast<const UINT8*>(buffer), size, volume->Blocks.begin() + offset);
  return EFI_SUCCESS;
}

}  // namespace

// Only prepares the state; the disk has no handle until Install runs.
Volume::Volume(std::span<const UINT8> pathNodes, bool removable)
    : Removable(removable), state_(std::make_shared<State>()) {
  state_->PathBytes = detail::TerminatedPath(pathNodes);
}

// Runs when the volume is added and again after each reset. The media description copies
// Removable, ReadOnly and the size of Blocks here, so later changes to them reach it only at the
// next Install.
void Volume::Install() {
  State& state = *state_;
  state.FileSystem = {0x00010000, OpenVolume};
  // A media ID one higher each time, from 1, makes block and disk calls with an ID from before a
  // reset fail with EFI_MEDIA_CHANGED. The last field is the last block's number: 128 blocks give
  // 127.
  state.Media = {state.Media.MediaId + 1,
                 Removable,
                 1,
                 0,
                 ReadOnly,
                 0,
                 BLOCK_SIZE,
                 0,
                 Blocks.empty() ? 0 : Blocks.size() / BLOCK_SIZE - 1};
  state.BlockIo = {0x00010000, &state.Media, ResetBlocks, ReadBlocks, WriteBlocks, FlushBlocks};
  state.DiskIo = {0x00010000, ReadDisk, WriteDisk};
  // Cleared so that the first install below makes a new handle, which the others then share.
  handle_ = nullptr;
  // The handle database gets a pointer into PathBytes, so the vector must not change while
  // installed.
  detail::InstallInterface(&handle_, EFI_DEVICE_PATH::Guid, state.PathBytes.data());
  detail::InstallInterface(&handle_, EFI_BLOCK_IO_PROTOCOL::Guid, &state.BlockIo);
  detail::InstallInterface(&handle_, EFI_DISK_IO_PROTOCOL::Guid, &state.DiskIo);
  if (HasFileSystem)
    detail::InstallInterface(&handle_, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::Guid, &state.FileSystem);
}

void Volume::AddFile(std::u16string_view name, std::span<const UINT8> contents) {
  const auto path = Normalise(u"", name);
  if (!path || path->empty()) throw std::logic_error("a file needs a name");
  // Adds each parent directory: "EFI\Boot\x.efi" adds "EFI" and "EFI\Boot". emplace leaves an
  // existing one alone, with the case it was first given.
  for (UINTN at = path->find(u'\\'); at != std::u16string::npos; at = path->find(u'\\', at + 1)) {
    state_->Directories.emplace(Lower(path->substr(0, at)), path->substr(0, at));
  }
  // Replaces a file of the same name in any case. The ReadOnly flag isn't consulted, so a test can
  // fill a write-protected disk.
  state_->Files[Lower(*path)] = {*path, {contents.begin(), contents.end()}, EFI_FILE_ARCHIVE};
}

// Returns a copy of the contents; a directory's name gives nullopt, like an unknown one.
std::optional<std::vector<UINT8>> Volume::ReadFile(std::u16string_view name) const {
  const auto path = Normalise(u"", name);
  if (!path) return std::nullopt;
  const auto found = state_->Files.find(Lower(*path));
  if (found == state_->Files.end()) return std::nullopt;
  return found->second.Data;
}

std::vector<UINT8> Volume::Path() const { return state_->PathBytes; }

// The reference stays valid until power-on. The options must be stored before Install, which reads
// them.
Volume& AddVolume(std::span<const UINT8> pathNodes, VolumeOptions options) {
  Volume& volume = volumes.emplace_back(pathNodes, options.Removable);
  volume.ReadOnly = options.ReadOnly;
  volume.HasFileSystem = options.FileSystem;
  volume.Label = options.Label;
  volume.Blocks.resize(options.Blocks * 512);
  volume.Install();
  return volume;
}

namespace detail {

void ResetVolumes(bool powerOn) {
  // Open files hold plain pointers to volumes, so none may outlast them. They go on a plain reset
  // too, and file protocols from before it are then dangling.
  openFiles.clear();
  if (powerOn) {
    volumes.clear();
    return;
  }
  for (Volume& volume : volumes) volume.Install();
}

}  // namespace detail
}  // namespace host
