// UCS-2 and ASCII strings. Comparing, searching and slicing are std::basic_string_view's.
#pragma once

#include <array>
#include <string_view>

#include "support/pool.h"
#include "support/scope.h"

using StringView = std::u16string_view;
using AsciiView = std::string_view;

// A terminated string in pool memory. It tests false when there is none (not found, out of memory), and
// then reads as empty.
template <class Char>
class BasicPoolString {
 public:
  using View = std::basic_string_view<Char>;

  constexpr BasicPoolString() = default;

  // Takes over a terminated string that another driver allocated.
  static BasicPoolString Adopt(Char* text) {
    return BasicPoolString(PoolArray<Char>::Adopt(text, text ? View(text).size() + 1 : 0));
  }

  // An empty string with zeroed room for this many characters, to be filled through data().
  static BasicPoolString WithRoomFor(UINTN characters) {
    return BasicPoolString(PoolArray<Char>::Zeroed(characters + 1));
  }

  explicit operator bool() const { return static_cast<bool>(storage_); }
  const Char* c_str() const { return storage_ ? storage_.data() : Empty; }
  View view() const { return c_str(); }
  operator View() const { return view(); }
  UINTN size() const { return view().size(); }
  bool empty() const { return *c_str() == 0; }
  friend bool operator==(const BasicPoolString& a, View b) { return a.view() == b; }

  // The writable characters; the terminator behind the last of them stays.
  Char* data() { return storage_.data(); }
  UINTN room() const { return storage_ ? storage_.size() - 1 : 0; }

  // The text must not lie in this string.
  EFI_STATUS Append(View text) {
    const UINTN length = size();
    if (!storage_ || length + text.size() > room()) TRY(storage_.Resize(length + text.size() + 1));
    *std::copy(text.begin(), text.end(), data() + length) = 0;
    return EFI_SUCCESS;
  }

  void Truncate(UINTN length) {
    if (length < room()) storage_[length] = 0;
  }

  void Reset() { storage_.Reset(); }

  // Hands the string to a caller who frees it with FreePool.
  Char* Release() { return storage_.Release(); }

 private:
  static constexpr Char Empty[1] = {};

  explicit BasicPoolString(PoolArray<Char> storage) : storage_(std::move(storage)) {}

  PoolArray<Char> storage_;
};

using PoolString = BasicPoolString<CHAR16>;
using PoolAsciiString = BasicPoolString<CHAR8>;

// Room for a typed password, which is wiped when it goes out of scope.
template <UINTN MaxCharacters>
struct SecretString : Pinned {
  ~SecretString() { Clear(); }
  void Clear() { Wipe(Text, sizeof(Text)); }
  StringView view() const { return Text; }

  CHAR16 Text[MaxCharacters + 1] = {};
};

PoolString DuplicateString(StringView text);
PoolAsciiString DuplicateAsciiString(AsciiView text);
PoolString AsciiToNewString(AsciiView text);
PoolAsciiString UnicodeToNewAscii(StringView text);  // keeps the low byte of each character

// For passwords: zeroes all of the string's room, then frees it.
void WipeAndFreeString(PoolString& secret);

// The text in a field, up to its terminator or else to the field's end.
StringView TerminatedView(std::span<const CHAR16> field);
AsciiView TerminatedAsciiView(ByteView field);
PoolString StringFromBytes(ByteView field);  // UCS-2 at any alignment

// Copies as much as fits, and always terminates a destination that has any room.
void CopyString(std::span<CHAR16> destination, StringView text);
void CopyAsciiString(std::span<CHAR8> destination, AsciiView text);
void AppendString(std::span<CHAR16> destination, StringView text);

// Compares at most `count` characters; a string that ends first compares as its terminator.
INT32 CompareStringN(StringView a, StringView b, UINTN count);

// The first place where the whole pattern occurs, or null. An empty pattern matches at the start.
const CHAR16* FindSubstring(StringView text, StringView pattern);

// Returns the text before the next separator, and moves `rest` past that separator.
template <class Char>
constexpr std::basic_string_view<Char> TakeUntil(std::basic_string_view<Char>& rest, Char separator) {
  const auto piece = rest.substr(0, rest.find(separator));
  rest.remove_prefix(std::min(piece.size() + 1, rest.size()));
  return piece;
}

constexpr bool IsDigit(CHAR16 c) { return c >= u'0' && c <= u'9'; }
constexpr CHAR16 ToUpper(CHAR16 c) { return c >= u'a' && c <= u'z' ? static_cast<CHAR16>(c - 0x20) : c; }

constexpr std::optional<UINT8> HexDigitValue(CHAR16 c) {
  if (IsDigit(c)) return static_cast<UINT8>(c - u'0');
  if (ToUpper(c) >= u'A' && ToUpper(c) <= u'F') return static_cast<UINT8>(ToUpper(c) - u'A' + 10);
  return std::nullopt;
}

enum NUMBER_BASE : UINT8 { BASE_DECIMAL = 10, BASE_HEX = 16, BASE_SIGNED_DECIMAL = 32 };

// The value of the leading digits, modulo 2^64; 0 when there are none.
UINT64 StringToNumber(StringView text, NUMBER_BASE base);
