#include "browser/routing.h"

#include "browser/variable_cache.h"

#include "support/config_string.h"
#include "support/device_path.h"
#include "support/hii_string.h"
#include "support/print.h"
#include "support/protocol.h"
#include "support/scope.h"

constinit bool ConfigCallActive = false;
constinit bool BrowserDataActive = false;
constinit EFI_HII_HANDLE ConfigCallHandle = nullptr;
constinit UINT32 ConfigCallVariable = 0;
constinit bool DiscardCallbackValue = false;
constinit PoolArray<UINT32> VisitedPages;

namespace {

bool IsNameValue(const VARIABLE_RECORD& variable) { return variable.Flags & VARIABLE_FLAG_NAME_VALUE; }

EFI_STATUS GetDriverHandle(EFI_HII_HANDLE package, EFI_HANDLE& driver) {
  if (!HiiDatabaseProtocol) return EFI_NOT_READY;
  return HiiDatabaseProtocol->GetPackageListHandle(HiiDatabaseProtocol, package, &driver);
}

// Calls into a driver with the flags that let it call BrowserCallback back.
class ScopedConfigCall : Pinned {
 public:
  explicit ScopedConfigCall(EFI_HII_HANDLE package)
      : active_(ConfigCallActive, true),
        handle_(ConfigCallHandle, package),
        variable_(ConfigCallVariable, 0) {}

 private:
  ScopedValue<bool> active_;
  ScopedValue<EFI_HII_HANDLE> handle_;
  ScopedValue<UINT32> variable_;
};

EFI_STATUS ExtractFromDriver(const VARIABLE_RECORD& variable, const PoolString& request,
                             PoolString& response) {
  EFI_STRING progress = nullptr;
  EFI_STRING results = nullptr;
  EFI_STATUS status;
  {
    ScopedConfigCall calling(variable.HiiHandle);
    if (IsNameValue(variable)) {
      EFI_HANDLE driver = nullptr;
      TRY(GetDriverHandle(variable.HiiHandle, driver));
      auto* access = ProtocolOn<EFI_HII_CONFIG_ACCESS_PROTOCOL>(driver);
      if (!access) return EFI_NOT_FOUND;
      status = access->ExtractConfig(access, request.c_str(), &progress, &results);
    } else {
      if (!HiiConfigRoutingProtocol) return EFI_NOT_READY;
      status = HiiConfigRoutingProtocol->ExtractConfig(HiiConfigRoutingProtocol, request.c_str(), &progress,
                                                       &results);
    }
  }
  response = PoolString::Adopt(results);
  if (EFI_ERROR(status)) return status;
  return response ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// The text behind the first occurrence of the key, or nothing.
std::optional<StringView> TextAfter(StringView text, StringView key) {
  const auto at = text.find(key);
  if (at == StringView::npos) return std::nullopt;
  return text.substr(at + key.size());
}

// The value of a field of a configuration ("GUID=", "NAME=", "PATH=" ...), up to the next '&'.
StringView ConfigField(StringView config, StringView key) {
  for (StringView rest = config; !rest.empty();) {
    const StringView element = TakeUntil(rest, u'&');
    if (element.starts_with(key)) return element.substr(key.size());
  }
  return {};
}

// The routing part of a configuration: GUID=...&NAME=...&PATH=...
StringView RoutingPart(StringView config) {
  const UINTN path = config.find(u"&PATH=");
  return path == StringView::npos ? StringView() : config.substr(0, config.find(u'&', path + 1));
}

// Hexadecimal digits compare alike in either case.
bool SameDigits(StringView a, StringView b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](CHAR16 x, CHAR16 y) { return ToUpper(x) == ToUpper(y); });
}

// Takes the next configuration of a <MultiConfigResp>, which runs from one "GUID=" to the next.
StringView TakeConfiguration(StringView& rest) {
  const UINTN next = rest.find(u"&GUID=");
  const StringView config = rest.substr(0, next);
  rest.remove_prefix(next == StringView::npos ? rest.size() : next + 1);
  return config;
}

// How far the blocks of a configuration reach: the largest OFFSET + WIDTH.
UINT64 BlocksEnd(StringView config) {
  UINT64 end = 0;
  for (StringView rest = config; !rest.empty();) {
    const StringView element = TakeUntil(rest, u'&');
    if (!element.starts_with(u"OFFSET=") || !rest.starts_with(u"WIDTH=")) continue;
    const UINT64 offset = StringToNumber(element.substr(7), BASE_HEX);
    end = std::max(end, offset + StringToNumber(rest.substr(6), BASE_HEX));
  }
  return end;
}

