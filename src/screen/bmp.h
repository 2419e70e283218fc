// Uncompressed, bottom-up BMP logos of 1, 4, 8, 24 or 32 bits per pixel.
#pragma once

#include "support/bytes.h"
#include "uefi/console.h"

// Decodes into *blt, *width x *height pixels from the top row. With *blt null a pool block is allocated;
// otherwise *blt must hold *bltSize bytes. After a failure the caller still frees whatever *blt holds.
EFI_STATUS DecodeBmpToBlt(ByteView image, EFI_GRAPHICS_OUTPUT_BLT_PIXEL** blt, UINT64* bltSize,
                          UINT64* height, UINT64* width);
