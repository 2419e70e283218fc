// Text attributes: the foreground in the low four bits, the background in the next three.
#pragma once

#include "uefi/base.h"

inline constexpr UINT8 EFI_BLACK = 0x00;
inline constexpr UINT8 EFI_BLUE = 0x01;
inline constexpr UINT8 EFI_GREEN = 0x02;
inline constexpr UINT8 EFI_MAGENTA = 0x05;
inline constexpr UINT8 EFI_LIGHTGRAY = 0x07;
inline constexpr UINT8 EFI_DARKGRAY = 0x08;
inline constexpr UINT8 EFI_YELLOW = 0x0E;
inline constexpr UINT8 EFI_WHITE = 0x0F;
inline constexpr UINT8 FOREGROUND_MASK = 0x0F;

inline constexpr UINT8 EFI_BACKGROUND_BLACK = 0x00;
inline constexpr UINT8 EFI_BACKGROUND_BLUE = 0x10;
inline constexpr UINT8 EFI_BACKGROUND_RED = 0x40;
inline constexpr UINT8 EFI_BACKGROUND_MAGENTA = 0x50;
inline constexpr UINT8 EFI_BACKGROUND_LIGHTGRAY = 0x70;
inline constexpr UINT8 BACKGROUND_MASK = 0x70;

inline constexpr UINT8 BLACK_ON_BLACK = EFI_BLACK | EFI_BACKGROUND_BLACK;
inline constexpr UINT8 GRAY_ON_BLACK = EFI_LIGHTGRAY | EFI_BACKGROUND_BLACK;
inline constexpr UINT8 WHITE_ON_BLACK = EFI_WHITE | EFI_BACKGROUND_BLACK;
inline constexpr UINT8 BLACK_ON_BLUE = EFI_BLACK | EFI_BACKGROUND_BLUE;
inline constexpr UINT8 GRAY_ON_BLUE = EFI_LIGHTGRAY | EFI_BACKGROUND_BLUE;
inline constexpr UINT8 WHITE_ON_BLUE = EFI_WHITE | EFI_BACKGROUND_BLUE;
inline constexpr UINT8 WHITE_ON_MAGENTA = EFI_WHITE | EFI_BACKGROUND_MAGENTA;
inline constexpr UINT8 BLACK_ON_GRAY = EFI_BLACK | EFI_BACKGROUND_LIGHTGRAY;
inline constexpr UINT8 BLUE_ON_GRAY = EFI_BLUE | EFI_BACKGROUND_LIGHTGRAY;
