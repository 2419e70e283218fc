#include "support/print.h"

namespace {

// Room for a 64-bit value in base 10 with its sign.
using DIGITS = std::array<CHAR8, 32>;

// The digits, least significant first, and the address of the last one written, from which a caller
// copies backwards.
const CHAR8* ValueToDigits(UINT64 value, DIGITS& digits, UINT8 base, bool is64) {
  const bool negative = base == 10 && static_cast<INT64>(value) < 0;
  if (negative) value = ~value + 1;
  if (base == 16 && !is64) value &= 0xFFFFFFFF;
  UINTN count = 0;
  do {
    digits[count++] = "0123456789abcdef"[value % base];
    value /= base;
  } while (value != 0);
  if (negative) digits[count++] = '-';
  digits[count] = 0;
  return &digits[count - 1];
}

// Writes into the caller's buffer while there is room for more than the terminator. Without a buffer it
// only counts, which is how Format learns the size it needs.
class Output {
 public:
  Output(CHAR16* buffer, UINTN maxChars) : buffer_(buffer), room_(maxChars) {}

  bool Full() const { return room_ == 1; }

  void Put(CHAR16 c) {
    if (Full()) return;
    if (buffer_) buffer_[written_] = c;
    ++written_;
    if (room_ != 0) --room_;
  }

  void PutAscii(const CHAR8* text) {
    for (; *text != 0 && !Full(); ++text) Put(static_cast<UINT8>(*text));
  }

  void PutString(const CHAR16* text) {
    for (; *text != 0 && !Full(); ++text) Put(*text);
  }

  // Upper-cases what was written since `start`.
  void UpperCaseFrom(UINTN start) {
    if (!buffer_) return;
    for (UINTN at = start; at < written_; ++at) buffer_[at] = ToUpper(buffer_[at]);
  }

  UINTN Written() const { return written_; }

  INTN Finish() {
    if (buffer_) buffer_[written_] = 0;
    return static_cast<INTN>(written_);
  }

 private:
  CHAR16* buffer_;
  UINTN room_;  // 0: no bound
  UINTN written_ = 0;
};

// Hands out the argument slots in order. A missing slot, or one of another kind, reads as none.
class Arguments {
 public:
  explicit Arguments(std::span<const PRINT_ARGUMENT> slots) : slots_(slots) {}

  std::optional<UINT64> Next(PRINT_ARGUMENT::KIND kind) {
    if (next_ == slots_.size()) return std::nullopt;
    const PRINT_ARGUMENT& slot = slots_[next_++];
    if (slot.Kind != kind || (kind != PRINT_ARGUMENT::NUMBER && slot.Slot == 0)) return std::nullopt;
    return slot.Slot;
  }

 private:
  std::span<const PRINT_ARGUMENT> slots_;
  UINTN next_ = 0;
};

void PrintNumber(Output& out, UINT64 value, UINT8 base, bool is64, bool upper, CHAR16 pad, INT32 width) {
  if (!is64) value = base == 10 ? static_cast<UINT64>(static_cast<INT64>(static_cast<INT32>(value))) : value;
  DIGITS digits;
  const CHAR8* last = ValueToDigits(value, digits, base, is64);
  const INT32 length = static_cast<INT32>(last - digits.data()) + 1;
  for (INT32 fill = width - length; fill > 0; --fill) out.Put(pad);
  for (const CHAR8* digit = last; digit >= digits.data(); --digit) {
    out.Put(static_cast<CHAR16>(upper ? ToUpper(static_cast<UINT8>(*digit)) : static_cast<UINT8>(*digit)));
  }
}

void PrintGuid(Output& out, const EFI_GUID& guid, bool upper) {
  const UINTN start = out.Written();
  const PRINT_ARGUMENT fields[] = {guid.Data1,    guid.Data2,    guid.Data3,    guid.Data4[0],
                                   guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                                   guid.Data4[5], guid.Data4[6], guid.Data4[7]};
  static constexpr INT32 Widths[] = {8, 4, 4, 2, 2, 2, 2, 2, 2, 2, 2};
  for (UINTN field = 0; field < std::size(fields); ++field) {
    if (field == 1 || field == 2 || field == 3 || field == 5) out.Put(u'-');
    PrintNumber(out, fields[field].Slot, 16, false, false, u'0', Widths[field]);
  }
  if (upper) out.UpperCaseFrom(start);
}

void PrintStatus(Output& out, EFI_STATUS status) {
  if (const CHAR8* name = GetStatusName(status)) return out.PutAscii(name);
  out.PutAscii("Status Code(");
  PrintNumber(out, status & 0xFFFFFFFF, 16, false, true, u' ', 0);
  out.Put(u')');
}

}  // namespace

