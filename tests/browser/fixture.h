// The host machine with a small variable table in force, as the setup data would give it.
#pragma once

#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

#include "browser/variable_cache.h"
#include "host/firmware.h"
#include "support/hii_string.h"
#include "support/language.h"
#include "support/print.h"
#include "support/system.h"

inline constexpr EFI_GUID TestVendor = "9E0C30F1-3B5A-4C2E-9D8F-112233445566"_guid;

// One variable of the table: a UEFI variable of the test vendor unless a GUID is given.
struct TEST_VARIABLE {
  std::u16string Name;
  UINT32 Flags = 0;
  EFI_GUID Guid = TestVendor;
  UINT16 Size = 0;
};

class BrowserTest : public host::FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    ProgramSystemTable = host::SystemTable();
    ProgramBootServices = host::BootServices();
    ProgramRuntimeServices = host::RuntimeServices();
  }

  void TearDown() override {
    FreeVariableCache();
    StandardDefaults.Reset();
    ManufacturingDefaults.Reset();
    VariableTable = nullptr;
    CacheModified = false;
  }

  // Makes the variables the table in force. Positions without a variable get unused names.
  void UseVariables(std::vector<TEST_VARIABLE> variables) {
    // The records are read in place, so they lie at aligned offsets.
    const UINTN head = (OFFSET_TABLE::HeadSize(static_cast<UINT32>(variables.size())) + 7) & ~UINTN{7};
    table_.assign(head + variables.size() * sizeof(VARIABLE_RECORD), 0);
    auto* offsets = reinterpret_cast<OFFSET_TABLE*>(table_.data());
    offsets->Count = static_cast<UINT32>(variables.size());
    for (UINT32 i = 0; i < variables.size(); ++i) {
      offsets->SetOffset(i, static_cast<UINT32>(head + i * sizeof(VARIABLE_RECORD)));
      VARIABLE_RECORD record{};
      record.Guid = variables[i].Guid;
      const std::u16string name =
          variables[i].Name.empty() ? u"Unused" + std::u16string(1, u'A' + i) : variables[i].Name;
      std::memcpy(record.Name, name.c_str(), (name.size() + 1) * sizeof(CHAR16));
      record.Flags = variables[i].Flags;
      record.Size = variables[i].Size;
      std::memcpy(table_.data() + head + i * sizeof(VARIABLE_RECORD), &record, sizeof(record));
    }
    VariableTable = offsets;
  }

  // A table of `count` direct variables, named "V0", "V1" and so on.
  void UseDirectVariables(UINT32 count) {
    std::vector<TEST_VARIABLE> variables;
    for (UINT32 i = 0; i < count; ++i) {
      variables.push_back({u"V" + std::u16string(i < 10 ? 1 : 2, u'0'), VARIABLE_FLAG_EFI_VARSTORE});
      variables.back().Name = u"V";
      for (const char c : std::to_string(i)) variables.back().Name += static_cast<char16_t>(c);
    }
    UseVariables(std::move(variables));
  }

  // The driver's own strings in the HII database, as the driver's start registers them.
  static void UseOwnStrings() {
    const std::string language = "en-US";
    host::PutVariable(u"PlatformLang", EFI_GLOBAL_VARIABLE, VARIABLE_BS_RT,
                      std::vector<UINT8>(language.begin(), language.end() + 1));
    RefreshCurrentLanguage();
    ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
    ProgramHiiHandle = host::AddPackageList(host::DriverStrings());
    ASSERT_NE(ProgramHiiHandle, nullptr);
  }

  VARIABLE_RECORD& Record(UINT32 index) { return *GetVariableRecord(index); }

  static void Store(std::u16string_view name, std::vector<UINT8> data, const EFI_GUID& guid = TestVendor) {
    host::PutVariable(name, guid, VARIABLE_NV_BS_RT, data);
  }

  static std::vector<UINT8> Stored(std::u16string_view name, const EFI_GUID& guid = TestVendor) {
    const auto variable = host::FindVariable(name, guid);
    return variable ? variable->Data : std::vector<UINT8>{};
  }

  static std::vector<UINT8> Cached(UINT32 index) {
    const VARIABLE_BUFFER* entry = VariableCache.At(index);
    return entry ? std::vector<UINT8>(entry->Data.begin(), entry->Data.end()) : std::vector<UINT8>{};
  }

 private:
  std::vector<UINT8> table_;
};
