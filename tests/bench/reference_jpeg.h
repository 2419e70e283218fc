// libjpeg-turbo, the reference that our JPEG decoder is measured against.
#pragma once

#include <vector>

namespace bench {

// A baseline 4:2:0 JPEG of three bytes a pixel, rows from the top.
std::vector<unsigned char> EncodeRgb(const std::vector<unsigned char>& rgb, int width, int height,
                                     int quality);

// Four bytes a pixel in blt order, the chroma replicated as ours does.
void DecodeToBgrx(const std::vector<unsigned char>& jpeg, std::vector<unsigned char>& pixels);

}  // namespace bench
