// The storage behind the board's own forms.
//
// The browser reaches a buffer store of a form set through configuration routing, which hands the request
// to the configuration access protocol on the handle that published the forms. On this board each such
// store is the UEFI variable of the same name and GUID: requests are answered from it and configurations
// are written into it. A store that does not exist yet starts as its standard default, so that a new
// machine has its settings before anybody has opened setup.
#include <algorithm>
#include <cstring>
#include <optional>

#include "board/board.h"
#include "forms/ifr_walk.h"
#include "support/hii_string.h"
#include "support/nvar_store.h"
#include "support/pool.h"
#include "support/system.h"
#include "support/text.h"
#include "support/variable.h"

namespace {

// Room for a store name: the IFR field has no bound, UEFI variable names on this board stay short.
constexpr UINTN STORE_NAME_LENGTH = 64;

struct BUFFER_STORE {
  EFI_GUID Guid{};
  CHAR16 Name[STORE_NAME_LENGTH]{};
  UINT16 Size = 0;

  VARIABLE_ID Id() const { return {Name, Guid}; }
};

// The forms package that the stores belong to; set, once it has been checked, when the protocol is
// installed. The stores are looked up in it at each request, which needs no memory of its own.
constinit std::span<const UINT8> Forms;

// The first buffer store among the forms' VARSTORE opcodes that `matches` takes.
template <class Match>
std::optional<BUFFER_STORE> FindStore(Match&& matches) {
  if (Forms.empty()) return std::nullopt;
  const auto* end = OpcodeAt(Forms.data(), Forms.size());
  for (const auto* op = OpcodeAt(Forms.data(), sizeof(EFI_HII_PACKAGE_HEADER)); op < end;
       op = NextOpcode(op)) {
    if (op->OpCode != EFI_IFR_VARSTORE_OP || op->Length <= sizeof(EFI_IFR_VARSTORE)) continue;
    BUFFER_STORE store;
    store.Guid = ReadIfrField<EFI_GUID>(op, offsetof(EFI_IFR_VARSTORE, Guid));
    store.Size = ReadIfrField<UINT16>(op, offsetof(EFI_IFR_VARSTORE, Size));
    const auto* name = reinterpret_cast<const CHAR8*>(op) + sizeof(EFI_IFR_VARSTORE);
    const UINTN room = op->Length - sizeof(EFI_IFR_VARSTORE);
    UINTN i = 0;
    for (; i < room && i + 1 < STORE_NAME_LENGTH && name[i] != 0; ++i) store.Name[i] = name[i];
    store.Name[i] = 0;
    if (matches(store)) return store;
  }
  return std::nullopt;
}

// Reads `count` digits as one number; nullopt unless they are all hexadecimal.
std::optional<UINT32> ReadHex(StringView text, UINTN at, UINTN count) {
  if (at + count > text.size()) return std::nullopt;
  UINT32 value = 0;
  for (UINTN i = 0; i < count; ++i) {
    const auto digit = HexDigitValue(text[at + i]);
    if (!digit) return std::nullopt;
    value = value << 4 | *digit;
  }
  return value;
}

// The store that a configuration header names: "GUID=" and 32 digits of the GUID's bytes in memory
// order, then "&NAME=" and four digits for each character of the name.
std::optional<BUFFER_STORE> StoreOfHeader(StringView config) {
  constexpr StringView GUID_FIELD = u"GUID=";
  constexpr StringView NAME_FIELD = u"&NAME=";
  if (!config.starts_with(GUID_FIELD)) return std::nullopt;
  EFI_GUID guid;
  auto* guidBytes = reinterpret_cast<UINT8*>(&guid);
  for (UINTN i = 0; i < sizeof(guid); ++i) {
    const auto byte = ReadHex(config, GUID_FIELD.size() + 2 * i, 2);
    if (!byte) return std::nullopt;
    guidBytes[i] = static_cast<UINT8>(*byte);
  }
  UINTN at = GUID_FIELD.size() + 2 * sizeof(guid);
  if (config.substr(at, NAME_FIELD.size()) != NAME_FIELD) return std::nullopt;
  at += NAME_FIELD.size();
  CHAR16 name[STORE_NAME_LENGTH]{};
  UINTN length = 0;
  for (; at < config.size() && config[at] != u'&'; at += 4) {
    const auto character = ReadHex(config, at, 4);
    if (!character || length + 1 >= STORE_NAME_LENGTH) return std::nullopt;
    name[length++] = static_cast<CHAR16>(*character);
  }
  const StringView wanted(name, length);
  return FindStore(
      [&](const BUFFER_STORE& store) { return store.Guid == guid && StringView(store.Name) == wanted; });
}

// The store's bytes, at least its declared size: a missing or short variable reads as zeros behind. A
// variable that is there but cannot be read is an error, so that nothing is written over it.
EFI_STATUS ReadStore(const BUFFER_STORE& store, PoolBuffer& bytes, UINT32& attributes) {
  attributes = VARIABLE_NV_BS_RT;
  PoolBuffer stored;
  const EFI_STATUS status = ReadVariableInto(store.Id(), stored, &attributes);
  if (EFI_ERROR(status) && status != EFI_NOT_FOUND) return status;
  bytes = PoolBuffer::Zeroed(std::max<UINTN>(stored.size(), store.Size));
  if (!bytes) return EFI_OUT_OF_RESOURCES;
  if (stored) std::memcpy(bytes.data(), stored.data(), stored.size());
  return EFI_SUCCESS;
}

EFI_STATUS ExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const CHAR16* request, EFI_STRING* progress,
                         EFI_STRING* results) {
  if (!progress || !results) return EFI_INVALID_PARAMETER;
  *progress = const_cast<CHAR16*>(request);
  if (!request) return EFI_NOT_FOUND;  // a request for everything: the stores are reached one by one
  const auto store = StoreOfHeader(request);
  if (!store) return EFI_NOT_FOUND;
  UINT32 attributes;
  PoolBuffer bytes;
  TRY(ReadStore(*store, bytes, attributes));
  return HiiConfigRoutingProtocol->BlockToConfig(HiiConfigRoutingProtocol, request, bytes.data(),
                                                 bytes.size(), results, progress);
}

