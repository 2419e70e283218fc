// The storage behind the board's own forms.
//
// The browser reaches a buffer store of a form set through configuration routing, which hands the request
// to the configuration access protocol on the handle that published the forms. On this board each such
// store is the UEFI variable of the same name and GUID: requests are answered from it and configurations
// are written into it. A store that does not exist yet starts as its standard default, so that a new
// machine has its settings before anybody has opened setup.
#include <algorithm>
#include <cstring>

#include "board/board.h"
#include "browser/routing.h"
#include "forms/ifr_walk.h"
#include "support/hii_string.h"
#include "support/nvar_store.h"
#include "support/pool.h"
#include "support/system.h"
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

// The buffer stores of the forms, and the handle that publishes them; set when the protocol is installed.
constinit PoolArray<BUFFER_STORE> Stores;
constinit EFI_HANDLE FormsHandle = nullptr;

// The buffer stores among the forms' VARSTORE opcodes.
EFI_STATUS CollectStores(ByteView forms) {
  if (forms.size() <= sizeof(EFI_HII_PACKAGE_HEADER)) return EFI_INVALID_PARAMETER;
  TRY(ValidateFormsPackage(forms));
  const auto* end = OpcodeAt(forms.data(), forms.size());
  for (const auto* op = OpcodeAt(forms.data(), sizeof(EFI_HII_PACKAGE_HEADER)); op < end;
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
    TRY(Stores.Append(store));
  }
  return EFI_SUCCESS;
}

// The store that a configuration names: the one whose header, as the browser builds it for the handle
// that publishes the forms, begins the configuration. Digits compare in either case.
const BUFFER_STORE* StoreOfHeader(StringView config) {
  for (const BUFFER_STORE& store : Stores) {
    PoolString header;
    if (EFI_ERROR(BuildConfigHeader(header, store.Guid, store.Name, FormsHandle))) continue;
    const StringView wanted = header.view();
    if (config.size() >= wanted.size() &&
        std::equal(wanted.begin(), wanted.end(), config.begin(),
                   [](CHAR16 a, CHAR16 b) { return ToUpper(a) == ToUpper(b); })) {
      return &store;
    }
  }
  return nullptr;
}

// The store's bytes, at least its declared size: a missing or short variable reads as zeros behind.
PoolBuffer ReadStore(const BUFFER_STORE& store, UINT32& attributes) {
  attributes = VARIABLE_NV_BS_RT;
  PoolBuffer stored = ReadVariable(store.Id(), &attributes);
  const UINTN size = stored && stored.size() > store.Size ? stored.size() : store.Size;
  PoolBuffer bytes = PoolBuffer::Zeroed(size);
  if (bytes && stored) std::memcpy(bytes.data(), stored.data(), stored.size());
  return bytes;
}

EFI_STATUS ExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const CHAR16* request, EFI_STRING* progress,
                         EFI_STRING* results) {
  if (!progress || !results) return EFI_INVALID_PARAMETER;
  *progress = const_cast<CHAR16*>(request);
  if (!request) return EFI_NOT_FOUND;  // a request for everything: the stores are reached one by one
  const auto store = StoreOfHeader(request);
  if (!store) return EFI_NOT_FOUND;
  UINT32 attributes;
  PoolBuffer bytes = ReadStore(*store, attributes);
  if (!bytes) return EFI_OUT_OF_RESOURCES;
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
  PoolBuffer bytes = ReadStore(*store, attributes);
  if (!bytes) return EFI_OUT_OF_RESOURCES;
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
  for (const BUFFER_STORE& store : Stores) {
    if (ReadVariable(store.Id())) continue;
    if (const auto value = ReadStoreVariable(defaults, store.Id()))
      WriteVariable(store.Id(), VARIABLE_NV_BS_RT, *value);
  }
}

}  // namespace

EFI_STATUS InstallSetupStorage(EFI_HANDLE formsHandle, std::span<const UINT8> forms,
                               std::span<const UINT8> standardDefaults) {
  Stores = {};
  TRY(CollectStores({forms.data(), forms.size()}));
  FormsHandle = formsHandle;
  CreateMissingStores({standardDefaults.data(), standardDefaults.size()});
  return ProgramBootServices->InstallProtocolInterface(&formsHandle, &EFI_HII_CONFIG_ACCESS_PROTOCOL::Guid,
                                                       EFI_NATIVE_INTERFACE, &SetupStorage);
}
