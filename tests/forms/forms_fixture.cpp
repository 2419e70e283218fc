/*
 * Puts forms into the host's HII database and runs the setup engine over them, so that tests can
 * look up the resulting pages and controls. SetUp connects the support library and clears the
 * engine's globals; a test then publishes its forms, builds the setup data and only then searches
 * it. TearDown releases the buffers, since they hang on globals that outlive the fixture object.
 */
#include "tests/forms/forms_fixture.h"

#include "boot/passwords.h"
#include "browser/variable_cache.h"
#include "host/stand_ins.h"
#include "screen/text_screen.h"
#include "support/hii_string.h"
#include "support/language.h"
#include "support/system.h"
#include "support/variable.h"
#include "uefi/device_path.h"

namespace forms_test {

std::vector<UINT8> PackageList(const EFI_GUID& guid, std::span<const UINT8> forms,
                               std::initializer_list<std::u16string_view> strings) {
  // Shared by all calls and overwritten by each; the returned list holds its own copy of the
  // bytes.
  static HII_PACKAGE_BYTES<8192> text;
  text = BuildStringPackage<8192>("en-US", strings);
  // The first call has no room to write and only gives the size, which the vector is made with;
  // the second call fills it.
  std::vector<UINT8> list(WritePackageList(guid, {forms, text.Span()}, {}));
  WritePackageList(guid, {forms, text.Span()}, list);
  return list;
}

FormsDriver PublishForms(std::span<const UINT8> list, EFI_HII_CONFIG_ACCESS_PROTOCOL* access) {
  static UINT8 serial = 0;
  // A vendor node of 20 bytes: 4 of header and a 16-byte GUID. The serial in the GUID's first byte
  // keeps the paths of up to 256 published drivers apart.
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
  // sizeof counts the terminator, so 6 bytes are stored.
  WriteVariable(PLATFORM_LANG_VARIABLE, VARIABLE_NV_BS_RT, ByteView(LANGUAGE, sizeof(LANGUAGE)));
  ASSERT_FALSE(EFI_ERROR(LocateHiiProtocols()));
  FreeSetupData();
  Compiled = COMPILED_SETUP_DATA{};
  PointAtCompiledTables();
  PasswordLevel = 0;
}

EFI_STATUS FormsTest::BuildSetupDataAndCache() {
  // A failed build returns here, before any cache is loaded for it.
  TRY(BuildSetupData());
  return LoadVariableCache();
}

std::vector<UINT8> FormsTest::CacheBytes(UINT32 index) {
  // An index without an entry and an entry without data both give an empty vector.
  const VARIABLE_BUFFER* entry = VariableCache.At(index);
  return entry ? std::vector<UINT8>(entry->Data.begin(), entry->Data.end()) : std::vector<UINT8>{};
}

void FormsTest::ShowScreen() {
  ProgramHiiHandle = host::AddPackageList(host::DriverStrings());
  host::SetTextMode(2);
  // The size has to be set first, as AllocateScreenBuffers takes it from these globals.
  ScreenRows = 31;
  ScreenColumns = 100;
  ASSERT_EQ(AllocateScreenBuffers(), EFI_SUCCESS);
  host::InstallKeyCodeInput();
}

void FormsTest::TearDown() {
  FreePoolAndClear(WorkingScreen);
  FreePoolAndClear(ShownScreen);
  FreeVariableCache();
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
      // Rules are passed over so that one numbered like the question is not returned in its place.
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
    // Without a handle, the first page with this form id wins, whichever package it came from.
    // Page 0 is never considered.
    if (page->FormId == formId && (!handle || page->HiiHandle == handle)) return page;
  }
  return nullptr;
}

}  // namespace forms_test
