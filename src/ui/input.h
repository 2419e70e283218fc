// The input reader: timer ticks and keys, merged into one pending event for the modal loops.
//
// A modal loop reads one event, offers it to its objects through HandleInput and clears it when one of
// them took it. Ticks are handed out before any key is looked at, and a key read waits at most 50 ms, so
// every loop turns at least twenty times a second.
#pragma once

#include "uefi/oem/key_code.h"

enum INPUT_KIND : UINT16 {
  INPUT_NONE = 0,
  INPUT_KEY = 1,
  INPUT_TIMER = 2,  // a count of 100-millisecond ticks
  INPUT_MOUSE = 3,  // accepted by objects, never produced by the reader
};

struct POINTER_INPUT {
  UINT32 Row;
  UINT32 Column;
  UINT32 Event;
};

struct INPUT_EVENT {
  INPUT_KIND Kind;
  union {
    KEY_CODE_DATA Key;
    UINT32 Ticks;
    POINTER_INPUT Pointer;
    UINT8 Data[sizeof(KEY_CODE_DATA)];
  };
};

struct INPUT_READER;

// The reader has no parent class and a table of its own.
struct INPUT_READER_METHODS {
  EFI_STATUS (*Create)(INPUT_READER** reader);
  EFI_STATUS (*Destroy)(INPUT_READER* reader, BOOLEAN freeObject);
  EFI_STATUS (*ReadInput)(INPUT_READER* reader);
  EFI_STATUS (*ClearInput)(INPUT_READER* reader);
};

struct INPUT_READER {
  INPUT_READER_METHODS* Methods;
  INPUT_EVENT Pending;
  volatile UINT32 TickCount;  // ticks since the last timer event was handed out
  EFI_EVENT TickTimer;

  bool HasKey() const { return Pending.Kind == INPUT_KEY; }
  bool HasTicks() const { return Pending.Kind == INPUT_TIMER; }
  EFI_STATUS Read() { return Methods->ReadInput(this); }
  EFI_STATUS Clear() { return Methods->ClearInput(this); }
};

extern constinit INPUT_READER_METHODS InputReaderClass;

// The reader that modal loops read: the setup application's, or a popup's temporary one. Null when none.
extern constinit INPUT_READER* ActiveInputReader;

EFI_STATUS CreateInputReader(INPUT_READER** reader);
EFI_STATUS DestroyInputReader(INPUT_READER* reader, BOOLEAN freeObject);
EFI_STATUS ReadInputEvent(INPUT_READER* reader);
EFI_STATUS ClearInputEvent(INPUT_READER* reader);
void CountInputTick(EFI_EVENT event, void* count);

// A new reader, destroyed at the end of its owner's scope.
class ScopedInputReader {
 public:
  ScopedInputReader() : status_(CreateInputReader(&reader_)) {}
  ScopedInputReader(const ScopedInputReader&) = delete;
  ScopedInputReader& operator=(const ScopedInputReader&) = delete;
  ~ScopedInputReader() { DestroyInputReader(reader_, true); }

  EFI_STATUS Status() const { return status_; }
  INPUT_READER* get() const { return reader_; }
  INPUT_READER* operator->() const { return reader_; }

 private:
  INPUT_READER* reader_ = nullptr;
  EFI_STATUS status_;
};

// Waits 50 ms at most for one key and drops the keys typed ahead of it. The timeout is not used: every
// caller passes 500,000 (50 ms in 100 ns units), which is also the wait.
inline constexpr UINT64 KEY_WAIT_TIMEOUT = 500'000;
EFI_STATUS ReadKeyWithTimeout(KEY_CODE_DATA* key, UINT64 timeout);

// One read without waiting. *scanAndChar holds the scan code in its low and the character in its high
// 16 bits. *protocol is where the console's key-code interface is kept between calls.
EFI_STATUS ReadKeyCode(UINT32* scanAndChar, KEY_CODE_DATA* key, KEY_CODE_PROTOCOL** protocol);

// The console-in handle's key-code interface, or null.
KEY_CODE_PROTOCOL* LocateKeyCodeInput();
