// The platform's logo images: each call of GetImage gives the image of one instance number.
#pragma once

#include "uefi/base.h"

enum EFI_BADGING_FORMAT : UINT32 {
  EfiBadgingFormatBMP,
  EfiBadgingFormatJPEG,
  EfiBadgingFormatPCX,
  EfiBadgingFormatGIF,
  EfiBadgingFormatUnknown,
};

// Where the image goes on the screen; Custom places it at the coordinates given with it.
enum EFI_BADGING_DISPLAY_ATTRIBUTE : UINT32 {
  EfiBadgingDisplayAttributeLeftTop,
  EfiBadgingDisplayAttributeCenterTop,
  EfiBadgingDisplayAttributeRightTop,
  EfiBadgingDisplayAttributeCenterRight,
  EfiBadgingDisplayAttributeRightBottom,
  EfiBadgingDisplayAttributeCenterBottom,
  EfiBadgingDisplayAttributeLeftBottom,
  EfiBadgingDisplayAttributeCenterLeft,
  EfiBadgingDisplayAttributeCenter,
  EfiBadgingDisplayAttributeCustomized,
};

struct EFI_OEM_BADGING_PROTOCOL {
  static constexpr EFI_GUID Guid = "170E13C0-BF1B-4218-871D-2ABDC6F887BC"_guid;

  // *instance is the image asked for, and on success the next one to ask for. The caller frees *image.
  EFI_STATUS(*GetImage)
  (EFI_OEM_BADGING_PROTOCOL* self, UINT32* instance, EFI_BADGING_FORMAT* format, UINT8** image,
   UINTN* imageSize, EFI_BADGING_DISPLAY_ATTRIBUTE* attribute, UINTN* x, UINTN* y);
};
