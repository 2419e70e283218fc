// The HII configuration-routing protocol: routes configuration strings to the drivers that own the
// storage (by the PATH of the header), and converts between blocks and OFFSET/WIDTH/VALUE strings.
#include <algorithm>
#include <variant>

#include "host/firmware.h"
#include "host/hii_store.h"

namespace host {
namespace {

using Text = std::u16string_view;

// Setting bit 0x20 folds upper case letters onto lower case, so 'B' and 'b' both give 11. Other
// characters give no value, which is how HexDigits finds the end of a number.
std::optional<UINT8> HexDigit(CHAR16 c) {
  if (c >= u'0' && c <= u'9') return static_cast<UINT8>(c - u'0');
  if ((c | 0x20) >= u'a' && (c | 0x20) <= u'f') return static_cast<UINT8>((c | 0x20) - u'a' + 10);
  return std::nullopt;
}

// The leading hexadecimal digits of a text.
Text HexDigits(Text text) {
  UINTN count = 0;
  while (count < text.size() && HexDigit(text[count])) ++count;
  return text.substr(0, count);
}

// Takes digits that HexDigits has already vetted, because the optional is dereferenced unchecked.
// "1f" gives 1 * 16 + 15 = 31, and no digits give 0.
UINT64 HexNumber(Text digits) {
  UINT64 value = 0;
  for (CHAR16 c : digits) value = value << 4 | *HexDigit(c);
  return value;
}

// Digits in memory order, two to a byte, as PATH= and GUID= hold them.
std::vector<UINT8> HexBytes(Text digits) {
  std::vector<UINT8> bytes;
  // Stops before a lone last digit, so "0a1" yields the single byte 0x0A.
  for (UINTN i = 0; i + 1 < digits.size(); i += 2) {
    bytes.push_back(static_cast<UINT8>(*HexDigit(digits[i]) << 4 | *HexDigit(digits[i + 1])));
  }
  return bytes;
}

// Two digits even for small values: 10 gives "0a". The letters are lower case, so comparisons with
// text from elsewhere must ignore case.
std::u16string ToHex(UINT8 byte) {
  constexpr char16_t DIGITS[] = u"0123456789abcdef";
  return {DIGITS[byte >> 4], DIGITS[byte & 15]};
}

CHAR16* Copy(Text text) {
  // One character more than the text, for the terminator that the next line writes at the end
  // std::copy returns. Callers turn a null result into EFI_OUT_OF_RESOURCES.
  auto* copy = static_cast<CHAR16*>(detail::AllocateForDriver((text.size() + 1) * sizeof(CHAR16)));
  if (copy) *std::copy(text.begin(), text.end(), copy) = 0;
  return copy;
}

// The configurations of a multiple-configuration string: each starts at a GUID= element.
std::vector<Text> Sections(Text text) {
  std::vector<Text> sections;
  UINTN start = 0;
  for (;;) {
    // Searching with the ampersand keeps the GUID= at the very start from matching.
    // "GUID=1&NAME=2&GUID=3" splits into "GUID=1&NAME=2" and "GUID=3".
    const UINTN next = text.find(u"&GUID=", start);
    sections.push_back(text.substr(start, next == Text::npos ? Text::npos : next - start));
    if (next == Text::npos) return sections;
    // Skips just the ampersand, so the next section begins with GUID= as the routing functions
    // demand. The views point into the original text, which lets callers turn them into progress
    // pointers.
    start = next + 1;
  }
}

// Looks for the name only at the start of an element and only when '=' follows, so a name inside a
// longer one does not match. The first hit wins, and the value runs to the next ampersand or the
// end. An element with nothing after '=' gives an empty value, unlike a missing one.
std::optional<Text> ElementValue(Text section, Text name) {
  for (UINTN at = 0; at < section.size();) {
    if (section.substr(at, name.size()) == name && section.substr(at + name.size(), 1) == u"=") {
      const Text rest = section.substr(at + name.size() + 1);
      return rest.substr(0, rest.find(u'&'));
    }
    const UINTN amp = section.find(u'&', at);
    if (amp == Text::npos) break;
    at = amp + 1;
  }
  return std::nullopt;
}

// The configuration-access protocol of the driver whose device path the section's PATH names.
EFI_HII_CONFIG_ACCESS_PROTOCOL* DriverOf(Text section) {
  const std::optional<Text> path = ElementValue(section, u"PATH");
  if (!path) return nullptr;
  // The digits after PATH= are the device path's bytes in memory order, with its end node
  // included.
  const std::vector<UINT8> wanted = HexBytes(HexDigits(*path));
  for (EFI_HANDLE handle : detail::HandlesWithProtocol(EFI_HII_CONFIG_ACCESS_PROTOCOL::Guid)) {
    const auto* own =
        static_cast<const EFI_DEVICE_PATH*>(detail::FindInterface(handle, EFI_DEVICE_PATH::Guid));
    // A handle may carry the access protocol without a device path; it cannot be addressed by PATH
    // and is passed over.
    if (!own) continue;
    // PathNodes leaves out the end node, and TerminatedPath adds it again for a byte by byte
    // comparison with the wanted path.
    const std::vector<UINT8> bytes = detail::TerminatedPath(detail::PathNodes(own));
    if (bytes == wanted) {
      return static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL*>(
          detail::FindInterface(handle, EFI_HII_CONFIG_ACCESS_PROTOCOL::Guid));
    }
  }
  return nullptr;
}

// Asks each driver for all it has by passing a null request, and joins the answers with
// ampersands. A driver that fails or gives no string is left out, so one refusal does not spoil
// the export; with no answers at all the result is EFI_NOT_FOUND.
EFI_STATUS ExportConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL*, EFI_STRING* results) {
  if (!results) return EFI_INVALID_PARAMETER;
  std::u16string joined;
  for (EFI_HANDLE handle : detail::HandlesWithProtocol(EFI_HII_CONFIG_ACCESS_PROTOCOL::Guid)) {
    auto* access = static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL*>(
        detail::FindInterface(handle, EFI_HII_CONFIG_ACCESS_PROTOCOL::Guid));
    EFI_STRING progress = nullptr, one = nullptr;
    if (EFI_ERROR(access->ExtractConfig(access, nullptr, &progress, &one)) || !one) continue;
    if (!joined.empty()) joined += u'&';
    joined += one;
    // The driver allocated the answer and the caller owns it, so it is released once its text is
    // in the joined string.
    BootServices()->FreePool(one);
  }
  if (joined.empty()) return EFI_NOT_FOUND;
  *results = Copy(joined);
  return *results ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS ExtractConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL* self, const CHAR16* request,
                         EFI_STRING* progress, EFI_STRING* results) {
  // A null request means a full export. This comes before the check of progress, which an export
  // does not use.
  if (!request) return ExportConfig(self, results);
  if (!progress || !results) return EFI_INVALID_PARAMETER;
  const Text text(request);
  *progress = const_cast<CHAR16*>(request);
  *results = nullptr;
  std::u16string joined;
  for (const Text section : Sections(text)) {
    *progress = const_cast<CHAR16*>(section.data());
    if (!section.starts_with(u"GUID=")) return EFI_INVALID_PARAMETER;
    EFI_HII_CONFIG_ACCESS_PROTOCOL* access = DriverOf(section);
    if (!access) return EFI_NOT_FOUND;
    // The section is a view with no terminator of its own, and the driver expects a terminated
    // string, so it gets a copy.
    const std::u16string own(section);
    EFI_STRING driverProgress = nullptr, one = nullptr;
    const EFI_STATUS status = access->ExtractConfig(access, own.c_str(), &driverProgress, &one);
    if (EFI_ERROR(status)) {
      // The driver's progress points into that copy. It is carried over to the caller's text by
      // its distance from the start: a fault 12 characters into the copy is reported 12 characters
      // into the section. A pointer outside the copy, or one left null, keeps progress at the
      // section's start.
      if (driverProgress >= own.c_str() && driverProgress <= own.c_str() + own.size()) {
        *progress = const_cast<CHAR16*>(section.data()) + (driverProgress - own.c_str());
      }
      return status;
    }
    // Answers are joined in the order of the request's sections, and nothing reaches the caller
    // until each driver has succeeded.
    if (!joined.empty()) joined += u'&';
    joined += detail::TextOf(one);
    if (one) BootServices()->FreePool(one);
  }
  *progress = const_cast<CHAR16*>(request) + text.size();
  *results = Copy(joined);
  return *results ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

// Hands each section to the driver that owns its storage, in order. Sections are not checked
// ahead, so those before a failing one have already been given to their drivers, and progress then
// stays at the start of the failing section.
EFI_STATUS RouteConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL*, const CHAR16* configuration,
                       EFI_STRING* progress) {
  if (!configuration || !progress) return EFI_INVALID_PARAMETER;
  const Text text(configuration);
  for (const Text section : Sections(text)) {
    *progress = const_cast<CHAR16*>(section.data());
    if (!section.starts_with(u"GUID=")) return EFI_INVALID_PARAMETER;
    EFI_HII_CONFIG_ACCESS_PROTOCOL* access = DriverOf(section);
    if (!access) return EFI_NOT_FOUND;
    const std::u16string own(section);
    EFI_STRING driverProgress = nullptr;
    TRY(access->RouteConfig(access, own.c_str(), &driverProgress));
  }
  *progress = const_cast<CHAR16*>(configuration) + text.size();
  return EFI_SUCCESS;
}

// One OFFSET/WIDTH element of a request or response, and where it lies in the text.
struct BlockElement {
  // Lets a caller point progress at the faulty element, and cut the header off before the first
  // one.
  UINTN Start;  // at its '&', or at OFFSET= when the text begins with it
  UINT64 Offset;
  UINT64 Width;
  // Absent in a request, present in a response. ConfigToBlock demands it, while BlockToConfig
  // ignores it.
  std::optional<Text> Value;
  // The digits as they were written, so that BlockToConfig can repeat them with the same case and
  // leading zeros.
  Text OffsetDigits, WidthDigits;
};

// The elements after the header. An error gives the position of the fault.
std::variant<std::vector<BlockElement>, UINTN> BlockElements(Text text) {
  std::vector<BlockElement> elements;
  UINTN at = text.starts_with(u"OFFSET=") ? 0 : text.find(u"&OFFSET=");
  // A real fault lies before the end of the text, so callers can tell this case by comparing the
  // position with the size.
  if (at == Text::npos) return text.size();  // a header alone asks for nothing
  while (at < text.size()) {
    BlockElement element{at};
    // An element found in the middle of the text begins at its ampersand, which is stepped over
    // here.
    UINTN cursor = at + (text[at] == u'&' ? 1 : 0);
    // Reads one name and the digits after it and moves the cursor past both. It fails when the
    // name is not next or no digit follows it.
    const auto take = [&](Text name, Text& digits) {
      if (text.substr(cursor, name.size()) != name) return false;
      cursor += name.size();
      digits = HexDigits(text.substr(cursor));
      cursor += digits.size();
      return !digits.empty();
    };
    if (!take(u"OFFSET=", element.OffsetDigits) || !take(u"&WIDTH=", element.WidthDigits)) return at;
    element.Offset = HexNumber(element.OffsetDigits);
    element.Width = HexNumber(element.WidthDigits);
    // VALUE is optional, but once its name is there it must have digits, or the element's start is
    // reported.
    if (text.substr(cursor, 7) == u"&VALUE=") {
      Text digits;
      if (!take(u"&VALUE=", digits)) return at;
      element.Value = digits;
    }
    elements.push_back(element);
    // The block elements end with the text, the next configuration or an ALTCFG section; what
    // follows is not parsed.
    if (cursor == text.size() || text.substr(cursor).starts_with(u"&GUID=") ||
        text.substr(cursor).starts_with(u"&ALTCFG=")) {
      break;
    }
    // Any other text after an element is a fault at that spot rather than at the element's start.
    if (!text.substr(cursor).starts_with(u"&OFFSET=")) return cursor;
    at = cursor;
  }
  return elements;
}

EFI_STATUS BlockToConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL*, const CHAR16* request, const UINT8* block,
                         UINTN blockSize, EFI_STRING* config, EFI_STRING* progress) {
  if (!progress || !config) return EFI_INVALID_PARAMETER;
  *progress = const_cast<CHAR16*>(request);
  if (!request || !block) return EFI_INVALID_PARAMETER;
  const Text text(request);
  auto parsed = BlockElements(text);
  // A header with no elements is no fault here; it is copied to the result unchanged.
  if (auto* fault = std::get_if<UINTN>(&parsed); fault && *fault != text.size()) {
    *progress = const_cast<CHAR16*>(request) + *fault;
    return EFI_INVALID_PARAMETER;
  }
  const auto* elements = std::get_if<std::vector<BlockElement>>(&parsed);
  // Keeps the text before the first element. It is empty when the request starts with OFFSET=, and
  // then no ampersand is put before the first element.
  std::u16string result(
      text.substr(0, elements && !elements->empty() ? elements->front().Start : text.size()));
  if (elements) {
    for (const BlockElement& element : *elements) {
      // The element must lie wholly inside the block: with a block of 4 bytes, offset 2 and width
      // 2 pass, while offset 3 and width 2 give EFI_DEVICE_ERROR.
      if (element.Width == 0 || element.Offset + element.Width > blockSize) {
        *progress = const_cast<CHAR16*>(request) + element.Start;
        return EFI_DEVICE_ERROR;
      }
      if (!result.empty()) result += u'&';
      result += u"OFFSET=";
      result += element.OffsetDigits;
      result += u"&WIDTH=";
      result += element.WidthDigits;
      result += u"&VALUE=";
      // Runs from the last byte to the first, since the value is written as a number and the block
      // is little-endian. The bytes 34 12 become "1234".
      for (UINT64 i = element.Width; i-- > 0;) result += ToHex(block[element.Offset + i]);
    }
  }
  *config = Copy(result);
  if (!*config) return EFI_OUT_OF_RESOURCES;
  *progress = const_cast<CHAR16*>(request) + text.size();
  return EFI_SUCCESS;
}

