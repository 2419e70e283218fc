#include "support/config_string.h"

#include "support/protocol.h"
#include "uefi/hii.h"
#include "uefi/oem/setup_variable.h"

namespace {

// The number of hexadecimal digits at the start of the text.
UINTN LeadingDigits(StringView text) {
  return static_cast<UINTN>(
      std::find_if(text.begin(), text.end(), [](CHAR16 c) { return !HexDigitValue(c); }) - text.begin());
}

EFI_STATUS AppendDigits(PoolString& out, UINT64 value, UINTN digits, bool upper) {
  CHAR16 text[16];
  for (UINTN at = digits; at-- != 0; value >>= 4) {
    const CHAR16 digit = u"0123456789abcdef"[value & 0xF];
    text[at] = upper ? ToUpper(digit) : digit;
  }
  return out.Append({text, digits});
}

// The bytes as one number, byte 0 last.
EFI_STATUS AppendNumber(PoolString& out, ByteView bytes) {
  for (UINTN at = bytes.size(); at-- != 0;) TRY(AppendDigits(out, bytes.data()[at], 2, true));
  return EFI_SUCCESS;
}

EFI_STATUS AppendCharacters(PoolString& out, StringView text, bool upper) {
  for (const CHAR16 c : text) TRY(AppendDigits(out, c, 4, upper));
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS HexToBytes(StringView text, PoolBuffer& bytes) {
  const UINTN digits = LeadingDigits(text);
  PoolBuffer decoded = PoolBuffer::Zeroed((digits + 1) / 2);
  if (!decoded) return EFI_OUT_OF_RESOURCES;
  // The last digit is the low nibble of byte 0.
  for (UINTN from = digits, nibble = 0; from-- != 0; ++nibble) {
    decoded[nibble / 2] |= static_cast<UINT8>(*HexDigitValue(text[from]) << (nibble % 2 * 4));
  }
  bytes = std::move(decoded);
  return EFI_SUCCESS;
}

EFI_STATUS BytesToHexString(PoolString& out, ByteView bytes) { return AppendNumber(out, bytes); }

EFI_STATUS HexToCharString(StringView text, PoolBuffer& characters) {
  const UINTN count = LeadingDigits(text) / 4;
  auto decoded = PoolArray<CHAR16>::Zeroed(count);
  if (!decoded) return EFI_OUT_OF_RESOURCES;
  for (UINTN at = 0; at < count * 4; ++at) {
    decoded[at / 4] = static_cast<CHAR16>(decoded[at / 4] << 4 | *HexDigitValue(text[at]));
  }
  PoolBuffer bytes = PoolBuffer::CopyOf(ElementBytes(decoded));
  if (!bytes) return EFI_OUT_OF_RESOURCES;
  characters = std::move(bytes);
  return EFI_SUCCESS;
}

EFI_STATUS StringToConfigHex(PoolString& out, StringView text) { return AppendCharacters(out, text, false); }

EFI_STATUS BufferToConfigHex(PoolString& out, ByteView bytes) {
  for (const UINT8 byte : bytes) TRY(AppendDigits(out, byte, 2, false));
  return EFI_SUCCESS;
}

// A value of up to eight bytes is a number; a longer one is a text, which ends at its terminator.
EFI_STATUS ValueToConfigHex(PoolString& out, ByteView value) {
  if (value.size() <= sizeof(UINT64)) return AppendNumber(out, value);
  const PoolString text = StringFromBytes(value.Clip(0, value.size() & ~UINTN{1}));
  if (!text) return EFI_OUT_OF_RESOURCES;
  return AppendCharacters(out, text, true);
}

void RemoveConfigValues(PoolString& config) {
  static constexpr StringView Value = u"&VALUE=";
  if (!config) return;
  CHAR16* text = config.data();
  StringView rest = config.view();
  UINTN kept = 0;
  while (!rest.empty()) {
    const UINTN next = rest.find(u'&', 1);
    const StringView element = rest.substr(0, next);
    if (!element.starts_with(Value)) kept = std::copy(element.begin(), element.end(), text + kept) - text;
    rest.remove_prefix(element.size());
  }
  config.Truncate(kept);
}

namespace {

struct BROWSER_STORAGE {
  EFI_FORM_BROWSER2_PROTOCOL* Browser;
  EFI_HII_CONFIG_ROUTING_PROTOCOL* Routing;
  PoolString Response;  // the empty header, then the browser's results
};

// The browser's current results for a storage, behind the empty header.
EFI_STATUS RetrieveBrowserStorage(const VARIABLE_ID& storage, BROWSER_STORAGE& retrieved) {
  static constinit EFI_FORM_BROWSER2_PROTOCOL* browser = nullptr;
  static constinit EFI_HII_CONFIG_ROUTING_PROTOCOL* routing = nullptr;
  if (!browser) browser = Locate<EFI_FORM_BROWSER2_PROTOCOL>();
  if (!routing) routing = Locate<EFI_HII_CONFIG_ROUTING_PROTOCOL>();
  if (!browser || !routing) return EFI_NOT_FOUND;

  UINTN size = 0;
  const EFI_STATUS probe =
      browser->BrowserCallback(browser, &size, nullptr, true, &storage.Guid, storage.Name);
  // A browser that answers without asking for room has no results to give.
  if (probe != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(probe) ? probe : EFI_NOT_FOUND;

  auto response = PoolString::WithRoomFor(EMPTY_CONFIG_HEADER.size() + size / sizeof(CHAR16) + 1);
  if (!response) return EFI_OUT_OF_RESOURCES;
  TRY(response.Append(EMPTY_CONFIG_HEADER));
  CHAR16* results = response.data() + EMPTY_CONFIG_HEADER.size();
  TRY(browser->BrowserCallback(browser, &size, results, true, &storage.Guid, storage.Name));
  retrieved = {browser, routing, std::move(response)};
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS PullSetupBrowserStorage(MutableBytes setup) {
  BROWSER_STORAGE storage{};
  TRY(RetrieveBrowserStorage({u"Setup", SETUP_GUID}, storage));
  UINTN size = setup.size();
  EFI_STRING progress = nullptr;
  return storage.Routing->ConfigToBlock(storage.Routing, storage.Response.c_str(), setup.data(), &size,
                                        &progress);
}

EFI_STATUS PushBrowserStorage(const VARIABLE_ID& id, ByteView value) {
  BROWSER_STORAGE storage{};
  TRY(RetrieveBrowserStorage(id, storage));
  RemoveConfigValues(storage.Response);
  EFI_STRING built = nullptr;
  EFI_STRING progress = nullptr;
  TRY(storage.Routing->BlockToConfig(storage.Routing, storage.Response.c_str(), value.data(), value.size(),
                                     &built, &progress));
  const PoolString config = PoolString::Adopt(built);
  UINTN size = (config.size() + 1) * sizeof(CHAR16);
  return storage.Browser->BrowserCallback(storage.Browser, &size, const_cast<CHAR16*>(config.c_str()), false,
                                          &id.Guid, id.Name);
}