EFI_STATUS RouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const CHAR16* configuration,
                       EFI_STRING* progress) {
  if (!configuration || !progress) return EFI_INVALID_PARAMETER;
  *progress = const_cast<CHAR16*>(configuration);
  const auto store = StoreOfHeader(configuration);
  if (!store) return EFI_NOT_FOUND;
  UINT32 attributes;
  PoolBuffer bytes;
  TRY(ReadStore(*store, bytes, attributes));
  UINTN size = bytes.size();
  TRY(HiiConfigRoutingProtocol->ConfigToBlock(HiiConfigRoutingProtocol, configuration, bytes.data(), &size,
                                              progress));
  return WriteVariable(store->Id(), attributes, {bytes.data(), bytes.size()});
}

EFI_STATUS Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8,
                    EFI_IFR_TYPE_VALUE*, EFI_BROWSER_ACTION_REQUEST*) {
  return EFI_UNSUPPORTED;  // the board's questions need no driver of their own
}

constinit EFI_HII_CONFIG_ACCESS_PROTOCOL SetupStorage{ExtractConfig, RouteConfig, Callback};

// Writes the standard default of every buffer store that has no variable yet.
void CreateMissingStores(ByteView standardDefaults) {
  if (standardDefaults.empty()) return;
  const NVAR_STORE defaults = OpenNvarStore(standardDefaults);
  FindStore([&](const BUFFER_STORE& store) {
    // Asked without pool, so that running short of it never takes a stored value for a missing one.
    if (VariableExists(store.Id())) return false;
    if (const auto value = ReadStoreVariable(defaults, store.Id()))
      WriteVariable(store.Id(), VARIABLE_NV_BS_RT, *value);
    return false;  // on to the next store
  });
}

}  // namespace

EFI_STATUS InstallSetupStorage(EFI_HANDLE formsHandle, std::span<const UINT8> forms,
                               std::span<const UINT8> standardDefaults) {
  const bool valid = forms.size() > sizeof(EFI_HII_PACKAGE_HEADER) &&
                     !EFI_ERROR(ValidateFormsPackage({forms.data(), forms.size()}));
  Forms = valid ? forms : std::span<const UINT8>{};
  CreateMissingStores({standardDefaults.data(), standardDefaults.size()});
  return ProgramBootServices->InstallProtocolInterface(&formsHandle, &EFI_HII_CONFIG_ACCESS_PROTOCOL::Guid,
                                                       EFI_NATIVE_INTERFACE, &SetupStorage);
}