EFI_STATUS ConfigToBlock(const EFI_HII_CONFIG_ROUTING_PROTOCOL*, const CHAR16* response, UINT8* block,
                         UINTN* blockSize, EFI_STRING* progress) {
  if (!progress) return EFI_INVALID_PARAMETER;
  *progress = const_cast<CHAR16*>(response);
  // A null block is accepted together with a size of 0, which lets a caller ask for the size
  // needed.
  if (!response || !blockSize || (!block && *blockSize != 0)) return EFI_INVALID_PARAMETER;
  const Text text(response);
  auto parsed = BlockElements(text);
  if (auto* fault = std::get_if<UINTN>(&parsed)) {
    *progress = const_cast<CHAR16*>(response) + *fault;
    // A header without elements has nothing to store, which is told apart from malformed text.
    return *fault == text.size() ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
  }
  UINTN needed = 0;
  for (const BlockElement& element : std::get<std::vector<BlockElement>>(parsed)) {
    if (!element.Value) {
      *progress = const_cast<CHAR16*>(response) + element.Start;
      return EFI_INVALID_PARAMETER;
    }
    // The largest end of an element is the size the block must have: offset 4 and width 2 need 6
    // bytes.
    needed = std::max<UINTN>(needed, element.Offset + element.Width);
    // An element that does not fit is skipped, but the loop goes on to find the full size.
    // Elements that do fit are written even when the call ends in EFI_BUFFER_TOO_SMALL.
    if (element.Offset + element.Width > *blockSize) continue;
    // The last two digits are byte 0.
    const Text digits = *element.Value;
    for (UINT64 i = 0; i < element.Width; ++i) {
      // Counts digit pairs from the right. "123" with width 2 has its low digits at 2 and 0,
      // giving the bytes 23 01. Past the left end there is no digit and the byte is 0, so short
      // values are filled up with zeros.
      const UINTN low = digits.size() >= 2 * i + 1 ? digits.size() - 2 * i - 1 : Text::npos;
      UINT8 byte = 0;
      if (low != Text::npos) byte = *HexDigit(digits[low]);
      if (low != Text::npos && low >= 1) byte = static_cast<UINT8>(byte | *HexDigit(digits[low - 1]) << 4);
      block[element.Offset + i] = byte;
    }
  }
  // Compared before blockSize is overwritten with the needed size, which the caller gets on
  // success and on EFI_BUFFER_TOO_SMALL alike.
  const bool fits = needed <= *blockSize;
  *blockSize = needed;
  if (!fits) return EFI_BUFFER_TOO_SMALL;
  *progress = const_cast<CHAR16*>(response) + text.size();
  return EFI_SUCCESS;
}

