#include "screen/console.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <utility>

#include "screen/graphics.h"
#include "screen/post_area.h"
#include "screen/text_screen.h"
#include "screen/upcalls.h"
#include "support/colors.h"
#include "support/device_path.h"
#include "support/event.h"
#include "support/language.h"
#include "support/protocol.h"
#include "support/variable.h"
#include "uefi/device_path.h"
#include "uefi/hii.h"
#include "uefi/media.h"
#include "uefi/services.h"

constinit UINT32 ConsoleReadyBits = 0;
constinit EFI_GRAPHICS_OUTPUT_PROTOCOL* GraphicsOutput = nullptr;
constinit UINT8 GraphicsOutputSelected = 0;
constinit EFI_CONSOLE_CONTROL_PROTOCOL* ConsoleControl = nullptr;
constinit UINT8 QuietBoot = 0;
constinit EFI_EVENT KeyPollTimer = nullptr;

namespace {

// The boot manager's POST states that the console start-up sets or looks at.
constexpr auto POST_STATE_TEXT_SCREEN = static_cast<POST_STATE>(1);
constexpr auto POST_STATE_LOGO = static_cast<POST_STATE>(2);
constexpr auto POST_STATE_ENTERING_SETUP = static_cast<POST_STATE>(4);

// The setup password record's byte that asks for a quiet boot.
constexpr UINTN QUIET_BOOT_OFFSET = 128;

constexpr VARIABLE_ID GOP_OUTPUT_PATH_VARIABLE{u"BvGopOutputDp", EFI_GLOBAL_VARIABLE};

constexpr UINT64 KEY_POLL_PERIOD = Milliseconds(500);

void StoreGraphicsOutput(void* interface) {
  GraphicsOutput = static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL*>(interface);
}

constinit std::array<CONSOLE_NOTIFY_RECORD, 5> ConsoleNotifyRecords = {{
    {nullptr, nullptr, CONSOLE_READY_GOP, &EFI_GRAPHICS_OUTPUT_PROTOCOL::Guid, true, nullptr, nullptr,
     StoreGraphicsOutput},
    {nullptr, nullptr, CONSOLE_READY_CONSOLE_CONTROL, &EFI_CONSOLE_CONTROL_PROTOCOL::Guid, false, nullptr,
     nullptr, nullptr},
    {nullptr, nullptr, CONSOLE_READY_TEXT_IN, &EFI_SIMPLE_TEXT_INPUT_PROTOCOL::Guid, false, nullptr, nullptr,
     nullptr},
    {nullptr, nullptr, CONSOLE_READY_TEXT_OUT, &EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL::Guid, false, nullptr,
     nullptr, nullptr},
    {nullptr, nullptr, CONSOLE_READY_AUX, &CONSOLE_AUX_PROTOCOL_GUID, false, nullptr, nullptr, nullptr},
}};

CONSOLE_NOTIFY_RECORD& ConsoleControlRecord() { return ConsoleNotifyRecords[1]; }

// Watches that last as long as the driver; nothing closes them.
struct ARRIVAL_WATCH {
  EFI_EVENT Event;
  void* Registration;
};
constinit ARRIVAL_WATCH DriverHealthWatch = {};
constinit ARRIVAL_WATCH GraphicsOutputWatch = {};

EFI_STATUS WatchArrivals(ARRIVAL_WATCH& watch, const EFI_GUID& protocol, EFI_EVENT_NOTIFY notify) {
  watch = {};
  TRY(ProgramBootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, notify, nullptr, &watch.Event));
  TRY(ProgramBootServices->RegisterProtocolNotify(&protocol, watch.Event, &watch.Registration));
  return ProgramBootServices->SignalEvent(watch.Event);
}

// The power-on password and the key options belong to the first complete console; a console protocol
// that comes later, even while the password prompt waits for keys, must not prompt again.
constinit bool ConsoleStarted = false;

bool Qualifies(const CONSOLE_NOTIFY_RECORD& record, EFI_HANDLE handle) {
  return !record.DevicePathRequired || !GetHandleDevicePath(handle).empty();
}

// The next handle the registration reports that the record accepts. The first call also finds the
// protocols installed before the driver started watching, which no registration reports.
EFI_HANDLE NextArrivedHandle(const CONSOLE_NOTIFY_RECORD& record) {
  while (EFI_HANDLE handle = NextNotifiedHandle(record.Registration)) {
    if (Qualifies(record, handle)) return handle;
  }
  if (record.Handle) return nullptr;
  // Of those, the system table's own consoles come first: they stand for every device.
  for (EFI_HANDLE handle : {ProgramSystemTable->ConsoleInHandle, ProgramSystemTable->ConsoleOutHandle}) {
    void* interface = nullptr;
    if (handle && !EFI_ERROR(ProgramBootServices->HandleProtocol(handle, record.Protocol, &interface)) &&
        Qualifies(record, handle)) {
      return handle;
    }
  }
  for (EFI_HANDLE handle : HandlesWith(*record.Protocol)) {
    if (Qualifies(record, handle)) return handle;
  }
  return nullptr;
}

