#include "platform/post/message_mode.h"

#include <algorithm>

#include "boot/boot_manager.h"
#include "boot/post_services.h"
#include "platform/post/small_hooks.h"
#include "screen/draw.h"
#include "screen/post_area.h"
#include "screen/text_screen.h"
#include "support/event.h"
#include "support/protocol.h"

constinit UINT64 PostRegionTop = 0;
constinit UINT64 PostRegionBottom = POST_REGION_BOTTOM;
constinit UINT64 PostRegionRow = 0;

namespace {

constexpr UINT64 REGION_COLUMNS = 80;
constexpr UINT64 BOTTOM_LINE_ROW = 24;
constexpr UINTN BLANK_LINE_CELLS = 70;

constinit POST_MESSAGE_MODE_PROTOCOL PublishedMode{POST_MESSAGE_DIRECT};
constinit PROTOCOL_WATCH TriggerWatch;

constinit POST_SERVICES_PROTOCOL* Services = nullptr;
constinit decltype(POST_SERVICES_PROTOCOL::AppendPostText) SavedAppendPostText = nullptr;
constinit bool AppendRedirected = false;
constinit decltype(POST_SERVICES_PROTOCOL::LeaveLogoScreen) SavedLeaveLogoScreen = nullptr;

POST_SERVICES_PROTOCOL* LocateServicesOnce() {
  if (!Services) Services = Locate<POST_SERVICES_PROTOCOL>();
  return Services;
}

bool ConsoleUnavailable() { return !ConOut() || PostOutputAllowed == 0; }

void OnTrigger(EFI_EVENT event, void*) { SetPostMessageMode(event, nullptr); }

}  // namespace

EFI_STATUS InstallPostMessageArea() {
  if (!Services) {
    if (!LocateServicesOnce()) return EFI_NOT_FOUND;
    SavedLeaveLogoScreen = Services->LeaveLogoScreen;
    Services->LeaveLogoScreen = FilterLeaveLogo;
  }
  TRY(InstallProtocol(PublishedMode));
  return WatchProtocolInstalls(TriggerWatch, POST_MESSAGE_MODE_TRIGGER::Guid, OnTrigger);
}

void SetPostMessageMode(EFI_EVENT event, const UINT8* mode) {
  UINT8 published = 0;
  if (event) {
    auto* protocol = Locate<POST_MESSAGE_MODE_PROTOCOL>();
    if (!protocol) return;
    published = protocol->Mode;
    mode = &published;
  }
  if (!LocateServicesOnce()) return;

  if (!mode) {
    if (AppendRedirected) {
      Services->AppendPostText = SavedAppendPostText;
      AppendRedirected = false;
    }
    return;
  }
  if (AppendRedirected) return;
  SavedAppendPostText = Services->AppendPostText;
  AppendRedirected = true;
  if (*mode == POST_MESSAGE_SCROLLING) Services->AppendPostText = PrintPostMessageScrolling;
  if (*mode == POST_MESSAGE_BOTTOM_LINE) Services->AppendPostText = PrintPostMessageBottom;
}

EFI_STATUS FilterLeaveLogo() {
  if (OptionRomDisplayFlag != 0) return EFI_UNSUPPORTED;
  return SavedLeaveLogoScreen ? SavedLeaveLogoScreen() : EFI_UNSUPPORTED;
}

EFI_STATUS PrintPostMessageScrolling(const CHAR16* text, UINT64) {
  if (ConsoleUnavailable()) return EFI_UNSUPPORTED;
  PrintPostRegionLine(text);
  return EFI_SUCCESS;
}

void PrintPostRegionLine(const CHAR16* text) {
  if (PostRegionRow > PostRegionBottom) {
    ScrollPostMessageRegion();
    PostRegionRow = PostRegionBottom;
  }
  const UINT64 breaks = DrawPostText(0, PostRegionRow, text ? text : u"", PostTextAttribute, true);
  MarkRowsDirty(PostRegionTop, std::min<UINT64>(PostRegionRow + breaks, ScreenRows - 1));
  FlushScreen();
  PostRegionRow = std::min<UINT64>(ScreenRows, PostRegionRow + breaks + 1);
}

void ScrollPostMessageRegion() {
  if (!WorkingScreen || PostRegionTop >= PostRegionBottom || PostRegionBottom >= ScreenRows) return;
  const UINT64 columns = std::min(REGION_COLUMNS, ScreenColumns);
  for (UINT64 row = PostRegionTop; row < PostRegionBottom; ++row) {
    const UINT64 to = row * ScreenColumns;
    const UINT64 from = to + ScreenColumns;
    std::copy_n(WorkingScreen->Attribute + from, columns, WorkingScreen->Attribute + to);
    std::copy_n(WorkingScreen->Char + from, columns, WorkingScreen->Char + to);
  }
  std::fill_n(WorkingScreen->Char + PostRegionBottom * ScreenColumns, columns, u' ');
}

EFI_STATUS PrintPostMessageBottom(const CHAR16* text, UINT64 rowsAboveBottom) {
  if (ConsoleUnavailable() || !WorkingScreen) return EFI_UNSUPPORTED;
  const UINT64 bottom = std::min<UINT64>(BOTTOM_LINE_ROW, ScreenRows - 1);
  if (rowsAboveBottom > bottom) return EFI_INVALID_PARAMETER;
  const UINT64 row = bottom - rowsAboveBottom;
  if (text) {
    DrawString(0, row, text, PostTextAttribute);
  } else {
    CHAR16 blanks[BLANK_LINE_CELLS + 1] = {};
    std::fill_n(blanks, BLANK_LINE_CELLS, u' ');
    DrawString(0, row, blanks, PostTextAttribute);
  }
  MarkRowsDirty(row, bottom);
  FlushScreen();
  return EFI_SUCCESS;
}
