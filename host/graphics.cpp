// Graphics output with a frame buffer that tests read.
#include <algorithm>

#include "host/firmware.h"
#include "host/internal.h"
#include "uefi/console.h"

namespace host {
namespace {

using Pixel = EFI_GRAPHICS_OUTPUT_BLT_PIXEL;

struct Resolution {
  UINT32 Width;
  UINT32 Height;
};

// The largest is the mode that the firmware starts in.
constexpr Resolution RESOLUTIONS[] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 800}};
constexpr UINT32 START_MODE = 3;

// The display's path: PciRoot(0)/Pci(2,0).
constexpr UINT8 DISPLAY_PATH[] = {ACPI_DEVICE_PATH,     ACPI_DP,   12, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0,
                                  HARDWARE_DEVICE_PATH, HW_PCI_DP, 6,  0, 0,    2};

EFI_GRAPHICS_OUTPUT_PROTOCOL graphics;
EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE mode;
EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info;
std::vector<Pixel> frame;
std::vector<UINT8> path;
EFI_HANDLE handle = nullptr;

void Select(UINT32 number) {
  const Resolution& resolution = RESOLUTIONS[number];
  info = {0,  resolution.Width, resolution.Height, PixelBlueGreenRedReserved8BitPerColor,
          {}, resolution.Width};
  frame.assign(static_cast<UINTN>(resolution.Width) * resolution.Height, Pixel{});
  mode = {static_cast<UINT32>(std::size(RESOLUTIONS)),
          number,
          &info,
          sizeof(info),
          reinterpret_cast<UINTN>(frame.data()),
          frame.size() * sizeof(Pixel)};
}

EFI_STATUS QueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL*, UINT32 number, UINTN* size,
                     EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** result) {
  if (!size || !result || number >= std::size(RESOLUTIONS)) return EFI_INVALID_PARAMETER;
  auto* copy = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION*>(detail::AllocateForDriver(sizeof(info)));
  if (!copy) return EFI_OUT_OF_RESOURCES;
  const Resolution& resolution = RESOLUTIONS[number];
  *copy = {0,  resolution.Width, resolution.Height, PixelBlueGreenRedReserved8BitPerColor,
           {}, resolution.Width};
  *size = sizeof(*copy);
  *result = copy;
  return EFI_SUCCESS;
}

EFI_STATUS SetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL*, UINT32 number) {
  if (number >= std::size(RESOLUTIONS)) return EFI_UNSUPPORTED;
  Select(number);
  return EFI_SUCCESS;
}

bool Inside(UINTN x, UINTN y, UINTN width, UINTN height) {
  return x + width <= info.HorizontalResolution && y + height <= info.VerticalResolution;
}

EFI_STATUS Blt(EFI_GRAPHICS_OUTPUT_PROTOCOL*, Pixel* buffer, EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation,
               UINTN sourceX, UINTN sourceY, UINTN destinationX, UINTN destinationY, UINTN width,
               UINTN height, UINTN delta) {
  if (width == 0 || height == 0 || operation > EfiBltVideoToVideo) return EFI_INVALID_PARAMETER;
  if (operation != EfiBltVideoToVideo && !buffer) return EFI_INVALID_PARAMETER;
  const UINTN stride = info.HorizontalResolution;
  const UINTN bufferStride = delta == 0 ? width : delta / sizeof(Pixel);
  switch (operation) {
    case EfiBltVideoFill:
      if (!Inside(destinationX, destinationY, width, height)) return EFI_INVALID_PARAMETER;
      for (UINTN y = 0; y < height; ++y) {
        std::fill_n(frame.begin() + (destinationY + y) * stride + destinationX, width, buffer[0]);
      }
      break;
    case EfiBltVideoToBltBuffer:
      if (!Inside(sourceX, sourceY, width, height)) return EFI_INVALID_PARAMETER;
      for (UINTN y = 0; y < height; ++y) {
        std::copy_n(frame.begin() + (sourceY + y) * stride + sourceX, width,
                    buffer + (destinationY + y) * bufferStride + destinationX);
      }
      break;
    case EfiBltBufferToVideo:
      if (!Inside(destinationX, destinationY, width, height)) return EFI_INVALID_PARAMETER;
      for (UINTN y = 0; y < height; ++y) {
        std::copy_n(buffer + (sourceY + y) * bufferStride + sourceX, width,
                    frame.begin() + (destinationY + y) * stride + destinationX);
      }
      break;
    case EfiBltVideoToVideo: {
      if (!Inside(sourceX, sourceY, width, height) || !Inside(destinationX, destinationY, width, height)) {
        return EFI_INVALID_PARAMETER;
      }
      const std::vector<Pixel> copy(frame);
      for (UINTN y = 0; y < height; ++y) {
        std::copy_n(copy.begin() + (sourceY + y) * stride + sourceX, width,
                    frame.begin() + (destinationY + y) * stride + destinationX);
      }
      break;
    }
  }
  return EFI_SUCCESS;
}

}  // namespace

Pixel FramePixel(UINTN x, UINTN y) {
  if (x >= info.HorizontalResolution || y >= info.VerticalResolution) return {};
  return frame[y * info.HorizontalResolution + x];
}

ScreenSize GraphicsResolution() { return {info.HorizontalResolution, info.VerticalResolution}; }

std::span<const Pixel> FrameBuffer() { return frame; }

namespace detail {

void ResetGraphics(bool) {
  graphics = {QueryMode, SetMode, Blt, &mode};
  Select(START_MODE);
  handle = nullptr;
}

EFI_HANDLE InstallGraphicsOutput() {
  path = TerminatedPath(DISPLAY_PATH);
  InstallInterface(&handle, EFI_DEVICE_PATH::Guid, path.data());
  InstallInterface(&handle, EFI_GRAPHICS_OUTPUT_PROTOCOL::Guid, &graphics);
  return handle;
}

void RemoveGraphicsOutput() {
  if (!handle) return;
  UninstallInterface(handle, EFI_GRAPHICS_OUTPUT_PROTOCOL::Guid, &graphics);
  UninstallInterface(handle, EFI_DEVICE_PATH::Guid, path.data());
  handle = nullptr;
}

}  // namespace detail
}  // namespace host
