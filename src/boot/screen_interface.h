// The console start-up and graphics services of the screen that the boot manager uses. Temporary:
// replaced by the screen's own headers as they are published.
#pragma once

#include "screen/draw.h"
#include "screen/post_area.h"
#include "screen/text_screen.h"

struct EFI_GRAPHICS_OUTPUT_PROTOCOL;
struct EFI_GRAPHICS_OUTPUT_BLT_PIXEL;
struct EFI_CONSOLE_CONTROL_PROTOCOL;

extern constinit UINT8 QuietBoot;
extern constinit EFI_GRAPHICS_OUTPUT_PROTOCOL* GraphicsOutput;
extern constinit EFI_CONSOLE_CONTROL_PROTOCOL* ConsoleControl;
extern constinit EFI_EVENT KeyPollTimer;
extern constinit UINT64 LogoResolutionWidth;
extern constinit UINT64 LogoResolutionHeight;

void InvalidateBgrt();
void RemoveBgrt();
void ClearGraphicsScreen();
EFI_STATUS SetNearestGraphicsMode(UINT64* width, UINT64* height);
void SelectGraphicsOutput();

EFI_STATUS RegisterConsoleNotifications();
void InitializeConsole();
void ShowPostTextScreen();
void StartKeyPollTimer();

struct PROGRESS_BAR {
  UINT64 X;
  UINT64 Y;
  UINT64 Width;
  UINT64 Height;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* Background;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* Frame;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* Bar;
  UINT64 Step;
  UINT64 Position;
  UINT8 Shown;
  UINT8 Active;
};
extern constinit PROGRESS_BAR* ProgressBar;
void AdvanceProgressBar();

void SaveGraphicsScreen();
void RestoreGraphicsScreen();
void BltImageAligned(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels, UINT32 alignment, UINT64 width, UINT64 height,
                     UINT64 x, UINT64 y, UINT64 rowPixels);
