// Console control: which of text and graphics the screen shows, and a lock on the text input.
//
// The stock firmware has none. While the input is locked, keys typed on the console input go to the lock
// instead of to the reader; the password followed by Enter opens it again.
#include "board/board.h"
#include "support/protocol.h"
#include "support/text.h"
#include "uefi/console.h"

namespace {

constexpr UINTN MAX_PASSWORD_CHARACTERS = 32;

// The password is kept only as a digest, and the keys typed towards it are wiped once compared.
UINT64 PasswordDigest(StringView password) {
  UINT64 digest = 0xCBF29CE484222325;  // 64-bit FNV-1a
  for (const CHAR16 c : password) {
    for (const UINT8 byte : {static_cast<UINT8>(c), static_cast<UINT8>(c >> 8)}) {
      digest = (digest ^ byte) * 0x100000001B3;
    }
  }
  return digest;
}

struct CONSOLE_LOCK {
  bool Locked;
  UINT64 PasswordDigest;
  CHAR16 Typed[MAX_PASSWORD_CHARACTERS + 1];
  UINTN TypedLength;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* Input;
  EFI_STATUS (*ReadKeyStroke)(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* self, EFI_INPUT_KEY* key);  // the input's own
};

constinit EFI_CONSOLE_CONTROL_SCREEN_MODE ScreenMode = EfiConsoleControlScreenText;
constinit CONSOLE_LOCK Lock = {};

void ForgetTyped() {
  Wipe(Lock.Typed, sizeof(Lock.Typed));
  Lock.TypedLength = 0;
}

void Unlock() {
  Lock.Locked = false;
  ForgetTyped();
  if (Lock.Input) Lock.Input->ReadKeyStroke = Lock.ReadKeyStroke;
  Lock.Input = nullptr;
}

// Takes the keys while the lock is on: Enter tries what was typed, Backspace takes a character back.
EFI_STATUS ReadKeyStrokeWhileLocked(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* self, EFI_INPUT_KEY* key) {
  EFI_INPUT_KEY typed{};
  while (!EFI_ERROR(Lock.ReadKeyStroke(self, &typed))) {
    if (typed.UnicodeChar == CHAR_CARRIAGE_RETURN) {
      const bool opens = PasswordDigest(StringView(Lock.Typed, Lock.TypedLength)) == Lock.PasswordDigest;
      ForgetTyped();
      if (opens) {
        Unlock();
        return self->ReadKeyStroke(self, key);
      }
    } else if (typed.UnicodeChar == CHAR_BACKSPACE) {
      if (Lock.TypedLength > 0) Lock.Typed[--Lock.TypedLength] = 0;
    } else if (typed.UnicodeChar != CHAR_NULL && Lock.TypedLength < MAX_PASSWORD_CHARACTERS) {
      Lock.Typed[Lock.TypedLength++] = typed.UnicodeChar;
    }
  }
  return EFI_NOT_READY;
}

EFI_STATUS GetMode(EFI_CONSOLE_CONTROL_PROTOCOL*, EFI_CONSOLE_CONTROL_SCREEN_MODE* mode,
                   BOOLEAN* graphicsExists, BOOLEAN* stdInLocked) {
  if (!mode) return EFI_INVALID_PARAMETER;
  *mode = ScreenMode;
  if (graphicsExists) *graphicsExists = Locate<EFI_GRAPHICS_OUTPUT_PROTOCOL>() != nullptr;
  if (stdInLocked) *stdInLocked = Lock.Locked;
  return EFI_SUCCESS;
}

EFI_STATUS SetMode(EFI_CONSOLE_CONTROL_PROTOCOL*, EFI_CONSOLE_CONTROL_SCREEN_MODE mode) {
  if (mode >= EfiConsoleControlScreenMaxValue) return EFI_INVALID_PARAMETER;
  if (mode == EfiConsoleControlScreenGraphics && !Locate<EFI_GRAPHICS_OUTPUT_PROTOCOL>())
    return EFI_UNSUPPORTED;
  ScreenMode = mode;
  return EFI_SUCCESS;
}

// Locks the input with a password; given again while locked, the same password opens it.
EFI_STATUS LockStdIn(EFI_CONSOLE_CONTROL_PROTOCOL*, const CHAR16* password) {
  if (!password) return EFI_INVALID_PARAMETER;
  const UINT64 digest = PasswordDigest(password);
  if (Lock.Locked) {
    if (digest != Lock.PasswordDigest) return EFI_INVALID_PARAMETER;
    Unlock();
    return EFI_SUCCESS;
  }
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* input = ConIn();
  if (!input) return EFI_NOT_READY;
  Lock = {true, digest, {}, 0, input, input->ReadKeyStroke};
  input->ReadKeyStroke = ReadKeyStrokeWhileLocked;
  return EFI_SUCCESS;
}

constinit EFI_CONSOLE_CONTROL_PROTOCOL ConsoleControlProtocol = {GetMode, SetMode, LockStdIn};

}  // namespace

EFI_STATUS InstallConsoleControl() {
  // A firmware that has its own keeps it.
  if (Locate<EFI_CONSOLE_CONTROL_PROTOCOL>()) return EFI_SUCCESS;
  return InstallProtocol(ConsoleControlProtocol);
}
