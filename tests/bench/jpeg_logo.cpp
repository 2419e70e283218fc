// Decodes a 1920 x 1080 logo with our decoder, built as the firmware builds it, and with libjpeg-turbo,
// and compares the best of several runs of each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "host/firmware.h"
#include "screen/jpeg.h"
#include "support/pool.h"
#include "support/system.h"
#include "tests/bench/reference_jpeg.h"

namespace {

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;
constexpr int RUNS = 7;
constexpr double MOST = 10.0;  // times libjpeg-turbo's time

// A logo-like picture: gradients and hard-edged shapes with a little noise.
std::vector<unsigned char> EncodeLogo() {
  std::vector<unsigned char> rgb(size_t{WIDTH} * HEIGHT * 3);
  UINT32 state = 1;
  for (int y = 0; y < HEIGHT; ++y) {
    for (int x = 0; x < WIDTH; ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = static_cast<int>(state >> 28) - 8;
      const bool inside = ((x / 120) + (y / 90)) % 3 == 0;
      UINT8* pixel = &rgb[(size_t{static_cast<size_t>(y)} * WIDTH + x) * 3];
      pixel[0] = static_cast<UINT8>(std::clamp(x * 255 / WIDTH + noise, 0, 255));
      pixel[1] = static_cast<UINT8>(std::clamp(y * 255 / HEIGHT + noise, 0, 255));
      pixel[2] = static_cast<UINT8>(inside ? 220 : 30);
    }
  }

  return bench::EncodeRgb(rgb, WIDTH, HEIGHT, 90);
}

template <class Code>
double BestSeconds(Code code) {
  double best = 1e9;
  for (int run = 0; run < RUNS; ++run) {
    const auto start = std::chrono::steady_clock::now();
    code();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main() {
  host::PowerOn();
  InitializeSupportLibrary(nullptr, host::SystemTable());
  const std::vector<unsigned char> jpeg = EncodeLogo();

  std::vector<unsigned char> reference(size_t{WIDTH} * HEIGHT * 4);
  const double theirs = BestSeconds([&] { bench::DecodeToBgrx(jpeg, reference); });

  EFI_STATUS status = EFI_SUCCESS;
  UINT32 width = 0, height = 0;
  const double ours = BestSeconds([&] {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL* blt = nullptr;
    UINT32 bltSize = 0;
    status = DecodeJpegImage(ByteView(jpeg), &blt, &bltSize, &height, &width);
    FreeBootPool(blt);
  });
  if (EFI_ERROR(status) || width != WIDTH || height != HEIGHT) {
    std::printf("our decoder failed on the logo (status %llx)\n", static_cast<unsigned long long>(status));
    return 1;
  }

  const double ratio = ours / theirs;
  std::printf(
      "%d x %d JPEG of %zu bytes, best of %d: ours %.2f ms, libjpeg-turbo %.2f ms, ratio %.2f (at most "
      "%.0f)\n",
      WIDTH, HEIGHT, jpeg.size(), RUNS, ours * 1e3, theirs * 1e3, ratio, MOST);
  return ratio <= MOST ? 0 : 1;
}