bool IsStoreOfForm(const VARIABLE_RECORD& variable, StringView name) {
  for (UINT32 i = 0; i < VariableCount(); ++i) {
    const VARIABLE_RECORD* other = GetVariableRecord(i);
    if (other && other->HiiHandle == variable.HiiHandle && other->Guid == variable.Guid &&
        TerminatedView(other->Name) == name) {
      return true;
    }
  }
  return false;
}

// Some drivers answer for a buffer store under another name than the one their form declares for it.
// Asked for all of its settings, such a driver shows the header it answers to: the one configuration
// with the store's GUID and device path, under a name that no store of the form set has, whose blocks
// cover the store's size. Anything less certain is no answer, so that no other store is written.
EFI_STATUS FindAnsweredHeader(const VARIABLE_RECORD& variable, StringView declared, PoolString& answered) {
  EFI_HANDLE driver = nullptr;
  TRY(GetDriverHandle(variable.HiiHandle, driver));
  auto* access = ProtocolOn<EFI_HII_CONFIG_ACCESS_PROTOCOL>(driver);
  if (!access) return EFI_NOT_FOUND;
  EFI_STRING progress = nullptr;
  EFI_STRING results = nullptr;
  EFI_STATUS status;
  {
    ScopedConfigCall calling(variable.HiiHandle);
    status = access->ExtractConfig(access, nullptr, &progress, &results);
  }
  const PoolString all = PoolString::Adopt(results);
  TRY(status);

  StringView found;
  for (StringView rest = all.view(); !rest.empty();) {
    const StringView config = TakeConfiguration(rest);
    if (config.find(u"&ALTCFG=") != StringView::npos) continue;  // a set of defaults, not the settings
    if (!SameDigits(ConfigField(config, u"GUID="), ConfigField(declared, u"GUID=")) ||
        !SameDigits(ConfigField(config, u"PATH="), ConfigField(declared, u"PATH="))) {
      continue;
    }
    if (!found.empty()) return EFI_NOT_FOUND;  // which of them is this store cannot be told
    found = config;
  }
  if (RoutingPart(found).empty() || BlocksEnd(found) != variable.Size) return EFI_NOT_FOUND;
  PoolBuffer characters;
  TRY(HexToCharString(ConfigField(found, u"NAME="), characters));
  const PoolString name = StringFromBytes(characters);
  if (!name) return EFI_OUT_OF_RESOURCES;
  if (IsStoreOfForm(variable, name)) return EFI_NOT_FOUND;
  answered = DuplicateString(RoutingPart(found));
  return answered ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

// Runs a request for a store under its own header and, when its driver refuses that, once more under the
// header that the driver answers to for it.
template <class Request>
EFI_STATUS WithConfigHeader(const VARIABLE_RECORD& variable, Request&& request) {
  PoolString header;
  TRY(GetVariableConfigHeader(variable, header));
  const EFI_STATUS status = request(header.view());
  if (status != EFI_NOT_FOUND || IsNameValue(variable)) return status;
  PoolString answered;
  if (EFI_ERROR(FindAnsweredHeader(variable, header, answered))) return status;
  return request(answered.view());
}

}  // namespace

EFI_STATUS BuildConfigHeader(PoolString& header, const EFI_GUID& guid, const CHAR16* name,
                             EFI_HANDLE driver) {
  void* pathInterface = nullptr;
  TRY(ProgramBootServices->HandleProtocol(driver, &EFI_DEVICE_PATH::Guid, &pathInterface));
  const ByteView path = DevicePathBytes(static_cast<const EFI_DEVICE_PATH*>(pathInterface));
  PoolString text = DuplicateString(u"GUID=");
  if (!text) return EFI_OUT_OF_RESOURCES;
  TRY(BufferToConfigHex(text, BytesOf(guid)));
  TRY(text.Append(u"&NAME="));
  if (name) TRY(StringToConfigHex(text, name));
  TRY(text.Append(u"&PATH="));
  TRY(BufferToConfigHex(text, path.Clip(0, GetDevicePathSize(path))));
  header = std::move(text);
  return EFI_SUCCESS;
}

