// The forms package of another driver, which the browser parses and builds into pages.
//
// The input is the package's opcodes; the header and a package of strings are put around them.
#include <cstring>
#include <vector>

#include "boot/passwords.h"
#include "browser/load_save.h"
#include "browser/variable_cache.h"
#include "forms/engine.h"
#include "support/hii_string.h"
#include "support/language.h"
#include "support/variable.h"
#include "tests/forms/forms_fixture.h"
#include "tests/fuzz/machine.h"

namespace {

constexpr EFI_GUID LIST = "7B3C5E21-94D6-4F0A-8E2B-61C9D4A7F035"_guid;

std::vector<UINT8> FormsPackage(const UINT8* opcodes, size_t size) {
  const UINT32 length = static_cast<UINT32>(sizeof(EFI_HII_PACKAGE_HEADER) + size);
  std::vector<UINT8> package(length);
  const UINT32 header = (length & 0xFFFFFF) | (UINT32{EFI_HII_PACKAGE_FORMS} << 24);
  std::memcpy(package.data(), &header, sizeof(header));
  if (size != 0) std::memcpy(package.data() + sizeof(header), opcodes, size);
  return package;
}

void StartEngine() {
  constexpr char LANGUAGE[] = "en-US";
  WriteVariable(PLATFORM_LANG_VARIABLE, VARIABLE_NV_BS_RT, ByteView(LANGUAGE, sizeof(LANGUAGE)));
  LocateHiiProtocols();
  FreeSetupData();
  Compiled = COMPILED_SETUP_DATA{};
  PointAtCompiledTables();
  PasswordLevel = 0;
}

void StopEngine() {
  FreeVariableCache();
  FreeSetupData();
  FreeDefaultBuffers();
  Compiled = COMPILED_SETUP_DATA{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const UINT8* data, size_t size) {
  if (size > 0xFFFF) return 0;
  fuzz::PowerOnMachine();
  StartEngine();
  const std::vector<UINT8> package = FormsPackage(data, size);
  forms_test::PublishForms(forms_test::PackageList(LIST, package, {u"English", u"Title", u"Help", u"Item"}));
  {
    fuzz::InputCheck check;
    if (!EFI_ERROR(BuildSetupData()) && !EFI_ERROR(LoadDefaultSets())) LoadVariableCache();
    StopEngine();
  }
  return 0;
}
