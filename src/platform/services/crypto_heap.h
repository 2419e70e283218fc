// The private heap of the update signature check. Every key and big integer lives here, and the heap is
// wiped around every check, so that nothing of a check survives it.
#pragma once

#include "uefi/base.h"

inline constexpr UINTN CRYPTO_HEAP_SIZE = 0xC000;
inline constexpr UINTN CRYPTO_HEAP_UNIT = 256;
inline constexpr UINTN CRYPTO_HEAP_MAX_UNITS = 255;

// The heap's memory, allocated by the first check and kept; null before.
extern constinit UINT8* CryptoHeapPointer;

void InitCryptoHeap();
void ResetCryptoHeap();
void* CryptoHeapAllocate(UINT32 size);
void CryptoHeapFree(void* block);
void ConvertCryptoHeapPointer();
