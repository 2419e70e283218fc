// Images: LoadImage finds a C++ function that a test registered, by the bytes of the image (a file, a
// buffer, a firmware-volume section) or by its device path; StartImage calls it, and Exit unwinds to it.
#include <algorithm>
#include <list>
#include <memory>

#include "host/firmware.h"
#include "host/internal.h"
#include "uefi/hii.h"
#include "uefi/media.h"

namespace host {
namespace {

// Keeps registrations in one list and loaded images in another: LoadImage turns a registration
// into an ImageObject, and the protocols it installs on the new handle point into that object's
// own buffers. StartImage logs the start, pushes the image on the running stack and calls its
// entry, which ends by returning or by the ImageExit that Exit throws. After that an application
// is unloaded, while a driver that succeeded stays until UnloadImage. ResetImages has to run
// first, because it creates the firmware's own image handle, the one parent that exists before
// anything is loaded.
struct RegisteredImage {
  std::vector<UINT8> Contents;  // empty for one found by path
  std::vector<UINT8> Path;      // the nodes, for one found by path
  ImageEntry Entry;
  ImageOptions Options;
};

// One loaded image. The installed interfaces are raw pointers to Loaded and into the vectors, so
// the vectors must not grow or be reassigned while the image is loaded. The list holds it by
// unique_ptr, which keeps its address fixed.
struct ImageObject {
  EFI_HANDLE Handle = nullptr;
  // Points into the registered list, whose nodes don't move when more images are registered.
  const RegisteredImage* Source = nullptr;
  std::vector<UINT8> Contents;
  std::vector<UINT8> FilePath;     // the path after the device, terminated
  std::vector<UINT8> FullPath;     // the whole path given to LoadImage, terminated
  std::vector<UINT8> PackageList;  // the image's HII resource
  EFI_LOADED_IMAGE_PROTOCOL Loaded{};
  // Set just before the entry runs and not cleared: it bars a second start and tells Exit and
  // UnloadImage which way to go.
  bool Started = false;
};

// Thrown by Exit to the StartImage of the image.
struct ImageExit {
  // Tells a StartImage whether the exception is meant for it.
  EFI_HANDLE Image;
  EFI_STATUS Status;
  UINTN DataSize;
  // Pool memory whose ownership travels with the exception; StartImage passes it to its caller or
  // frees it.
  CHAR16* Data;
};

std::list<RegisteredImage> registered;  // kept across resets, like the disks that hold them
std::list<std::unique_ptr<ImageObject>> images;
std::vector<ImageObject*> running;  // innermost last
// A log for tests, in start order; entries outlive the image and last until the next reset.
std::vector<StartedImage> started;
// Not in the images list, so FindImage doesn't know it: LoadImage accepts it as a parent by a
// separate test, and it can't be started, exited or unloaded.
EFI_HANDLE firmwareImage = nullptr;
EFI_LOADED_IMAGE_PROTOCOL firmwareLoadedImage{};

ImageObject* FindImage(EFI_HANDLE handle) {
  auto found =
      std::find_if(images.begin(), images.end(), [handle](const auto& i) { return i->Handle == handle; });
  return found == images.end() ? nullptr : found->get();
}

// Compares whole contents, so a single differing byte means no match. With duplicates the earliest
// registration wins.
const RegisteredImage* ByContents(std::span<const UINT8> contents) {
  for (const RegisteredImage& image : registered) {
    // Empty contents mark a registration by path; without this test an empty file would match one.
    if (!image.Contents.empty() &&
        std::equal(contents.begin(), contents.end(), image.Contents.begin(), image.Contents.end())) {
      return &image;
    }
  }
  return nullptr;
}

// The counterpart of ByContents for registrations by path: the nodes must be equal byte for byte.
const RegisteredImage* ByPath(std::span<const UINT8> nodes) {
  for (const RegisteredImage& image : registered) {
    if (image.Contents.empty() &&
        std::equal(nodes.begin(), nodes.end(), image.Path.begin(), image.Path.end())) {
      return &image;
    }
  }
  return nullptr;
}

// The file name that the file-path nodes spell, or nothing when another kind of node follows.
std::optional<std::u16string> FileName(std::span<const UINT8> nodes) {
  std::u16string name;
  for (UINTN at = 0; at < nodes.size();) {
    const auto* node = reinterpret_cast<const EFI_DEVICE_PATH*>(nodes.data() + at);
    if (!node->Is(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP)) return std::nullopt;
    // Four bytes are the node's header and the rest is UTF-16. A node of length 12 holding "abc"
    // and its terminator gives (12 - 4) / 2 = 4 units, which the resize below cuts to 3.
    std::u16string part((node->Length - 4) / 2, u'\0');
    std::memcpy(part.data(), nodes.data() + at + 4, part.size() * 2);
    part.resize(std::u16string_view(part.c_str()).size());
    // Joins nodes with one separator when neither side brings it: "\EFI" and "boot.efi" give
    // "\EFI\boot.efi", while "\EFI\" and "boot.efi" need nothing added.
    if (!name.empty() && name.back() != u'\\' && !part.empty() && part.front() != u'\\') name += u'\\';
    name += part;
    at += node->Length;
  }
  return name;
}

// Returns nothing when the device has no file system or a call fails, which differs from the empty
// vector that an empty file gives.
std::optional<std::vector<UINT8>> ReadWholeFile(EFI_HANDLE device, const std::u16string& name) {
  auto* fileSystem = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*>(
      detail::FindInterface(device, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::Guid));
  EFI_FILE_PROTOCOL* root = nullptr;
  if (!fileSystem || EFI_ERROR(fileSystem->OpenVolume(fileSystem, &root))) return std::nullopt;
  EFI_FILE_PROTOCOL* file = nullptr;
  const EFI_STATUS opened = root->Open(root, &file, name.c_str(), EFI_FILE_MODE_READ, 0);
  // Closed before the result of Open is tested, so that neither outcome leaks the root.
  root->Close(root);
  if (EFI_ERROR(opened)) return std::nullopt;
  std::vector<UINT8> contents;
  for (UINT8 chunk[4096];;) {
    // Read takes the buffer's size and gives back the count read, so the size is set anew for each
    // chunk.
    UINTN size = sizeof(chunk);
    if (EFI_ERROR(file->Read(file, &size, chunk))) {
      file->Close(file);
      return std::nullopt;
    }
    // A successful read of zero bytes is the end of the file: 5000 bytes arrive as 4096, 904 and
    // 0.
    if (size == 0) break;
    contents.insert(contents.end(), chunk, chunk + size);
  }
  file->Close(file);
  return contents;
}

// What follows the volume must be exactly one firmware-file node; longer or shorter remainders are
// refused before the node's fields are read.
std::optional<std::vector<UINT8>> ReadVolumeImage(EFI_HANDLE volume, std::span<const UINT8> nodes) {
  const auto* node = reinterpret_cast<const FIRMWARE_FILE_DEVICE_PATH*>(nodes.data());
  if (nodes.size() != sizeof(*node) || !node->Header.Is(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP)) {
    return std::nullopt;
  }
  auto* fv = static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL*>(
      detail::FindInterface(volume, EFI_FIRMWARE_VOLUME2_PROTOCOL::Guid));
  // Null asks ReadSection to allocate the buffer, which is copied and then freed here.
  void* buffer = nullptr;
  UINTN size = 0;
  UINT32 authentication = 0;
  const EFI_GUID file = node->Guid;
  if (!fv || EFI_ERROR(fv->ReadSection(fv, &file, EFI_SECTION_PE32, 0, &buffer, &size, &authentication))) {
    return std::nullopt;
  }
  std::vector<UINT8> contents(static_cast<UINT8*>(buffer), static_cast<UINT8*>(buffer) + size);
  BootServices()->FreePool(buffer);
  return contents;
}

// What the search gathers for LoadImage. Rest is a view of the caller's path, so a Found must not
// outlive that path.
struct Found {
  const RegisteredImage* Image = nullptr;
  std::vector<UINT8> Contents;
  EFI_HANDLE Device = nullptr;
  std::span<const UINT8> Rest;  // the path after the device
};

EFI_STATUS FindByPath(const EFI_DEVICE_PATH* path, Found& found) {
  const std::span<const UINT8> nodes = detail::PathNodes(path);
  // A registration for the full path wins before any device is read; Device then stays null and
  // Rest is the whole path.
  if ((found.Image = ByPath(nodes))) {
    found.Rest = nodes;
    return EFI_SUCCESS;
  }
  for (const EFI_GUID& protocol :
       {EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::Guid, EFI_FIRMWARE_VOLUME2_PROTOCOL::Guid}) {
    // LocateDevicePath moves this pointer past the part it matched, so each protocol starts again
    // from the full path.
    const EFI_DEVICE_PATH* rest = path;
    EFI_HANDLE device = nullptr;
    // The next protocol is tried only when no device on the path has this one. Once a device is
    // found, its outcome is final.
    if (EFI_ERROR(BootServices()->LocateDevicePath(&protocol, &rest, &device))) continue;
    found.Device = device;
    found.Rest = detail::PathNodes(rest);
    std::optional<std::vector<UINT8>> contents;
    if (protocol == EFI_FIRMWARE_VOLUME2_PROTOCOL::Guid) {
      contents = ReadVolumeImage(device, found.Rest);
    } else if (auto name = FileName(found.Rest); name && !name->empty()) {
      contents = ReadWholeFile(device, *name);
    }
    if (!contents) return EFI_NOT_FOUND;
    found.Contents = std::move(*contents);
    found.Image = ByContents(found.Contents);
    // Bytes that were read but belong to no registration are a load error, while a file that
    // couldn't be read is reported above as not found.
    return found.Image ? EFI_SUCCESS : EFI_LOAD_ERROR;
  }
  return EFI_NOT_FOUND;
}

// Removes the interfaces first, since they point into the object that remove_if then destroys. The
// caller's pointer dangles afterwards.
EFI_STATUS UnloadObject(ImageObject* image) {
  detail::UninstallInterface(image->Handle, EFI_LOADED_IMAGE_PROTOCOL::Guid, &image->Loaded);
  // LoadImage installs this one only when it was given a path.
  if (detail::FindInterface(image->Handle, EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL::Guid)) {
    detail::UninstallInterface(image->Handle, EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL::Guid,
                               image->FullPath.data());
  }
  if (!image->PackageList.empty()) {
    detail::UninstallInterface(image->Handle, EFI_HII_PACKAGE_LIST_PROTOCOL::Guid, image->PackageList.data());
  }
  images.remove_if([image](const auto& i) { return i.get() == image; });
  return EFI_SUCCESS;
}

EFI_STATUS LoadImage(BOOLEAN, EFI_HANDLE parent, const EFI_DEVICE_PATH* path, const void* source,
                     UINTN sourceSize, EFI_HANDLE* result) {
  detail::RequireBootServices("LoadImage");
  detail::RequireTplAtMost(TPL_CALLBACK, "LoadImage");
  if (!result || (!path && !source)) return EFI_INVALID_PARAMETER;
  *result = nullptr;
  // The parent must be the firmware's image or one that is still loaded.
  if (parent != firmwareImage && !FindImage(parent)) return EFI_INVALID_PARAMETER;
  Found found;
  // A buffer takes precedence: the path then only says where the image came from and isn't read.
  if (source) {
    found.Contents.assign(static_cast<const UINT8*>(source), static_cast<const UINT8*>(source) + sourceSize);
    found.Image = ByContents(found.Contents);
    if (!found.Image) return EFI_LOAD_ERROR;
    if (path) {
      const EFI_DEVICE_PATH* rest = path;
      if (!EFI_ERROR(BootServices()->LocateDevicePath(&EFI_DEVICE_PATH::Guid, &rest, &found.Device))) {
        found.Rest = detail::PathNodes(rest);
      } else {
        found.Rest = detail::PathNodes(path);
      }
    }
  } else {
    TRY(FindByPath(path, found));
  }
  const ImageOptions& options = found.Image->Options;
  // A denied image gets no object and no handle, unlike a security violation, which is reported at
  // the end with the image loaded.
  if (options.Verdict == EFI_ACCESS_DENIED) return EFI_ACCESS_DENIED;

  auto image = std::make_unique<ImageObject>();
  image->Source = found.Image;
  // An image found by path has no bytes of its own, so the registered nodes serve as its base and
  // size.
  image->Contents = found.Contents.empty() ? found.Image->Path : found.Contents;
  image->FilePath = detail::TerminatedPath(found.Rest);
  if (path) image->FullPath = detail::TerminatedPath(detail::PathNodes(path));
  image->Loaded = {0x1000,
                   parent,
                   SystemTable(),
                   found.Device,
                   reinterpret_cast<EFI_DEVICE_PATH*>(image->FilePath.data()),
                   nullptr,
                   0,
                   nullptr,
                   image->Contents.data(),
                   image->Contents.size(),
                   options.Driver ? EfiBootServicesCode : EfiLoaderCode,
                   options.Driver ? EfiBootServicesData : EfiLoaderData,
                   nullptr};
  // The handle is still null here, so the installation creates a new one, which the later
  // installations join.
  TRY(detail::InstallInterface(&image->Handle, EFI_LOADED_IMAGE_PROTOCOL::Guid, &image->Loaded));
  if (path) {
    detail::InstallInterface(&image->Handle, EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL::Guid,
                             image->FullPath.data());
  }
  if (!options.PackageList.empty()) {
    // Copied before installing, because the interface is the copy's address and UnloadObject must
    // name the same one.
    image->PackageList = options.PackageList;
    detail::InstallInterface(&image->Handle, EFI_HII_PACKAGE_LIST_PROTOCOL::Guid, image->PackageList.data());
  }
  *result = image->Handle;
  // Moves only the owning pointer, so the addresses installed above stay valid.
  images.push_back(std::move(image));
  return options.Verdict == EFI_SECURITY_VIOLATION ? EFI_SECURITY_VIOLATION : EFI_SUCCESS;
}

EFI_STATUS StartImage(EFI_HANDLE handle, UINTN* exitDataSize, CHAR16** exitData) {
  detail::RequireBootServices("StartImage");
  detail::RequireTplAtMost(TPL_CALLBACK, "StartImage");
  ImageObject* image = FindImage(handle);
  if (!image || image->Started) return EFI_INVALID_PARAMETER;
  if (image->Source->Options.Verdict == EFI_SECURITY_VIOLATION) return EFI_SECURITY_VIOLATION;
  // Set before the call, so that the image can't start itself again and its Exit takes the
  // throwing branch.
  image->Started = true;
  const auto* options = static_cast<const UINT8*>(image->Loaded.LoadOptions);
  // Load options are read now, since the parent sets them between LoadImage and StartImage. A null
  // pointer is logged as empty, whatever the size says.
  started.push_back({image->Loaded.DeviceHandle, image->FilePath,
                     std::vector<UINT8>(options, options + (options ? image->Loaded.LoadOptionsSize : 0))});

  EFI_STATUS status;
  UINTN dataSize = 0;
  CHAR16* data = nullptr;
  running.push_back(image);
  try {
    status = image->Source->Entry(handle, SystemTable());
  } catch (const ImageExit& exit) {
    if (exit.Image != handle) {
      running.pop_back();
      throw;
    }
    status = exit.Status;
    dataSize = exit.DataSize;
    data = exit.Data;
  } catch (...) {
    // Other exceptions, such as a machine reset, pass through; the stack is popped but the image
    // isn't unloaded.
    running.pop_back();
    throw;
  }
  running.pop_back();

  // The exit data is handed over only if the caller gave both pointers; otherwise it is freed
  // here.
  if (exitDataSize && exitData) {
    *exitDataSize = dataSize;
    *exitData = data;
  } else if (data) {
    BootServices()->FreePool(data);
  }
  if (!image->Source->Options.Driver || EFI_ERROR(status)) UnloadObject(image);
  return status;
}

// Doesn't return when it succeeds for a running image: the throw unwinds the entry's frames,
// running their destructors.
EFI_STATUS Exit(EFI_HANDLE handle, EFI_STATUS status, UINTN dataSize, CHAR16* data) {
  detail::RequireBootServices("Exit");
  ImageObject* image = FindImage(handle);
  if (!image) return EFI_INVALID_PARAMETER;
  // Exit on an image that was loaded but not started just unloads it.
  if (!image->Started) return UnloadObject(image);
  // Only the innermost running image may exit; another one's frames lie further out.
  if (running.empty() || running.back() != image) return EFI_INVALID_PARAMETER;
  throw ImageExit{handle, status, data ? dataSize : 0, data};
}

EFI_STATUS UnloadImage(EFI_HANDLE handle) {
  detail::RequireBootServices("UnloadImage");
  detail::RequireTplAtMost(TPL_CALLBACK, "UnloadImage");
  ImageObject* image = FindImage(handle);
  if (!image) return EFI_INVALID_PARAMETER;
  if (!image->Started) return UnloadObject(image);
  // A started image can be unloaded only through the handler it put in its loaded-image protocol,
  // and a failure from that handler leaves it loaded.
  if (!image->Loaded.Unload) return EFI_UNSUPPORTED;
  TRY(image->Loaded.Unload(handle));
  return UnloadObject(image);
}

}  // namespace

void RegisterImage(std::span<const UINT8> contents, ImageEntry entry, ImageOptions options) {
  if (contents.empty()) throw std::logic_error("an image needs contents to be found by");
  registered.push_back({{contents.begin(), contents.end()}, {}, std::move(entry), options});
}

// Takes the nodes without the end node, as PathNodes yields them for the comparison in ByPath.
void RegisterImageAt(std::span<const UINT8> pathNodes, ImageEntry entry, ImageOptions options) {
  registered.push_back({{}, {pathNodes.begin(), pathNodes.end()}, std::move(entry), options});
}

const std::vector<StartedImage>& StartedImages() { return started; }

EFI_HANDLE FirmwareImage() { return firmwareImage; }

namespace detail {

void ResetImages(bool powerOn) {
  // Cleared before the registrations that its objects point to. Nothing is uninstalled, because
  // the handle database was reset earlier.
  images.clear();
  if (powerOn) registered.clear();
  running.clear();
  started.clear();
  // Null makes the installation below create a fresh handle.
  firmwareImage = nullptr;
  firmwareLoadedImage = {0x1000, nullptr, SystemTable()};
  detail::InstallInterface(&firmwareImage, EFI_LOADED_IMAGE_PROTOCOL::Guid, &firmwareLoadedImage);
}

void FillImageServices(EFI_BOOT_SERVICES& services) {
  services.LoadImage = LoadImage;
  services.StartImage = StartImage;
  services.Exit = Exit;
  services.UnloadImage = UnloadImage;
}

}  // namespace detail
}  // namespace host
