// A logo file, as the board or an option ROM hands it over.
#include "screen/bmp.h"

#include "support/pool.h"
#include "tests/fuzz/machine.h"

// Feeds the input to the BMP decoder and, when that reports success, fails if the width times the
// height is more than the number of whole pixels in the returned buffer. The buffer is freed
// afterwards.
extern "C" int LLVMFuzzerTestOneInput(const UINT8* data, size_t size) {
  fuzz::PowerOnMachine();
  fuzz::InputCheck check;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* blt = nullptr;
  UINT64 bltSize = 0, height = 0, width = 0;
  const EFI_STATUS status = DecodeBmpToBlt(ByteView(data, size), &blt, &bltSize, &height, &width);
  if (!EFI_ERROR(status) && (width * height > bltSize / sizeof(*blt)))
    fuzz::InputCheck::Fail("%llu x %llu pixels in %llu bytes\n", static_cast<unsigned long long>(width),
                           static_cast<unsigned long long>(height), static_cast<unsigned long long>(bltSize));
  FreeBootPool(blt);
  return 0;
}
