// Launching a boot option: a legacy device through the Legacy BIOS, a UEFI image through LoadImage and
// StartImage, with the fall-backs for an image that does not load.
#pragma once

#include "support/device_path.h"

inline constexpr StringView REMOVABLE_MEDIA_BOOT_FILE = u"\\EFI\\BOOT\\BOOTX64.EFI";

// The program's signal to other drivers, given just before an image starts.
inline constexpr EFI_GUID START_IMAGE_SIGNAL = "3677770F-EFB2-43B2-B8AE-B302E9604882"_guid;

// The boot option with this number. orderEntry points into the BootOrder being tried (null for none)
// and remaining counts the entries from there to its end.
EFI_STATUS BootOptionByNumber(UINT16 number, const UINT16* orderEntry, UINTN remaining);

// Returns when the image failed to load or came back from StartImage, or LegacyBoot returned.
EFI_STATUS LaunchDevicePath(ByteView path, ByteView optionalData, bool isBootOption);

EFI_STATUS LaunchFileOnAnyFileSystem(StringView filePath);
EFI_STATUS LaunchFirmwareVolumeFile(const EFI_GUID& file);

// The path of the file on the next Simple File System handle from *cursor on; empty when none is left,
// and then *cursor is all ones.
PoolBuffer NextFileSystemPath(UINT32& cursor, StringView filePath);

// The full path of a hard-drive short-form path, or empty when no partition matches.
PoolBuffer ExpandHardDriveShortForm(ByteView path);

// The file system of the USB device that a USB class or WWID path names, where the default file loads.
EFI_HANDLE FindRemovableMediaBootFile(ByteView path);

void ShowSecureBootViolation(EFI_STATUS status);
void ShowLoadImageViolation(EFI_STATUS status);
