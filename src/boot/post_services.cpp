#include "boot/post_services.h"

#include "boot/boot_manager.h"
#include "boot/boot_menus.h"
#include "boot/screen_interface.h"
#include "boot/upcalls.h"
#include "support/hii_string.h"
#include "uefi/console.h"

namespace {

// Mode 1 of AppendPostText: text without a line break.
constexpr UINT64 APPEND_WITHOUT_NEWLINE = 1;

// The height of a text line on the logo screen, in pixels.
constexpr UINT64 LOGO_TEXT_HEIGHT = 19;

bool PostOutputRefused() { return PostOutputAllowed == 0; }

EFI_GRAPHICS_OUTPUT_BLT_PIXEL PixelOf(UINT32 colour) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL pixel{};
  std::memcpy(&pixel, &colour, sizeof(pixel));
  return pixel;
}

}  // namespace

constinit POST_SERVICES_PROTOCOL PostServices{
    .RunBootManager = RunBootManager,
    .AddPostLine = AddPostLine,
    .AppendPostText = AppendPostText,
    .DrawLogoScreenText = DrawLogoScreenText,
    .ShowMessageBox = ShowMessageBox,
    .LeaveLogoScreen = LeaveLogoScreen,
    .SetPostCursorPosition = SetPostCursorPosition,
    .GetPostCursorPosition = GetPostCursorPosition,
    .InitProgressBar = InitProgressBar,
    .UpdateProgressBar = UpdateProgressBar,
    .GetPostState = GetPostState,
    .ShowInfoBox = ShowInfoBox,
    .SetPostTextAttribute = SetPostTextAttribute,
    .ShowPostMenu = ShowPostMenu,
    .ShowMessageBoxEx = ShowMessageBoxEx,
    .ShowProgressBox = ShowProgressBox,
    .GetPostTextAttribute = GetPostTextAttribute,
    .ShowTextInputBox = ShowTextInputBox,
};

EFI_STATUS AddPostLine(const CHAR16* text) {
  if (PostOutputRefused()) return EFI_UNSUPPORTED;
  if (!ConOut()) return EFI_NOT_READY;
  return PrintPostMessage(text, true);
}

EFI_STATUS AppendPostText(const CHAR16* text, UINT64 mode) {
  if (PostOutputRefused() || mode != APPEND_WITHOUT_NEWLINE) return EFI_UNSUPPORTED;
  if (!ConOut()) return EFI_NOT_READY;
  return PrintPostMessage(text, false);
}

EFI_STATUS DrawLogoScreenText(const CHAR16* text, UINT64 x, UINT64 y, UINT32 alignment, UINT32 foreground,
                              UINT32 background) {
  if (!ConOut()) return EFI_NOT_READY;
  SelectGraphicsOutput();
  if (EFI_ERROR(LocateHiiProtocols()) || !GraphicsOutput || QuietBoot == 0) return EFI_UNSUPPORTED;
  if (!text || *text == 0) return EFI_SUCCESS;
  BITMAP bitmap;
  const EFI_STATUS status = RenderStringToBitmap(text, PixelOf(foreground), PixelOf(background), bitmap);
  if (!EFI_ERROR(status)) {
    BltImageAligned(bitmap.Pixels.data(), alignment, bitmap.Width, LOGO_TEXT_HEIGHT, x, y, bitmap.Width);
  }
  return status;
}

EFI_STATUS ShowMessageBox(const CHAR16* title, const CHAR16* message, UINT8 type, UINT8* selection) {
  if (!ConOut()) return EFI_NOT_READY;
  const bool keepGraphics = PostState == POST_STATE_TEXT_SCREEN;
  if (keepGraphics) SaveGraphicsScreen();
  const EFI_STATUS status = RunTextMessageBox(title, message, type, selection);
  if (keepGraphics) RestoreGraphicsScreen();
  return status;
}

EFI_STATUS LeaveLogoScreen() {
  if (PostOutputRefused() || QuietBoot == 0) return EFI_UNSUPPORTED;
  SelectGraphicsOutput();
  if (!GraphicsOutput) return EFI_UNSUPPORTED;
  QuietBoot = 0;
  ClearGraphicsScreen();
  InvalidateBgrt();
  MarkRowsDirty(0, ScreenRows - 1);
  ShowPostTextScreen();
  return EFI_SUCCESS;
}

