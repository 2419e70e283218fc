#include "ui/input.h"

#include <cstring>

#include "support/event.h"
#include "support/pool.h"
#include "support/system.h"

constinit INPUT_READER_METHODS InputReaderClass = {
    CreateInputReader,
    DestroyInputReader,
    ReadInputEvent,
    ClearInputEvent,
};

constinit INPUT_READER* ActiveInputReader = nullptr;

namespace {

constexpr UINT64 TICK_PERIOD = Milliseconds(100);
constexpr UINT64 KEY_WAIT = Milliseconds(50);

EFI_STATUS ReadOneKey(KEY_CODE_PROTOCOL* input, KEY_CODE_DATA* key) {
  const EFI_STATUS status = input->ReadKeyCode(input, key);
  if (EFI_ERROR(status)) return status;
  return IsPartialKey(*key) ? EFI_NOT_READY : EFI_SUCCESS;
}

}  // namespace

KEY_CODE_PROTOCOL* LocateKeyCodeInput() {
  void* input = nullptr;
  const EFI_STATUS status = ProgramBootServices->HandleProtocol(ProgramSystemTable->ConsoleInHandle,
                                                                &KEY_CODE_PROTOCOL::Guid, &input);
  return EFI_ERROR(status) ? nullptr : static_cast<KEY_CODE_PROTOCOL*>(input);
}

EFI_STATUS CreateInputReader(INPUT_READER** reader) {
  if (!*reader) {
    *reader = static_cast<INPUT_READER*>(AllocateClearedPool(sizeof(INPUT_READER)));
    if (!*reader) return EFI_OUT_OF_RESOURCES;
  }
  INPUT_READER& self = **reader;
  self.Methods = &InputReaderClass;
  // Without its timer the reader still reads keys.
  ProgramBootServices->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountInputTick,
                                   const_cast<UINT32*>(&self.TickCount), &self.TickTimer);
  if (self.TickTimer) ProgramBootServices->SetTimer(self.TickTimer, TimerPeriodic, TICK_PERIOD);
  return EFI_SUCCESS;
}

EFI_STATUS DestroyInputReader(INPUT_READER* reader, BOOLEAN freeObject) {
  if (!reader) return EFI_SUCCESS;
  CloseEventAndClear(reader->TickTimer);
  if (freeObject) FreeBootPool(reader);
  return EFI_SUCCESS;
}

EFI_STATUS ReadInputEvent(INPUT_READER* reader) {
  if (reader->Pending.Kind != INPUT_NONE) return EFI_SUCCESS;
  if (reader->TickCount > 0) {
    reader->Pending.Kind = INPUT_TIMER;
    reader->Pending.Ticks = reader->TickCount;
    reader->TickCount = 0;
    return EFI_SUCCESS;
  }
  KEY_CODE_DATA key{};
  const EFI_STATUS status = ReadKeyWithTimeout(&key, KEY_WAIT_TIMEOUT);
  if (EFI_ERROR(status)) return EFI_UNSUPPORTED;
  reader->Pending.Kind = INPUT_KEY;
  reader->Pending.Key = key;
  return status;
}

EFI_STATUS ClearInputEvent(INPUT_READER* reader) {
  std::memset(&reader->Pending, 0, sizeof(reader->Pending));
  return EFI_SUCCESS;
}

void CountInputTick(EFI_EVENT, void* count) {
  auto* ticks = static_cast<volatile UINT32*>(count);
  *ticks = *ticks + 1;
}

EFI_STATUS ReadKeyWithTimeout(KEY_CODE_DATA* key, UINT64) {
  void* interface = nullptr;
  TRY(ProgramBootServices->HandleProtocol(ProgramSystemTable->ConsoleInHandle, &KEY_CODE_PROTOCOL::Guid,
                                          &interface));
  auto* input = static_cast<KEY_CODE_PROTOCOL*>(interface);

  UINTN signalled = 0;
  {
    Event timer;
    TRY(CreateTimerEvent(timer, nullptr, nullptr, TimerRelative, KEY_WAIT));
    const EFI_EVENT events[] = {input->WaitForKeyCode, timer.get()};
    ProgramBootServices->WaitForEvent(2, events, &signalled);
  }
  if (signalled == 1) return EFI_NOT_READY;

  TRY(ReadOneKey(input, key));
  // Only the first key counts: whatever was typed ahead of the wait is dropped.
  KEY_CODE_DATA typedAhead{};
  while (!EFI_ERROR(ReadOneKey(input, &typedAhead))) {
  }
  return EFI_SUCCESS;
}

EFI_STATUS ReadKeyCode(UINT32* scanAndChar, KEY_CODE_DATA* key, KEY_CODE_PROTOCOL** protocol) {
  if (!*protocol) *protocol = LocateKeyCodeInput();
  if (!*protocol) return EFI_UNSUPPORTED;
  TRY(ReadOneKey(*protocol, key));
  *scanAndChar = static_cast<UINT32>(key->ScanCode) | static_cast<UINT32>(key->UnicodeChar) << 16;
  return EFI_SUCCESS;
}
