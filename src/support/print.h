// The print engine.
//
//   %s  UCS-2 string    %S %a  ASCII string    %c  character    %g %G  GUID    %r  status name
//   %d %i  decimal      %x %X  hexadecimal     (32 bits; 64 with an l in front: %ld, %lx)
//
// Numbers take a width ("%4d", "%04X", "%*d"). Formats come from string packages, other drivers' among them,
// so a conversion prints nothing when its argument is missing, null or of another kind.
#pragma once

#include <array>
#include <span>
#include <type_traits>

#include "support/text.h"

// One 64-bit argument slot, and what it holds.
struct PRINT_ARGUMENT {
  enum KIND : UINT8 { NUMBER, STRING, ASCII_STRING, GUID };

  template <class T>
  requires std::is_integral_v<T> || std::is_enum_v<T> PRINT_ARGUMENT(T number)
      : Slot(static_cast<UINT64>(number)), Kind(NUMBER) {}
  PRINT_ARGUMENT(const void* handle) : Slot(reinterpret_cast<UINTN>(handle)), Kind(NUMBER) {}
  PRINT_ARGUMENT(const CHAR16* text) : Slot(reinterpret_cast<UINTN>(text)), Kind(STRING) {}
  PRINT_ARGUMENT(const CHAR8* text) : Slot(reinterpret_cast<UINTN>(text)), Kind(ASCII_STRING) {}
  PRINT_ARGUMENT(const EFI_GUID& guid) : Slot(reinterpret_cast<UINTN>(&guid)), Kind(GUID) {}
  template <class Char>
  PRINT_ARGUMENT(const BasicPoolString<Char>& text) : PRINT_ARGUMENT(text.c_str()) {}

  UINT64 Slot;
  KIND Kind;
};

// Prints at most maxChars characters, the terminator included (0: no bound). Returns the length of the
// text, or -1 when the buffer or the format is null.
INTN BufferPrintV(CHAR16* buffer, UINTN maxChars, const CHAR16* format, std::span<const PRINT_ARGUMENT>);
PoolString FormatV(const CHAR16* format, std::span<const PRINT_ARGUMENT>);

// Prints into a buffer, cutting what does not fit.
template <class... Arguments>
INTN BufferPrint(std::span<CHAR16> buffer, const CHAR16* format, const Arguments&... arguments) {
  const std::array<PRINT_ARGUMENT, sizeof...(Arguments)> slots{PRINT_ARGUMENT(arguments)...};
  return buffer.empty() ? -1 : BufferPrintV(buffer.data(), buffer.size(), format, slots);
}

// Prints into a new string of just the right size.
template <class... Arguments>
PoolString Format(const CHAR16* format, const Arguments&... arguments) {
  const std::array<PRINT_ARGUMENT, sizeof...(Arguments)> slots{PRINT_ARGUMENT(arguments)...};
  return FormatV(format, slots);
}

// A short text that needs no pool: FixedString<9>(u"Boot%04X", number).c_str().
template <UINTN MaxChars>
class FixedString {
 public:
  template <class... Arguments>
  explicit FixedString(const CHAR16* format, const Arguments&... arguments) {
    BufferPrint(text_, format, arguments...);
  }

  const CHAR16* c_str() const { return text_; }
  operator StringView() const { return text_; }

 private:
  CHAR16 text_[MaxChars] = {};
};

// A field of a date or time: "07".
inline FixedString<10> NumberToTwoDigitString(INT32 value) {
  return FixedString<10>(value < 10 ? u"0%d" : u"%d", value);
}

// A signed decimal after blanks and tabs, clamped to 32 bits. `end` is left after the digits.
INT32 StringToInt32(const CHAR16* text, const CHAR16** end);

// "EFI_NOT_FOUND" and the like; null for a status without a name.
const CHAR8* GetStatusName(EFI_STATUS status);