EFI_STATUS GetVariableConfigHeader(const VARIABLE_RECORD& variable, PoolString& header) {
  EFI_HANDLE driver = nullptr;
  TRY(GetDriverHandle(variable.HiiHandle, driver));
  return BuildConfigHeader(header, variable.Guid, VARIABLE_NAME(variable).c_str(), driver);
}

EFI_STATUS AppendOffsetWidth(PoolString& header, UINTN offset, UINTN width) {
  const PoolString fields = Format(u"&OFFSET=%lx&WIDTH=%lx", offset, width);
  if (!fields) return EFI_OUT_OF_RESOURCES;
  return header.Append(fields);
}

EFI_STATUS ValidateConfigResponse(StringView response, bool nameValue) {
  if (!response.starts_with(u"GUID=")) return EFI_NOT_FOUND;
  static constexpr StringView RoutingKeys[] = {u"&NAME=", u"&PATH="};
  static constexpr StringView BlockKeys[] = {u"&OFFSET=", u"&WIDTH=", u"&VALUE="};
  StringView rest = response.substr(5);
  const auto expect = [&rest](std::span<const StringView> keys) {
    for (const StringView key : keys) {
      const auto after = TextAfter(rest, key);
      if (!after) return false;
      rest = *after;
    }
    return true;
  };
  if (!expect(RoutingKeys)) return EFI_NOT_FOUND;
  if (!nameValue && !expect(BlockKeys)) return EFI_NOT_FOUND;
  return EFI_SUCCESS;
}

EFI_STATUS DecodeHexValue(PoolBuffer& bytes, StringView text) {
  PoolBuffer decoded;
  TRY(HexToBytes(text, decoded));
  bytes = std::move(decoded);
  return EFI_SUCCESS;
}

EFI_STATUS DecodeNameValue(PoolBuffer& bytes, StringView text, UINTN width) {
  if (width <= 8) return DecodeHexValue(bytes, text);
  PoolBuffer decoded;
  TRY(HexToCharString(text, decoded));
  if (decoded.size() < width) TRY(decoded.Resize(width));
  bytes = std::move(decoded);
  return EFI_SUCCESS;
}

EFI_STATUS ExtractVariableConfig(const VARIABLE_RECORD& variable, PoolBuffer& bytes, UINTN offset,
                                 UINTN width) {
  PoolString response;
  const EFI_STATUS extracted = WithConfigHeader(variable, [&](StringView header) -> EFI_STATUS {
    PoolString request = DuplicateString(header);
    if (!request) return EFI_OUT_OF_RESOURCES;
    if (IsNameValue(variable)) {
      TRY(request.Append(u"&"));
      TRY(request.Append(VARIABLE_NAME(variable).view()));
    } else {
      TRY(AppendOffsetWidth(request, offset, width));
    }
    return ExtractFromDriver(variable, request, response);
  });
  TRY(extracted);
  TRY(ValidateConfigResponse(response, IsNameValue(variable)));

  if (IsNameValue(variable)) {
    const PoolString key = Format(u"&%s=", VARIABLE_NAME(variable).c_str());
    if (!key) return EFI_OUT_OF_RESOURCES;
    const auto value = TextAfter(response.view(), key.view());
    if (!value) return EFI_NOT_FOUND;
    return DecodeNameValue(bytes, *value, width);
  }
  return DecodeHexValue(bytes, *TextAfter(response.view(), u"&VALUE="));
}

EFI_STATUS RouteVariableConfig(const VARIABLE_RECORD& variable, ByteView data) {
  if (!HiiConfigRoutingProtocol) return EFI_NOT_READY;
  return WithConfigHeader(variable, [&](StringView header) -> EFI_STATUS {
    PoolString configuration = DuplicateString(header);
    if (!configuration) return EFI_OUT_OF_RESOURCES;
    if (IsNameValue(variable)) {
      TRY(configuration.Append(u"&"));
      TRY(configuration.Append(VARIABLE_NAME(variable).view()));
      TRY(configuration.Append(u"="));
      TRY(ValueToConfigHex(configuration, data));
      TRY(configuration.Append(u"&"));
    } else {
      TRY(AppendOffsetWidth(configuration, 0, data.size()));
      TRY(configuration.Append(u"&VALUE="));
      TRY(BytesToHexString(configuration, data));
    }
    EFI_STRING progress = nullptr;
    ScopedValue calling(ConfigCallActive, true);
    return HiiConfigRoutingProtocol->RouteConfig(HiiConfigRoutingProtocol, configuration.c_str(), &progress);
  });
}