INT32 StringToInt32(const CHAR16* text, const CHAR16** end) {
  while (*text == u' ' || *text == u'\t') ++text;
  const bool negative = *text == u'-';
  if (negative) ++text;
  if (*text == u'+') ++text;
  INT64 value = 0;
  for (; IsDigit(*text); ++text) {
    if (value <= 0x80000000) value = value * 10 + (*text - u'0');
  }
  if (end) *end = text;
  if (negative) return value >= 0x80000000 ? INT32{-0x7FFFFFFF - 1} : static_cast<INT32>(-value);
  return value > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<INT32>(value);
}

namespace {

INTN Print(Output out, const CHAR16* format, std::span<const PRINT_ARGUMENT> slots) {
  Arguments arguments(slots);

  for (const CHAR16* next = format; *next != 0 && !out.Full(); ++next) {
    if (*next != u'%') {
      out.Put(*next);
      continue;
    }
    if (*++next == 0) break;
    if (*next == u'%') {
      out.Put(u'%');
      continue;
    }
    const CHAR16 pad = *next == u'0' ? u'0' : u' ';
    if (pad == u'0') ++next;
    INT32 width = 0;
    if (*next == u'*') {
      width = static_cast<INT32>(arguments.Next(PRINT_ARGUMENT::NUMBER).value_or(0) & 0x7FFFFFFF);
      ++next;
    } else {
      width = std::max(StringToInt32(next, &next), INT32{0});
    }
    const bool is64 = *next == u'l';
    if (is64) ++next;
    // Only numbers take an 'l'; after one, any other letter is copied as it stands.
    const bool number = *next == u'd' || *next == u'i' || *next == u'x' || *next == u'X';
    if (is64 && !number && *next != 0) {
      out.Put(*next);
      continue;
    }

    switch (*next) {
      case 0: return out.Finish();
      case u's':
        if (const auto text = arguments.Next(PRINT_ARGUMENT::STRING)) {
          out.PutString(reinterpret_cast<const CHAR16*>(*text));
        }
        break;
      case u'S':
      case u'a':
        if (const auto text = arguments.Next(PRINT_ARGUMENT::ASCII_STRING)) {
          out.PutAscii(reinterpret_cast<const CHAR8*>(*text));
        }
        break;
      case u'c':
        if (const auto c = arguments.Next(PRINT_ARGUMENT::NUMBER)) out.Put(static_cast<CHAR16>(*c));
        break;
      case u'g':
      case u'G':
        if (const auto guid = arguments.Next(PRINT_ARGUMENT::GUID)) {
          PrintGuid(out, *reinterpret_cast<const EFI_GUID*>(*guid), *next == u'G');
        }
        break;
      case u'r':
        if (const auto status = arguments.Next(PRINT_ARGUMENT::NUMBER)) {
          PrintStatus(out, static_cast<EFI_STATUS>(*status));
        }
        break;
      case u'd':
      case u'i':
        if (const auto value = arguments.Next(PRINT_ARGUMENT::NUMBER)) {
          PrintNumber(out, *value, 10, is64, false, pad, width);
        }
        break;
      case u'x':
      case u'X':
        if (const auto value = arguments.Next(PRINT_ARGUMENT::NUMBER)) {
          PrintNumber(out, *value, 16, is64, *next == u'X', pad, width);
        }
        break;
      default: out.Put(*next); break;
    }
  }
  return out.Finish();
}

}  // namespace

