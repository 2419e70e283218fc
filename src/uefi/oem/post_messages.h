// How the platform's drivers reach the POST message lines.
#pragma once

#include "uefi/base.h"

using POST_LINE_PRINTER = EFI_STATUS (*)(const CHAR16* text);

// The platform's line printer: the driver hands it the function that prints one POST line.
struct POST_LINE_PRINTER_PROTOCOL {
  static constexpr EFI_GUID Guid = "0A602C5B-05A0-40C4-9181-EDCD891D0014"_guid;
  void* Reserved;
  EFI_STATUS (*SetPrinter)(POST_LINE_PRINTER printer);
};

enum POST_MESSAGE_MODE : UINT8 {
  POST_MESSAGE_DIRECT = 0,
  POST_MESSAGE_SCROLLING = 1,
  POST_MESSAGE_BOTTOM_LINE = 2,
};

// Published by the driver: its interface is the mode byte, which other drivers may set.
struct POST_MESSAGE_MODE_PROTOCOL {
  static constexpr EFI_GUID Guid = "ECAABC80-9DB1-444E-9CE9-B131087990A2"_guid;
  UINT8 Mode;
};

// Installed by another driver to have the mode applied.
struct POST_MESSAGE_MODE_TRIGGER {
  static constexpr EFI_GUID Guid = "9DA1F7A8-CCB8-45C6-BA39-B6F55789AF5C"_guid;
};
