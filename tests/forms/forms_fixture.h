// What the forms tests run on: the in-process firmware, with the setup browser's variable cache and no
// setup screen.
#pragma once

#include <string>
#include <vector>

#include "forms/engine.h"
#include "host/firmware.h"
#include "tools/ifr/ifr_builder.h"

namespace forms_test {

// A package list of one forms package and a string package of the given strings (ids from 1).
std::vector<UINT8> PackageList(const EFI_GUID& guid, std::span<const UINT8> forms,
                               std::initializer_list<std::u16string_view> strings = {u"English"});

// A driver that publishes forms: its handle has a device path and, when given, a configuration access.
struct FormsDriver {
  EFI_HANDLE Handle = nullptr;
  EFI_HII_HANDLE Hii = nullptr;
};
FormsDriver PublishForms(std::span<const UINT8> list, EFI_HII_CONFIG_ACCESS_PROTOCOL* access = nullptr);

class FormsTest : public host::FirmwareTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The setup data of the published forms, and the variable cache that the browser makes for it.
  static EFI_STATUS BuildSetupDataAndCache();
  // A variable's bytes in the cache.
  static std::vector<UINT8> CacheBytes(UINT32 index);
  // A 100 x 31 setup screen with the driver's own strings and key-code input, for the engine's boxes.
  static void ShowScreen();
};

// Finds a question of the built setup data by its id (a rule, which carries its rule id there, is none).
CONTROL_RECORD* FindControl(UINT16 questionId);
PAGE_RECORD* FindPage(UINT16 formId, EFI_HII_HANDLE handle = nullptr);

}  // namespace forms_test
