// Console arrival and start-up: the driver starts before the consoles exist, watches for them, and brings
// the POST screen up once graphics output, console control and text output are all there.
#pragma once

#include "support/system.h"
#include "uefi/console.h"

enum CONSOLE_READY_BIT : UINT32 {
  CONSOLE_READY_GOP = 1,
  CONSOLE_READY_CONSOLE_CONTROL = 2,
  CONSOLE_READY_TEXT_IN = 4,
  CONSOLE_READY_TEXT_OUT = 8,
  CONSOLE_READY_AUX = 16,
};
inline constexpr UINT32 CONSOLE_COMPLETE =
    CONSOLE_READY_GOP | CONSOLE_READY_CONSOLE_CONTROL | CONSOLE_READY_TEXT_OUT;

// A console protocol whose arrival is awaited.
inline constexpr EFI_GUID CONSOLE_AUX_PROTOCOL_GUID = "C7A7030C-C3D8-45EE-BED9-5D9E76762953"_guid;

struct CONSOLE_NOTIFY_RECORD {
  EFI_HANDLE Handle;  // the handle that arrived
  EFI_EVENT Event;
  UINT32 ReadyBit;
  const EFI_GUID* Protocol;
  bool DevicePathRequired;  // only handles with a device path count
  void* Registration;
  void* Interface;
  void (*StoreInterface)(void* interface);  // keeps the interface in a global too, or null
};

extern constinit UINT32 ConsoleReadyBits;
extern constinit EFI_GRAPHICS_OUTPUT_PROTOCOL* GraphicsOutput;  // the one all graphics uses, or null
extern constinit UINT8 GraphicsOutputSelected;
extern constinit EFI_CONSOLE_CONTROL_PROTOCOL* ConsoleControl;  // null until the console is up
extern constinit UINT8 QuietBoot;                               // the logo, not the text POST screen
extern constinit EFI_EVENT KeyPollTimer;

// The POST logo file drawn above the text POST screen.
inline constexpr EFI_GUID POST_LOGO_FILE_GUID = "63819805-67BB-46EF-AA8D-1524A19A01E4"_guid;

EFI_STATUS RegisterConsoleNotifications();
void HandleConsoleArrival(EFI_EVENT event, void* record);
void HandleGraphicsOutputArrival(EFI_EVENT event, void* context);
void HandleDriverHealthArrival(EFI_EVENT event, void* context);

// Chooses the graphics output once, by "BvGopOutputDp" when that variable exists.
void SelectGraphicsOutput();

void InitializeConsole();
void ShowPostTextScreen();

// A 0.5-second timer that runs the POST-key hook. Started once.
void StartKeyPollTimer();