std::u16string HexOf(std::span<const UINT8> bytes) {
  std::u16string text;
  for (UINT8 byte : bytes) text += ToHex(byte);
  return text;
}

// The alternative configuration of a storage: the section headed by its header and ALTCFG=<id>.
EFI_STATUS GetAltConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL*, const CHAR16* response, const EFI_GUID* guid,
                        const CHAR16* name, const EFI_DEVICE_PATH* path, const UINT16* altCfgId,
                        EFI_STRING* altCfgResponse) {
  if (!response || !altCfgResponse) return EFI_INVALID_PARAMETER;
  // A null guid, name or path leaves that element unchecked; those given must all match.
  const auto matches = [&](Text section) {
    const auto hexEquals = [&](Text element, std::u16string wanted) {
      const std::optional<Text> value = ElementValue(section, element);
      // ToHex writes lower case, so the bit 0x20 is set on both sides to let upper case digits
      // match too. Lengths must agree.
      return value && std::equal(value->begin(), value->end(), wanted.begin(), wanted.end(),
                                 [](CHAR16 a, CHAR16 b) { return (a | 0x20) == (b | 0x20); });
    };
    if (guid && !hexEquals(u"GUID", HexOf({reinterpret_cast<const UINT8*>(guid), sizeof(*guid)})))
      return false;
    if (name) {
      std::u16string encoded;
      // Each character becomes four digits, high byte first, so 'A' is "0041". This differs from
      // GUID and PATH, whose digits follow memory order.
      for (const CHAR16* c = name; *c; ++c)
        encoded += ToHex(static_cast<UINT8>(*c >> 8)) + ToHex(static_cast<UINT8>(*c));
      if (!hexEquals(u"NAME", encoded)) return false;
    }
    if (path && !hexEquals(u"PATH", HexOf(detail::TerminatedPath(detail::PathNodes(path))))) return false;
    const std::optional<Text> alternative = ElementValue(section, u"ALTCFG");
    // Without an id the wanted section is the one that has no ALTCFG element.
    if (!altCfgId) return !alternative;
    // Compared as numbers, so "ALTCFG=1" and "ALTCFG=0001" both match the id 1.
    return alternative && HexNumber(HexDigits(*alternative)) == *altCfgId;
  };
  for (const Text section : Sections(response)) {
    if (!matches(section)) continue;
    *altCfgResponse = Copy(section);
    return *altCfgResponse ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  }
  return EFI_NOT_FOUND;
}

}  // namespace

namespace detail {

void FillConfigRouting(EFI_HII_CONFIG_ROUTING_PROTOCOL& protocol) {
  protocol = {ExtractConfig, ExportConfig, RouteConfig, BlockToConfig, ConfigToBlock, GetAltConfig};
}

}  // namespace detail
}  // namespace host
