// libjpeg-turbo, kept apart from the firmware's headers, whose integer types its header also defines.
#include "tests/bench/reference_jpeg.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace bench {

// Compresses raw RGB rows into a JPEG in memory, and expands a JPEG into four-byte pixels, both
// through the C interface of libjpeg-turbo. Each function keeps its library object from create to
// destroy and passes rows one at a time, straight from or into the caller's vector. The library's
// standard error manager is in place, so an error it deems fatal ends the process instead of
// returning to the caller.
std::vector<unsigned char> EncodeRgb(const std::vector<unsigned char>& rgb, int width, int height,
                                     int quality) {
  jpeg_compress_struct compress{};
  jpeg_error_mgr errors{};
  compress.err = jpeg_std_error(&errors);
  jpeg_create_compress(&compress);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&compress, &out, &outSize);
  compress.image_width = width;
  compress.image_height = height;
  compress.input_components = 3;
  compress.in_color_space = JCS_RGB;
  jpeg_set_defaults(&compress);  // baseline, 4:2:0
  jpeg_set_quality(&compress, quality, TRUE);
  jpeg_start_compress(&compress, TRUE);
  while (compress.next_scanline < compress.image_height) {
    JSAMPROW row = const_cast<unsigned char*>(&rgb[size_t{compress.next_scanline} * width * 3]);
    jpeg_write_scanlines(&compress, &row, 1);
  }
  jpeg_finish_compress(&compress);
  jpeg_destroy_compress(&compress);
  std::vector<unsigned char> jpeg(out, out + outSize);
  std::free(out);
  return jpeg;
}

void DecodeToBgrx(const std::vector<unsigned char>& jpeg, std::vector<unsigned char>& pixels) {
  jpeg_decompress_struct decompress{};
  jpeg_error_mgr errors{};
  decompress.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&decompress);
  jpeg_mem_src(&decompress, jpeg.data(), jpeg.size());
  jpeg_read_header(&decompress, TRUE);
  // The output settings belong between jpeg_read_header, which fills in the defaults, and
  // jpeg_start_decompress, which fixes the output size that the buffer below is sized by.
  decompress.out_color_space = JCS_EXT_BGRX;
  decompress.dct_method = JDCT_ISLOW;
  decompress.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&decompress);
  pixels.resize(size_t{decompress.output_width} * decompress.output_height * 4);
  while (decompress.output_scanline < decompress.output_height) {
    // Starting from size_t keeps the product out of 32-bit arithmetic; row 2 of a picture 100 wide
    // starts at byte 800.
    JSAMPROW row = &pixels[size_t{decompress.output_scanline} * decompress.output_width * 4];
    jpeg_read_scanlines(&decompress, &row, 1);
  }
  jpeg_finish_decompress(&decompress);
  jpeg_destroy_decompress(&decompress);
}

}  // namespace bench