EFI_STATUS SetPostCursorPosition(UINT64 column, UINT64 row) {
  if (column >= ScreenColumns || row >= ScreenRows) return EFI_UNSUPPORTED;
  PostCursorColumn = column;
  PostCursorRow = row;
  return EFI_SUCCESS;
}

EFI_STATUS GetPostCursorPosition(UINT64* column, UINT64* row) {
  if (!column || !row) return EFI_INVALID_PARAMETER;
  *column = std::min<UINT64>(PostCursorColumn, ScreenColumns - 1);
  *row = std::min<UINT64>(PostCursorRow, ScreenRows - 1);
  return EFI_SUCCESS;
}

EFI_STATUS InitProgressBar(UINT64 x, UINT64 y, UINT64 width, UINT64 height, UINT64 steps) {
  if (steps == 0) return EFI_INVALID_PARAMETER;
  if (!ProgressBar) return EFI_NOT_READY;
  static constinit EFI_GRAPHICS_OUTPUT_BLT_PIXEL background{0, 0, 0, 0};
  static constinit EFI_GRAPHICS_OUTPUT_BLT_PIXEL frame{0xC0, 0xC0, 0xC0, 0};
  static constinit EFI_GRAPHICS_OUTPUT_BLT_PIXEL bar{0xC0, 0xC0, 0xC0, 0};
  PROGRESS_BAR& record = *ProgressBar;
  record.X = x;
  record.Y = y;
  record.Height = height;
  record.Step = width / steps;
  record.Width = record.Step * steps;
  record.Background = &background;
  record.Frame = &frame;
  record.Bar = &bar;
  record.Shown = 0;
  record.Active = 1;
  return EFI_SUCCESS;
}

EFI_STATUS UpdateProgressBar() {
  if (!ProgressBar || !ProgressBar->Active) return EFI_UNSUPPORTED;
  AdvanceProgressBar();
  return EFI_SUCCESS;
}

UINT32 GetPostState() { return static_cast<UINT32>(PostState); }

EFI_STATUS ShowInfoBox(const CHAR16* title, const CHAR16* message, UINT64 seconds, EFI_EVENT* event) {
  if (!ConOut()) return EFI_NOT_READY;
  return OpenInfoBox(title, message, seconds, event);
}

EFI_STATUS SetPostTextAttribute(UINT8 attribute) {
  PostTextAttribute = attribute;
  return EFI_SUCCESS;
}

EFI_STATUS ShowPostMenu(EFI_HII_HANDLE package, UINT16 titleToken, UINT16 legendToken, POPUP_LIST_ITEM* items,
                        UINT16 count, UINT16* selection) {
  if (!ConOut() || PostState < POST_STATE_BOOT_MANAGER) return EFI_NOT_READY;
  return RunPostMenuPopup(package, titleToken, legendToken, items, count, selection);
}

EFI_STATUS ShowMessageBoxEx(const CHAR16* title, const CHAR16* message, const CHAR16* legend, UINT32 flags,
                            UINT8 boxType, const UINT16* optionIds, UINT16 optionCount,
                            const MESSAGE_BOX_HOT_KEY* hotKeys, UINT16 hotKeyCount, UINT8* selection,
                            MESSAGE_BOX_HOT_KEY* pressed) {
  if (!ConOut()) return EFI_NOT_READY;
  return RunMessageBoxEx(title, message, legend, flags, boxType, optionIds, optionCount, hotKeys, hotKeyCount,
                         selection, pressed);
}

EFI_STATUS ShowProgressBox(UINT8 operation, const CHAR16* title, const CHAR16* message, const CHAR16* legend,
                           UINT64 percent, void** box, MESSAGE_BOX_HOT_KEY* pressed) {
  if (!ConOut()) return EFI_NOT_READY;
  return RunProgressBox(operation, title, message, legend, percent, box, pressed);
}

EFI_STATUS GetPostTextAttribute(UINT8* attribute) {
  if (!attribute) return EFI_INVALID_PARAMETER;
  *attribute = PostTextAttribute;
  return EFI_SUCCESS;
}

EFI_STATUS ShowTextInputBox(EFI_HII_HANDLE package, EFI_STRING_ID title, TEXT_INPUT_ITEM* items,
                            UINT16 itemCount, TEXT_INPUT_FILTER filter) {
  if (!ConOut()) return EFI_NOT_READY;
  return RunTextInputBox(package, title, items, itemCount, filter);
}
