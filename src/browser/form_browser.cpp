#include "browser/form_browser.h"

#include "boot/boot_manager.h"
#include "boot/hooks.h"
#include "boot/keys.h"
#include "boot/screen_interface.h"
#include "browser/routing.h"
#include "browser/upcalls.h"
#include "support/event.h"
#include "support/hii_string.h"
#include "support/protocol.h"
#include "uefi/oem/post_services.h"

const EFI_FORM_BROWSER2_PROTOCOL FormBrowser2 = {SendForm, BrowserCallback};

namespace {

// The handles that the running SendForm was given and that carry forms.
constinit PoolArray<EFI_HII_HANDLE> SendFormHandles;
constinit EFI_GUID SendFormFormSetGuidValue{};
constinit bool SendFormHasFormSetGuid = false;

bool IsSetupRunInProgress() { return IsSetupApplicationRunning() || InSetup; }

void RefuseNestedSendForm() {
  auto* post = Locate<POST_SERVICES_PROTOCOL>();
  if (!post) return;
  UINT8 selection = 0;
  post->ShowMessageBox(u"SendForm Unsupported",
                       u"SendForm Not suppored Nestedly or from Valid Setup Context!", BOX_BUTTONS_OK,
                       &selection);
}

// SendForm can come before the console was brought up at power-on.
void StartConsoleIfNeeded() {
  if (ConsoleControl) return;
  InitializeConsole();
  LoadKeyOptions();
  if (InvokeCheckPostPasswordHook()) InvalidateBgrt();
  StartKeyPollTimer();
}

EFI_STATUS KeepHandlesWithForms(std::span<EFI_HII_HANDLE> handles) {
  SendFormHandles.Reset();
  for (const EFI_HII_HANDLE handle : handles) {
    UINT64 exportSize = 0;
    if (!GetFormsPackage(handle, exportSize)) continue;
    if (EFI_ERROR(SendFormHandles.Append(handle))) return EFI_OUT_OF_RESOURCES;
  }
  return SendFormHandles.empty() ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS RunSentForms(EFI_HII_HANDLE* handles, UINTN handleCount, const EFI_GUID* formSetGuid) {
  if (!handles || handleCount == 0) return EFI_INVALID_PARAMETER;
  StartConsoleIfNeeded();
  SendFormHasFormSetGuid = formSetGuid != nullptr;
  if (formSetGuid) SendFormFormSetGuidValue = *formSetGuid;
  if (const EFI_STATUS status = KeepHandlesWithForms({handles, handleCount}); EFI_ERROR(status)) {
    SendFormHandles.Reset();
    return status;
  }
  if (!VariableCache) {
    FreeVariableSnapshot();
    LoadVariableCache(nullptr);
  }

  // Setup runs at application level whatever the caller's, and the caller's level is not put back.
  ProgramBootServices->RaiseTPL(TPL_HIGH_LEVEL);
  ProgramBootServices->RestoreTPL(TPL_APPLICATION);

  if (ConIn()) ConIn()->Reset(ConIn(), false);
  SetVersionString();
  if (KeyPollTimer) {
    ProgramBootServices->SetTimer(KeyPollTimer, TimerCancel, 0);
    CloseEventAndClear(KeyPollTimer);
  }
  const EFI_STATUS status = RunSetup();
  SendFormHandles.Reset();
  return status;
}

EFI_STATUS FindBrowserVariable(const EFI_GUID* guid, const CHAR16* name, UINT32& index) {
  if (!guid) {
    index = CallbackQuestion.HiiHandle ? CallbackQuestion.VariableIndex : ConfigCallVariable;
    return GetVariableRecord(index) ? EFI_SUCCESS : EFI_NOT_FOUND;
  }
  if (!name) return EFI_NOT_FOUND;
  const EFI_HII_HANDLE caller = CallbackQuestion.HiiHandle ? CallbackQuestion.HiiHandle : ConfigCallHandle;
  std::optional<UINT32> found;
  for (UINT32 i = 0; i < VariableCount(); ++i) {
    const VARIABLE_RECORD& record = *GetVariableRecord(i);
    if (record.Flags & (VARIABLE_FLAG_EFI_VARSTORE | VARIABLE_FLAG_NAME_VALUE)) continue;
    if (record.Guid != *guid || VARIABLE_NAME(record).view() != StringView(name)) continue;
    found = i;
    if (record.HiiHandle == caller) break;
  }
  if (!found) return EFI_NOT_FOUND;
  index = *found;
  return EFI_SUCCESS;
}

}  // namespace

std::span<const EFI_HII_HANDLE> SendFormHandleList() {
  return {SendFormHandles.data(), SendFormHandles.size()};
}

const EFI_GUID* SendFormFormSetGuid() { return SendFormHasFormSetGuid ? &SendFormFormSetGuidValue : nullptr; }

EFI_STATUS SendForm(const EFI_FORM_BROWSER2_PROTOCOL*, EFI_HII_HANDLE* handles, UINTN handleCount,
                    EFI_GUID* formSetGuid, EFI_FORM_ID, const EFI_SCREEN_DESCRIPTOR*,
                    EFI_BROWSER_ACTION_REQUEST*) {
  if (IsSetupRunInProgress()) {
    RefuseNestedSendForm();
    return EFI_UNSUPPORTED;
  }
  const EFI_STATUS status = RunSentForms(handles, handleCount, formSetGuid);
  SendFormHasFormSetGuid = false;
  if (PackageNotificationsPending) ReleasePackageNotifications();
  FreeVariableSnapshot();
  return status;
}

EFI_STATUS BrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL*, UINTN* resultsDataSize, EFI_STRING resultsData,
                           BOOLEAN retrieveData, const EFI_GUID* variableGuid, const CHAR16* variableName) {
  if (!BrowserDataActive && !ConfigCallActive) return EFI_UNSUPPORTED;
  if (!resultsDataSize || (*resultsDataSize != 0 && !resultsData)) return EFI_INVALID_PARAMETER;

  UINT32 index = 0;
  TRY(FindBrowserVariable(variableGuid, variableName, index));
  const VARIABLE_RECORD& variable = *GetVariableRecord(index);
  if (variable.Flags & VARIABLE_FLAG_EFI_VARSTORE) return EFI_INVALID_PARAMETER;

  UINTN cachedSize = 0;
  const PoolBuffer cached = GetCachedVariableCopy(index, cachedSize);
  if (!cached) return EFI_NOT_FOUND;
  PoolString header;
  TRY(GetVariableConfigHeader(variable, header));

  if (retrieveData) {
    PoolString configuration;
    TRY(BlockToConfigResults(variable, cached, header, configuration));
    // The results are the configuration without its routing part.
    StringView results = configuration.view();
    results.remove_prefix(std::min(results.size(), header.size() + 1));
    const UINTN needed = (results.size() + 1) * sizeof(CHAR16);
    const UINTN room = *resultsDataSize;
    *resultsDataSize = needed;
    if (room < needed) return EFI_BUFFER_TOO_SMALL;
    CopyString({resultsData, room / sizeof(CHAR16)}, results);
    return EFI_SUCCESS;
  }

  if (variable.Flags & VARIABLE_FLAG_NAME_VALUE) return EFI_UNSUPPORTED;
  // The driver's results may change some blocks only: each goes to its own offset, and the bytes that
  // no block names keep their cached value.
  PoolString configuration = std::move(header);
  TRY(configuration.Append(u"&"));
  TRY(configuration.Append(TerminatedView({resultsData, *resultsDataSize / sizeof(CHAR16)})));
  PoolBuffer updated = PoolBuffer::CopyOf(cached);
  if (!updated) return EFI_OUT_OF_RESOURCES;
  TRY(ApplyConfigBlocks(updated, configuration));
  return WriteVariableCache(index, 0, updated.size(), updated.data());
}

