// The driver's start: the image entry point and the initialiser that brings every part of the driver
// to its resting state and installs its two interfaces; and the teardown of a setup run.
#include "boot/entry.h"

#include "boot/boot_manager.h"
#include "boot/hooks.h"
#include "boot/post_services.h"
#include "boot/screen_interface.h"
#include "boot/upcalls.h"
#include "generated/foyer_strings.h"
#include "support/colors.h"
#include "support/hii_string.h"
#include "support/inflate.h"
#include "support/pool.h"
#include "support/protocol.h"
#include "uefi/console.h"
#include "uefi/hii.h"

constinit EFI_HANDLE PostServicesHandle = nullptr;

namespace {

// The browser action that tells callback questions that their form closes.
constexpr UINTN BROWSER_ACTION_FORM_CLOSE = 4;

// The package list that the resource carries deflated, inflated into pool. EFI_NOT_FOUND when the
// resource carries a plain list, which is registered as it is.
EFI_STATUS InflateOwnStrings(const EFI_HII_PACKAGE_LIST_HEADER& resource, PoolBuffer& list) {
  const ByteView bytes(&resource, resource.PackageLength);
  const auto* deflated = bytes.As<DEFLATED_PACKAGE_LIST_HEADER>(sizeof(resource));
  if (!deflated || deflated->Package.Header.Type != EFI_HII_PACKAGE_TYPE_GUID ||
      deflated->Package.Guid != DEFLATED_PACKAGE_LIST_HEADER::Guid) {
    return EFI_NOT_FOUND;
  }
  if (deflated->Package.Header.Length < sizeof(*deflated)) return EFI_VOLUME_CORRUPTED;
  const std::optional<ByteView> stream =
      bytes.Slice(sizeof(resource) + sizeof(*deflated), deflated->Package.Header.Length - sizeof(*deflated));
  if (!stream || deflated->InflatedLength < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) return EFI_VOLUME_CORRUPTED;
  list = PoolBuffer::Zeroed(deflated->InflatedLength);
  if (!list) return EFI_OUT_OF_RESOURCES;
  TRY(Inflate(*stream, list));
  // The database reads as far as the list's own length says.
  const auto* header = reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data());
  return header->PackageLength == list.size() ? EFI_SUCCESS : EFI_VOLUME_CORRUPTED;
}

// The program's strings travel in the image's resources; the firmware puts them on the image handle.
// The database keeps a copy of what it is given, so an inflated list is freed once it is registered.
void RegisterOwnStrings(EFI_HANDLE image) {
  void* packageList = nullptr;
  if (EFI_ERROR(ProgramBootServices->OpenProtocol(image, &EFI_HII_PACKAGE_LIST_PROTOCOL::Guid, &packageList,
                                                  image, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return;
  }
  auto* database = Locate<EFI_HII_DATABASE_PROTOCOL>();
  if (!database) return;
  const auto* list = static_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(packageList);
  PoolBuffer inflated;
  if (const EFI_STATUS status = InflateOwnStrings(*list, inflated); status == EFI_SUCCESS) {
    list = reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(inflated.data());
  } else if (status != EFI_NOT_FOUND) {
    return;  // the package list is missing, as when the image had none
  }
  database->NewPackageList(database, list, nullptr, &ProgramHiiHandle);
}

// The POST services on a new handle, and the driver's Form Browser2 beside them in place of any other.
void InstallInterfaces() {
  if (EFI_ERROR(ProgramBootServices->InstallMultipleProtocolInterfaces(
          &PostServicesHandle, &POST_SERVICES_PROTOCOL::Guid, &PostServices, nullptr))) {
    return;
  }
  RemoveFormBrowser2();
  ProgramBootServices->InstallMultipleProtocolInterfaces(
      &PostServicesHandle, &EFI_FORM_BROWSER2_PROTOCOL::Guid, GetFormBrowser2Instance(), nullptr);
}

void UninstallPostServices() {
  ProgramBootServices->UninstallMultipleProtocolInterfaces(PostServicesHandle, &POST_SERVICES_PROTOCOL::Guid,
                                                           &PostServices, nullptr);
  RemoveFormBrowser2();
}

}  // namespace

EFI_STATUS InitializeDriver(EFI_HANDLE image, EFI_SYSTEM_TABLE* system) {
  InitializeSupportLibrary(image, system);
  RegisterOwnStrings(image);
  TRY(LocateHiiProtocols());
  // Every screen draws into these buffers: without them the driver cannot run.
  TRY(AllocateScreenBuffers());

  if (const EFI_STATUS status = LocateSetupData(image); EFI_ERROR(status)) return CleanUpBrowser(status);
  InitializeSetupDataTables();
  SetSetupScreenStrings(STR_SETUP_TITLE, STR_VERSION_LINE);
  TRY(LoadVariableCache());
  InvokeInitializeHook();
  PostState = POST_STATE_INITIALIZING;

  InstallInterfaces();
  if (const EFI_STATUS status = RegisterConsoleNotifications(); EFI_ERROR(status)) {
    UninstallPostServices();
    return status;
  }
  return EFI_SUCCESS;
}

EFI_STATUS CleanUpBrowser(EFI_STATUS status) {
  // Setup ran inside a nested boot manager call from an outer setup run, which goes on.
  ReleaseSetupApplication(BootManagerNesting >= 2);
  FreeRefreshEvents();
  RunAllControlCallbacks(BROWSER_ACTION_FORM_CLOSE);
  FreeVariableCache();
  FreeSetupData();
  FreeGlyphWidthCache();
  if (auto* out = ConOut()) {
    out->Reset(out, false);
    out->ClearScreen(out);
    out->EnableCursor(out, true);
  }
  return status;
}

extern "C" EFI_STATUS DriverEntryPoint(EFI_HANDLE image, EFI_SYSTEM_TABLE* system) {
  InitializeSupportLibrary(image, system);
  return InitializeDriver(image, system);
}