void SetConsoleScreenMode(EFI_CONSOLE_CONTROL_SCREEN_MODE mode) {
  if (ConsoleControl) ConsoleControl->SetMode(ConsoleControl, mode);
}

// The console's current text mode, as rows and columns.
std::optional<std::pair<UINTN, UINTN>> CurrentTextMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console) {
  UINTN columns = 0, rows = 0;
  if (!console->Mode ||
      EFI_ERROR(console->QueryMode(console, static_cast<UINTN>(console->Mode->Mode), &columns, &rows))) {
    return std::nullopt;
  }
  return std::pair{rows, columns};
}

void FallBackToSmallScreen() {
  ScreenRows = FALLBACK_SCREEN_ROWS;
  ScreenColumns = FALLBACK_SCREEN_COLUMNS;
}

void ReadQuietBoot() {
  const PoolBuffer record = GetSetupPasswordRecord();
  QuietBoot = record.size() > QUIET_BOOT_OFFSET ? record[QUIET_BOOT_OFFSET] : 0;
}

// The system table changes, so its checksum must follow.
void SetConsoleInHandle(EFI_HANDLE handle) {
  EFI_SYSTEM_TABLE& system = *ProgramSystemTable;
  system.ConsoleInHandle = handle;
  system.Hdr.CRC32 = 0;
  UINT32 crc = 0;
  if (!EFI_ERROR(ProgramBootServices->CalculateCrc32(&system, system.Hdr.HeaderSize, &crc)))
    system.Hdr.CRC32 = crc;
}

}  // namespace

EFI_STATUS RegisterConsoleNotifications() {
  ConsoleReadyBits = 0;
  ConsoleStarted = false;
  for (CONSOLE_NOTIFY_RECORD& record : ConsoleNotifyRecords) {
    record.Handle = nullptr;
    record.Interface = nullptr;
    if (EFI_ERROR(ProgramBootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, HandleConsoleArrival,
                                                   &record, &record.Event))) {
      continue;
    }
    ProgramBootServices->RegisterProtocolNotify(record.Protocol, record.Event, &record.Registration);
    ProgramBootServices->SignalEvent(record.Event);
  }
  WatchArrivals(DriverHealthWatch, EFI_DRIVER_HEALTH_PROTOCOL::Guid, HandleDriverHealthArrival);
  return WatchArrivals(GraphicsOutputWatch, EFI_GRAPHICS_OUTPUT_PROTOCOL::Guid, HandleGraphicsOutputArrival);
}

void HandleDriverHealthArrival(EFI_EVENT, void*) { UpdateDriverHealthCount(); }

void HandleGraphicsOutputArrival(EFI_EVENT, void*) { SelectGraphicsOutput(); }

void HandleConsoleArrival(EFI_EVENT, void* context) {
  auto* record = static_cast<CONSOLE_NOTIFY_RECORD*>(context);
  if (!record || PostState >= POST_STATE_ENTERING_SETUP) return;
  EFI_HANDLE handle = NextArrivedHandle(*record);
  if (!handle) return;

  record->Handle = handle;
  ProgramBootServices->HandleProtocol(handle, record->Protocol, &record->Interface);
  if (record->StoreInterface) record->StoreInterface(record->Interface);

  if (ConsoleReadyBits & record->ReadyBit) return;
  if (record->ReadyBit == CONSOLE_READY_TEXT_IN) {
    if (!ConIn()) return;
    SetConsoleInHandle(handle);
  }
  ConsoleReadyBits |= record->ReadyBit;

  if ((ConsoleReadyBits & CONSOLE_COMPLETE) != CONSOLE_COMPLETE) return;
  // Until the system table has its console output there is nothing to start: leaving ConsoleControl null
  // lets a later arrival, or the boot manager, bring the console up.
  if (!ConsoleControl && ConOut()) InitializeConsole();
  // The key-poll timer runs once the console has started, here or in the boot manager's own start-up.
  if (!ConIn() || ConsoleStarted || KeyPollTimer) return;
  ConsoleStarted = true;
  LoadKeyOptions();
  if (InvokeCheckPostPasswordHook()) InvalidateBgrt();
  StartKeyPollTimer();
}