EFI_STATUS GetPageControl(UINT32 pageNumber, UINT32 n, CONTROL_RECORD** control) {
  if (!SetupData || !PageTable) return EFI_NOT_READY;
  PAGE_RECORD* page = nullptr;
  if (EFI_ERROR(GetPageInfo(pageNumber, &page)) || !page || !page->HiiHandle) return EFI_NOT_FOUND;
  if (n >= page->ControlCount) return EFI_INVALID_PARAMETER;
  *control = PageControl(*page, n);
  return *control ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS GetPageControlCount(UINT32 pageNumber, UINT32& count) {
  PAGE_RECORD* page = nullptr;
  TRY(GetPageInfo(pageNumber, &page));
  count = page->ControlCount;
  return EFI_SUCCESS;
}

bool IsPageVisited(UINT32 pageNumber) { return VisitedPages.Contains(pageNumber); }

namespace {

enum class PAGE_WALK : UINT8 { SUBMIT, DISCARD };

// Where a question's bytes lie in its variable.
struct QUESTION_PLACE {
  UINTN Offset;
  UINTN Width;
};

QUESTION_PLACE PlaceOf(const CONTROL_RECORD& control) {
  const UINTN offset = GetIfrVarOffset(control.Opcode);
  if (control.ControlType != CONTROL_TYPE_ORDERED_LIST) return {offset, GetIfrStorageWidth(control.Opcode)};
  UINT8 type = 0;
  UINT8 size = 1;
  GetOptionValueType(control, type, size);
  const auto* list = reinterpret_cast<const EFI_IFR_ORDERED_LIST*>(control.Opcode);
  return {offset, UINTN{size} * list->MaxContainers};
}

EFI_STATUS WalkQuestion(PAGE_WALK walk, const CONTROL_RECORD& control) {
  PoolBuffer stored = ReadSetupVariable(control.VariableIndex);
  if (stored.empty()) return EFI_SUCCESS;
  const QUESTION_PLACE place = PlaceOf(control);
  if (place.Width == 0) return EFI_SUCCESS;
  // A driver may answer with less than the form declares; the question's bytes are then zero.
  if (stored.size() < place.Offset + place.Width && EFI_ERROR(stored.Resize(place.Offset + place.Width))) {
    return EFI_OUT_OF_RESOURCES;
  }
  const MutableBytes bytes = MutableBytes(stored).subspan(place.Offset, place.Width);
  if (walk == PAGE_WALK::SUBMIT) {
    if (EFI_ERROR(ReadVariableCache(control.VariableIndex, place.Offset, bytes.size(), bytes.data()))) {
      return EFI_SUCCESS;
    }
    // Only this question is submitted: the variable's other questions keep their edits in the cache.
    StoreSetupVariable(control.VariableIndex, stored);
  } else {
    CopyCacheEntry(true, VariableCache, control.VariableIndex, place.Offset, bytes.size(), bytes.data());
  }
  return EFI_SUCCESS;
}

EFI_STATUS WalkPage(PAGE_WALK walk, UINT32 pageNumber) {
  if (EFI_ERROR(VisitedPages.Append(pageNumber))) return EFI_OUT_OF_RESOURCES;
  UINT32 count = 0;
  TRY(GetPageControlCount(pageNumber, count));
  for (UINT32 n = 0; n < count; ++n) {
    CONTROL_RECORD* control = nullptr;
    TRY(GetPageControl(pageNumber, n, &control));
    if (!control->Opcode) continue;
    const bool leadsOn = control->ControlType == CONTROL_TYPE_REF || control->ControlType == 30;
    if (leadsOn && control->DestinationPage != NO_DESTINATION_PAGE &&
        !IsPageVisited(control->DestinationPage)) {
      TRY(WalkPage(walk, control->DestinationPage));
    }
    TRY(WalkQuestion(walk, *control));
  }
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS SubmitPageValues(UINT32 pageNumber) { return WalkPage(PAGE_WALK::SUBMIT, pageNumber); }

EFI_STATUS DiscardPageValues(UINT32 pageNumber) { return WalkPage(PAGE_WALK::DISCARD, pageNumber); }