EFI_STATUS BlockToConfigResults(const VARIABLE_RECORD& variable, ByteView data, StringView header,
                                PoolString& configuration) {
  PoolString request = DuplicateString(header);
  if (!request) return EFI_OUT_OF_RESOURCES;
  TRY(AppendOffsetWidth(request, 0, variable.Size));
  if (variable.Flags & VARIABLE_FLAG_NAME_VALUE) return EFI_UNSUPPORTED;
  TRY(LocateHiiProtocols());
  // The cache may hold less than the record declares; the rest reads as zero.
  auto block = PoolBuffer::Zeroed(variable.Size);
  if (!block) return EFI_OUT_OF_RESOURCES;
  data.CopyTo(block);
  EFI_STRING config = nullptr;
  EFI_STRING progress = nullptr;
  const EFI_STATUS status = HiiConfigRoutingProtocol->BlockToConfig(
      HiiConfigRoutingProtocol, request.c_str(), block.data(), block.size(), &config, &progress);
  configuration = PoolString::Adopt(config);
  if (EFI_ERROR(status)) return status;
  return configuration ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS ConfigToBlockResults(PoolBuffer& bytes, StringView response) {
  const auto width = response.find(u"&WIDTH=");
  const auto value = width == StringView::npos ? width : response.find(u"&VALUE=", width);
  if (value == StringView::npos || EFI_ERROR(DecodeHexValue(bytes, response.substr(value + 7)))) {
    bytes.Reset();
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

EFI_STATUS ApplyConfigBlocks(PoolBuffer& variable, StringView configuration) {
  static constexpr StringView Offset = u"&OFFSET=";
  for (auto at = configuration.find(Offset); at != StringView::npos;) {
    const auto next = configuration.find(Offset, at + 1);
    const StringView block = configuration.substr(at, next == StringView::npos ? next : next - at);
    at = next;

    const auto width = block.find(u"&WIDTH=");
    if (width == StringView::npos) return EFI_INVALID_PARAMETER;
    const UINT64 offset = StringToNumber(block.substr(Offset.size()), BASE_HEX);
    const UINT64 size = StringToNumber(block.substr(width + 7), BASE_HEX);
    PoolBuffer bytes;
    TRY(ConfigToBlockResults(bytes, block));
    if (!ByteView(variable).Holds(offset, size)) return EFI_INVALID_PARAMETER;
    auto value = PoolBuffer::Zeroed(size);
    if (!value && size != 0) return EFI_OUT_OF_RESOURCES;
    ByteView(bytes).CopyTo(value);
    ByteView(value).CopyTo(MutableBytes(variable).subspan(offset, size));
  }
  return EFI_SUCCESS;
}

void RemoveFormBrowser2() {
  UINTN size = 0;
  ProgramBootServices->LocateHandle(ByProtocol, &EFI_FORM_BROWSER2_PROTOCOL::Guid, nullptr, &size, nullptr);
  auto handles = PoolArray<EFI_HANDLE>::Zeroed(size / sizeof(EFI_HANDLE));
  if (!handles || handles.empty()) return;
  if (EFI_ERROR(ProgramBootServices->LocateHandle(ByProtocol, &EFI_FORM_BROWSER2_PROTOCOL::Guid, nullptr,
                                                  &size, handles.data()))) {
    return;
  }
  if (auto* browser = Locate<EFI_FORM_BROWSER2_PROTOCOL>()) {
    ProgramBootServices->UninstallMultipleProtocolInterfaces(handles[0], &EFI_FORM_BROWSER2_PROTOCOL::Guid,
                                                             browser, nullptr);
  }
}

void* GetFormBrowser2Instance() { return const_cast<EFI_FORM_BROWSER2_PROTOCOL*>(&FormBrowser2); }