void SelectGraphicsOutput() {
  if (GraphicsOutputSelected && GraphicsOutput) return;
  GraphicsOutput = nullptr;
  const PoolBuffer wanted = ReadVariable(GOP_OUTPUT_PATH_VARIABLE);

  EFI_HANDLE chosen = nullptr;
  const PoolArray<EFI_HANDLE> handles = HandlesWith<EFI_GRAPHICS_OUTPUT_PROTOCOL>();
  for (UINTN i = 0; i < handles.size(); ++i) {
    const ByteView path = GetHandleDevicePath(handles[i]);
    if (path.empty()) continue;
    const bool matches = !wanted || path.Clip(0, GetDevicePathSize(path)) == ByteView(wanted);
    if (matches) {
      chosen = handles[i];
      break;
    }
    if (i + 1 == handles.size()) break;  // no handle matched: any instance will do
  }
  GraphicsOutput =
      chosen ? ProtocolOn<EFI_GRAPHICS_OUTPUT_PROTOCOL>(chosen) : Locate<EFI_GRAPHICS_OUTPUT_PROTOCOL>();
  GraphicsOutputSelected = GraphicsOutput ? 1 : 0;
}

void InitializeConsole() {
  ConsoleControl = static_cast<EFI_CONSOLE_CONTROL_PROTOCOL*>(ConsoleControlRecord().Interface);
  BuildLanguageList();
  ReadQuietBoot();

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console = ConOut();
  if (console) {
    const auto mode = CurrentTextMode(console);
    if (!mode) {
      FallBackToSmallScreen();
    } else if (const auto [rows, columns] = *mode; rows < ScreenRows && columns < ScreenColumns) {
      // POST lines printed so far keep their places on the narrower console.
      NarrowScreenBuffer(columns);
      ScreenRows = rows;
      ScreenColumns = columns;
    } else if (rows > ScreenRows && columns > ScreenColumns && !QuietBoot) {
      SelectTextMode();
    }
  }

  if ((ConsoleReadyBits & CONSOLE_READY_GOP) && QuietBoot) {
    PostState = POST_STATE_LOGO;
    SetConsoleScreenMode(EfiConsoleControlScreenGraphics);
    InvokeDrawLogoHook();
    ProgressBar->Shown = 1;
    if (ProgressBar->Active) AdvanceProgressBar();
  }

  if (!console) return;
  if (!QuietBoot || !GraphicsOutput) {
    ClearGraphicsScreen();
    InvalidateBgrt();
    ShowPostTextScreen();
  }
  InvokeConsoleReadyHook();
}

void ShowPostTextScreen() {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console = ConOut();
  if (!console) return;
  PostState = POST_STATE_TEXT_SCREEN;
  SetConsoleScreenMode(EfiConsoleControlScreenText);

  if (const auto mode = CurrentTextMode(console); !mode) {
    FallBackToSmallScreen();
  } else if (mode->first > ScreenRows && mode->second > ScreenColumns) {
    SelectTextMode();
  }
  console->EnableCursor(console, false);
  console->SetAttribute(console, GRAY_ON_BLACK);
  console->ClearScreen(console);
  // The console is blank now, whatever its mirror remembers: every row is sent again.
  ClearShownScreen();

  UINT64 logoRows = 0;
  if (GraphicsOutput && GraphicsOutput->Mode && GraphicsOutput->Mode->Info) {
    // The text grid is centred on the screen, in cells of 8 x 19 pixels.
    const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info = *GraphicsOutput->Mode->Info;
    const UINT64 gridWidth = ScreenColumns * EFI_GLYPH_WIDTH;
    const UINT64 gridHeight = ScreenRows * EFI_GLYPH_HEIGHT;
    const UINT64 x = info.HorizontalResolution > gridWidth ? (info.HorizontalResolution - gridWidth) / 2 : 0;
    const UINT64 y = info.VerticalResolution > gridHeight ? (info.VerticalResolution - gridHeight) / 2 : 0;
    PoolBuffer logo;
    if (!EFI_ERROR(
            ReadFvRawSection(POST_LOGO_FILE_GUID, logo, HandlesWith<EFI_FIRMWARE_VOLUME2_PROTOCOL>()))) {
      UINT64 width = 0, height = 0;
      DrawImage(logo, IMAGE_ALIGN_LEFT_TOP, x, y, false, &width, &height);
      logoRows = (height + EFI_GLYPH_HEIGHT - 1) / EFI_GLYPH_HEIGHT;
      InvalidateBgrt();
    }
  }
  StartPostArea(logoRows);
  InvokePostScreenDrawnHook();
}

void StartKeyPollTimer() {
  if (KeyPollTimer) return;
  if (EFI_ERROR(ProgramBootServices->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK,
                                                 InvokeCheckPostKeysHook, nullptr, &KeyPollTimer))) {
    KeyPollTimer = nullptr;
    return;
  }
  ProgramBootServices->SetTimer(KeyPollTimer, TimerPeriodic, KEY_POLL_PERIOD);
  ProgramBootServices->SignalEvent(KeyPollTimer);
}