INTN BufferPrintV(CHAR16* buffer, UINTN maxChars, const CHAR16* format,
                  std::span<const PRINT_ARGUMENT> slots) {
  if (!buffer || !format) return -1;
  return Print(Output(buffer, maxChars), format, slots);
}

PoolString FormatV(const CHAR16* format, std::span<const PRINT_ARGUMENT> slots) {
  if (!format) return {};
  const auto length = static_cast<UINTN>(Print(Output(nullptr, 0), format, slots));
  auto text = PoolString::WithRoomFor(length);
  if (text) Print(Output(text.data(), length + 1), format, slots);
  return text;
}

namespace {

struct STATUS_NAMES {
  UINTN First;
  std::span<const CHAR8* const> Names;

  const CHAR8* Find(UINTN index) const {
    return index >= First && index - First < Names.size() ? Names[index - First] : nullptr;
  }
};

constexpr const CHAR8* WarningNames[] = {"EFI_WARN_UNKNOWN_GLYPH", "EFI_WARN_DELETE_FAILURE",
                                         "EFI_WARN_WRITE_FAILURE", "EFI_WARN_BUFFER_TOO_SMALL"};
constexpr const CHAR8* PiWarningNames[] = {"EFI_WARN_INTERRUPT_SOURCE_PENDING",
                                           "EFI_WARN_INTERRUPT_SOURCE_QUIESCED"};
constexpr const CHAR8* ErrorNames[] = {
    "EFI_LOAD_ERROR",           "EFI_INVALID_PARAMETER",  "EFI_UNSUPPORTED",
    "EFI_BAD_BUFFER_SIZE",      "EFI_BUFFER_TOO_SMALL",   "EFI_NOT_READY",
    "EFI_DEVICE_ERROR",         "EFI_WRITE_PROTECTED",    "EFI_OUT_OF_RESOURCES",
    "EFI_VOLUME_CORRUPTED",     "EFI_VOLUME_FULL",        "EFI_NO_MEDIA",
    "EFI_MEDIA_CHANGED",        "EFI_NOT_FOUND",          "EFI_ACCESS_DENIED",
    "EFI_NO_RESPONSE",          "EFI_NO_MAPPING",         "EFI_TIMEOUT",
    "EFI_NOT_STARTED",          "EFI_ALREADY_STARTED",    "EFI_ABORTED",
    "EFI_ICMP_ERROR",           "EFI_TFTP_ERROR",         "EFI_PROTOCOL_ERROR",
    "EFI_INCOMPATIBLE_VERSION", "EFI_SECURITY_VIOLATION", "EFI_CRC_ERROR",
    "EFI_END_OF_MEDIA",         "EFI_UNDEFINED_29",       "EFI_UNDEFINED_30",
    "EFI_END_OF_FILE",          "EFI_INVALID_LANGUAGE",   "EFI_COMPROMISED_DATA"};
constexpr const CHAR8* PiErrorNames[] = {"EFI_INTERRUPT_PENDING", "EFI_REQUEST_UNLOAD_IMAGE",
                                         "EFI_NOT_AVAILABLE_YET"};
constexpr const CHAR8* OemErrorNames[] = {"EFI_DBE_EOF", "EFI_DBE_BOF"};

constexpr UINTN BIT61 = UINTN{1} << 61;
constexpr UINTN BIT62 = UINTN{1} << 62;

}  // namespace

const CHAR8* GetStatusName(EFI_STATUS status) {
  if (status == EFI_SUCCESS) return "EFI_SUCCESS";
  const UINTN index = status & (BIT61 - 1);
  if (!EFI_ERROR(status)) {
    if (status & BIT61) return STATUS_NAMES{0, PiWarningNames}.Find(index);
    return STATUS_NAMES{1, WarningNames}.Find(status);
  }
  if (status & BIT61) return STATUS_NAMES{0, PiErrorNames}.Find(index);
  if (status & BIT62) return STATUS_NAMES{1, OemErrorNames}.Find(index);
  return STATUS_NAMES{1, ErrorNames}.Find(index);
}
