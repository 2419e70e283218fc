#include "tests/forms/forms_fixture.h"

#include <algorithm>

#include "boot/passwords.h"
#include "forms/upcalls.h"
#include "support/hii_string.h"
#include "support/language.h"
#include "support/system.h"
#include "support/variable.h"
#include "uefi/device_path.h"

using forms_test::Browser;

namespace forms_test {

FakeBrowser& Browser() {
  static FakeBrowser browser;
  return browser;
}

std::vector<UINT8> PackageList(const EFI_GUID& guid, std::span<const UINT8> forms,
                               std::initializer_list<std::u16string_view> strings) {
  static HII_PACKAGE_BYTES<8192> text;
  text = BuildStringPackage<8192>("en-US", strings);
  std::vector<UINT8> list(WritePackageList(guid, {forms, text.Span()}, {}));
  WritePackageList(guid, {forms, text.Span()}, list);
  return list;
}

FormsDriver PublishForms(std::span<const UINT8> list, EFI_HII_CONFIG_ACCESS_PROTOCOL* access) {
  static UINT8 serial = 0;
  const UINT8 node[] = {HARDWARE_DEVICE_PATH,
                        HW_VENDOR_DP,
                        20,
                        0,
                        ++serial,
                        0x11,
                        0x22,
                        0x33,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0};
  FormsDriver driver;
  driver.Handle = host::InstallDevicePath(node);
  if (access) host::Install(EFI_HII_CONFIG_ACCESS_PROTOCOL::Guid, access, driver.Handle);
  driver.Hii = host::AddPackageList(list, driver.Handle);
  return driver;
}

void FormsTest::SetUp() {
  host::FirmwareTest::SetUp();
  InitializeSupportLibrary(nullptr, host::SystemTable());
  // The language that the firmware has chosen, in which the engine reads the forms' strings.
  constexpr char LANGUAGE[] = "en-US";
  WriteVariable(PLATFORM_LANG_VARIABLE, VARIABLE_NV_BS_RT, ByteView(LANGUAGE, sizeof(LANGUAGE)));
  ASSERT_FALSE(EFI_ERROR(LocateHiiProtocols()));
  Browser() = {};
  FreeSetupData();
  Compiled = COMPILED_SETUP_DATA{};
  PointAtCompiledTables();
  PasswordLevel = 0;
}

void FormsTest::TearDown() {
  FreeSetupData();
  FreeDefaultBuffers();
  Compiled = COMPILED_SETUP_DATA{};
}

CONTROL_RECORD* FindControl(UINT16 questionId) {
  for (UINT32 number = 0; number < PageCount(); ++number) {
    PAGE_RECORD* page = nullptr;
    GetPageInfo(number, &page);
    for (UINT32 i = 0; i < page->ControlCount; ++i) {
      CONTROL_RECORD* control = PageControl(*page, i);
      if (control->Opcode && control->ControlType != CONTROL_TYPE_RULE && control->QuestionId == questionId) {
        return control;
      }
    }
  }
  return nullptr;
}

PAGE_RECORD* FindPage(UINT16 formId, EFI_HII_HANDLE handle) {
  for (UINT32 number = 1; number < PageCount(); ++number) {
    PAGE_RECORD* page = nullptr;
    GetPageInfo(number, &page);
    if (page->FormId == formId && (!handle || page->HiiHandle == handle)) return page;
  }
  return nullptr;
}

}  // namespace forms_test

// The browser and screen that the engine calls, stood in for.

constinit bool ConfigCallActive = false;
constinit bool BrowserDataActive = false;
constinit UINT32 PasswordLevel = 0;

namespace {

std::vector<UINT8>& Entry(std::map<UINT32, std::vector<UINT8>>& map, UINT32 index, UINTN size) {
  std::vector<UINT8>& bytes = map[index];
  if (bytes.size() < size) bytes.resize(size);
  return bytes;
}

}  // namespace

EFI_STATUS ReadVariableCache(UINT32 index, UINTN offset, UINTN size, void* buffer, bool) {
  const std::vector<UINT8>& bytes = Entry(Browser().Cache, index, offset + size);
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), size, static_cast<UINT8*>(buffer));
  return EFI_SUCCESS;
}

EFI_STATUS WriteVariableCache(UINT32 index, UINTN offset, UINTN size, const void* data) {
  std::vector<UINT8>& bytes = Entry(Browser().Cache, index, offset + size);
  std::copy_n(static_cast<const UINT8*>(data), size, bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  return EFI_SUCCESS;
}

EFI_STATUS CopyCacheEntry(bool write, VARIABLE_ARRAY& array, UINT32 index, UINTN offset, UINTN size,
                          void* buffer) {
  if (index >= array.size()) return EFI_INVALID_PARAMETER;
  PoolBuffer& data = array[index].Data;
  if (data.size() < offset + size) TRY(data.Resize(offset + size));
  if (write) {
    std::copy_n(static_cast<const UINT8*>(buffer), size, data.data() + offset);
  } else {
    std::copy_n(data.data() + offset, size, static_cast<UINT8*>(buffer));
  }
  return EFI_SUCCESS;
}

PoolBuffer ReadSetupVariable(UINT32 index) {
  const auto found = Browser().Stored.find(index);
  if (found == Browser().Stored.end()) return {};
  return PoolBuffer::CopyOf(ByteView(found->second.data(), found->second.size()));
}

EFI_STATUS CreateVariableCache(VARIABLE_ARRAY& array) {
  array = VARIABLE_ARRAY::Zeroed(VariableCount());
  for (UINT32 index = 0; index < array.size(); ++index) array[index].Data = ReadSetupVariable(index);
  return EFI_SUCCESS;
}

EFI_STATUS ReloadCachedVariable(UINT32) { return EFI_SUCCESS; }
EFI_STATUS GrowVariableCache(UINTN) { return EFI_SUCCESS; }
EFI_STATUS ExtractVariableConfig(const VARIABLE_RECORD&, PoolBuffer&, UINTN, UINTN) { return EFI_NOT_FOUND; }
EFI_STATUS ProcessBrowserActionRequest(EFI_BROWSER_ACTION_REQUEST) { return EFI_SUCCESS; }

std::span<const EFI_HII_HANDLE> SendFormHandleList() { return Browser().SendFormHandles; }
const EFI_GUID* SendFormFormSetGuid() { return nullptr; }
void RefreshDriverHealthCount() {}

bool GetScreenCurrentPage(UINT32& pageNumber) {
  pageNumber = Browser().ScreenPage;
  return Browser().ScreenShown;
}
void RefreshScreenPages(EFI_HII_HANDLE handle, UINT32) { Browser().RefreshedHandles.push_back(handle); }
void RequestPageRedraw(UINT32) {}
bool RunConditionMessageBox(EFI_HII_HANDLE, EFI_STRING_ID, EFI_STRING_ID message) {
  Browser().ConditionMessages.push_back(message);
  return true;
}
EFI_STATUS ShowTimedMessageBox(const CHAR16*, const CHAR16* message, UINTN) {
  Browser().TimedMessages.emplace_back(message);
  return EFI_SUCCESS;
}
UINT16 GetOrderedListItemCount() { return 0; }

PoolString EncodePasswordCopy(StringView text, UINTN size) {
  PoolString copy = PoolString::WithRoomFor(size / 2);
  for (UINTN i = 0; copy && i < text.size() && i < size / 2; ++i)
    copy.data()[i] = static_cast<CHAR16>(text[i] ^ 0x5A);
  return copy;
}
