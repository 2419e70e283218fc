// Baseline JPEG logos: one interleaved Y/Cb/Cr scan, sampled 4:4:4 or 4:2:0, in 14-bit fixed point.
#pragma once

#include "support/bytes.h"
#include "uefi/console.h"

// Decodes into *blt, rows of *width pixels from the top. With *blt null a pool block is allocated;
// otherwise *blt must be a pool block of *bltSize bytes, which may be freed and replaced. After a failure
// the caller still frees whatever *blt holds. Not re-entrant: one image is decoded at a time.
EFI_STATUS DecodeJpegImage(ByteView image, EFI_GRAPHICS_OUTPUT_BLT_PIXEL** blt, UINT32* bltSize,
                           UINT32* height, UINT32* width);

// The same without the check of the leading FF D8. When the width is a multiple of 16 the buffer also
// holds the padding rows below the picture, up to the next multiple of 16.
EFI_STATUS DecodeJpegToBlt(ByteView image, EFI_GRAPHICS_OUTPUT_BLT_PIXEL** blt, UINT32* bltSize,
                           UINT32* height, UINT32* width);
