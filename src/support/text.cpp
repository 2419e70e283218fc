#include "support/text.h"

namespace {

template <class Char>
BasicPoolString<Char> CopyOf(std::basic_string_view<Char> text) {
  auto copy = BasicPoolString<Char>::WithRoomFor(text.size());
  if (copy) std::copy(text.begin(), text.end(), copy.data());
  return copy;
}

template <class Char>
void CopyTerminated(std::span<Char> destination, std::basic_string_view<Char> text) {
  if (destination.empty()) return;
  const UINTN count = std::min<UINTN>(text.size(), destination.size() - 1);
  *std::copy_n(text.begin(), count, destination.begin()) = 0;
}

}  // namespace

PoolString DuplicateString(StringView text) { return CopyOf(text); }

PoolAsciiString DuplicateAsciiString(AsciiView text) { return CopyOf(text); }

PoolString AsciiToNewString(AsciiView text) {
  auto wide = PoolString::WithRoomFor(text.size());
  if (wide)
    std::transform(text.begin(), text.end(), wide.data(), [](CHAR8 c) { return static_cast<UINT8>(c); });
  return wide;
}

PoolAsciiString UnicodeToNewAscii(StringView text) {
  auto narrow = PoolAsciiString::WithRoomFor(text.size());
  if (narrow) {
    std::transform(text.begin(), text.end(), narrow.data(), [](CHAR16 c) { return static_cast<CHAR8>(c); });
  }
  return narrow;
}

void WipeAndFreeString(PoolString& secret) {
  if (!secret) return;
  Wipe(secret.data(), secret.room() * sizeof(CHAR16));
  secret.Reset();
}

StringView TerminatedView(std::span<const CHAR16> field) {
  return StringView(field.data(), std::find(field.begin(), field.end(), 0) - field.begin());
}

AsciiView TerminatedAsciiView(ByteView field) {
  const auto* text = reinterpret_cast<const CHAR8*>(field.data());
  return AsciiView(text, std::find(field.begin(), field.end(), 0) - field.begin());
}

PoolString StringFromBytes(ByteView field) {
  UINTN length = 0;
  while (const auto c = field.Read<CHAR16>(length * sizeof(CHAR16))) {
    if (*c == 0) break;
    ++length;
  }
  auto text = PoolString::WithRoomFor(length);
  if (text) field.CopyTo({reinterpret_cast<UINT8*>(text.data()), length * sizeof(CHAR16)});
  return text;
}

void CopyString(std::span<CHAR16> destination, StringView text) { CopyTerminated(destination, text); }

void CopyAsciiString(std::span<CHAR8> destination, AsciiView text) { CopyTerminated(destination, text); }

void AppendString(std::span<CHAR16> destination, StringView text) {
  const UINTN length = TerminatedView(destination).size();
  if (length < destination.size()) CopyString(destination.subspan(length), text);
}

INT32 CompareStringN(StringView a, StringView b, UINTN count) {
  for (UINTN at = 0; at < count; ++at) {
    const CHAR16 left = at < a.size() ? a[at] : 0;
    const CHAR16 right = at < b.size() ? b[at] : 0;
    if (left != right) return static_cast<INT32>(left) - static_cast<INT32>(right);
    if (left == 0) break;
  }
  return 0;
}

const CHAR16* FindSubstring(StringView text, StringView pattern) {
  const UINTN at = text.find(pattern);
  return at == StringView::npos ? nullptr : text.data() + at;
}

UINT64 StringToNumber(StringView text, NUMBER_BASE base) {
  const bool negative = base == BASE_SIGNED_DECIMAL && !text.empty() && text.front() == u'-';
  if (negative) text.remove_prefix(1);
  UINT64 value = 0;
  switch (base) {
    case BASE_DECIMAL:
    case BASE_SIGNED_DECIMAL:
      for (const CHAR16 c : text) {
        if (!IsDigit(c)) break;
        value = value * 10 + (c - u'0');
      }
      break;
    case BASE_HEX:
      for (const CHAR16 c : text) {
        const auto digit = HexDigitValue(c);
        if (!digit) break;
        value = value << 4 | *digit;
      }
      break;
    default: return 0;
  }
  return negative ? ~value + 1 : value;
}
