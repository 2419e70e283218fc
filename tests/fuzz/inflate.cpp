// DEFLATE streams. The driver inflates only its own strings, but the inflater is written for any input.
#include "support/inflate.h"

#include <vector>

#include "tests/fuzz/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const UINT8* data, size_t size) {
  // The first two bytes size the buffer that the stream must fill; the rest is the stream.
  if (size < 2) return 0;
  const UINTN inflatedSize = data[0] | UINTN{data[1]} << 8;
  const ByteView stream(data + 2, size - 2);
  std::vector<UINT8> inflated(inflatedSize);
  const EFI_STATUS status = Inflate(stream, inflated);
  if (status != EFI_SUCCESS && status != EFI_BUFFER_TOO_SMALL && status != EFI_VOLUME_CORRUPTED)
    fuzz::InputCheck::Fail("unexpected status %zx\n", size_t{status});
  // A stream that fills its buffer overflows one a byte shorter, at the same place.
  if (status == EFI_SUCCESS && inflatedSize > 0) {
    std::vector<UINT8> shorter(inflatedSize - 1);
    if (Inflate(stream, shorter) != EFI_BUFFER_TOO_SMALL)
      fuzz::InputCheck::Fail("a buffer of %zu bytes was filled\n", size_t{inflatedSize - 1});
  }
  return 0;
}
