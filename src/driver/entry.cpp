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
#include "support/protocol.h"
#include "uefi/console.h"
#include "uefi/hii.h"

constinit EFI_HANDLE PostServicesHandle = nullptr;

namespace {

// The browser action that tells callback questions that their form closes.
constexpr UINTN BROWSER_ACTION_FORM_CLOSE = 4;

// The program's strings travel in the image's resources; the firmware puts them on the image handle.
void RegisterOwnStrings(EFI_HANDLE image) {
  void* packageList = nullptr;
  if (EFI_ERROR(ProgramBootServices->OpenProtocol(image, &EFI_HII_PACKAGE_LIST_PROTOCOL::Guid, &packageList,
                                                  image, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return;
  }
  auto* database = Locate<EFI_HII_DATABASE_PROTOCOL>();
  if (!database) return;
  database->NewPackageList(database, static_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(packageList), nullptr,
                           &ProgramHiiHandle);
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
