// A logo file, as the board or an option ROM hands it over.
#include "screen/jpeg.h"

#include "support/pool.h"
#include "tests/fuzz/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const UINT8* data, size_t size) {
  fuzz::PowerOnMachine();
  fuzz::InputCheck check;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* blt = nullptr;
  UINT32 bltSize = 0, height = 0, width = 0;
  const EFI_STATUS status = DecodeJpegImage(ByteView(data, size), &blt, &bltSize, &height, &width);
  if (!EFI_ERROR(status) && UINT64{bltSize} < UINT64{width} * height * sizeof(*blt))
    fuzz::InputCheck::Fail("%u x %u pixels in %u bytes\n", width, height, bltSize);
  FreeBootPool(blt);
  return 0;
}
