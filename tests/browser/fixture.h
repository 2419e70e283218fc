// The host machine with a small variable table in force, as the setup data would give it.
#pragma once

#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/fixture.h"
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

class BrowserTest : public SupportTest {
 protected:
  void TearDown() override {
    SetupData = nullptr;
    PageTable = nullptr;
    ControlData = nullptr;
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
  static void UseOwnStrings() { ASSERT_NO_FATAL_FAILURE(UseDriverStrings()); }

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

  // One control of a test page: a one-of question of a byte, or a reference to another page.
  struct TEST_CONTROL {
    UINT16 Destination = NO_DESTINATION_PAGE;  // a reference when set
    UINT32 Variable = 0;
    UINT16 Offset = 0;
    UINT8 StandardDefault = 0;
    UINT32 Flags = CONTROL_FLAG_VALID;
  };

  // Makes the pages the page table in force; page 0 is the root page, and every other belongs to one form
  // set. Page i of the list is page number i + 1.
  void UsePages(std::vector<std::vector<TEST_CONTROL>> pages) {
    constexpr UINTN OpcodeRoom = 16;
    UINTN controlCount = 0;
    for (const auto& page : pages) controlCount += page.size();
    opcodes_.assign(controlCount * OpcodeRoom / 8 + 1, 0);
    controls_.assign(controlCount * 72 / 8 + 1, 0);
    const UINT32 pageCount = static_cast<UINT32>(pages.size() + 1);
    pageData_.assign((OFFSET_TABLE::HeadSize(pageCount) + pageCount * PageRecordSize(8)) / 8 + 8, 0);
    auto* base = reinterpret_cast<UINT8*>(pageData_.data());
    auto* table = reinterpret_cast<OFFSET_TABLE*>(base);
    table->Count = pageCount;

    UINTN pageOffset = (OFFSET_TABLE::HeadSize(pageCount) + 7) & ~UINTN{7};
    UINT32 control = 0;
    for (UINT32 number = 0; number < pageCount; ++number) {
      table->SetOffset(number, static_cast<UINT32>(pageOffset));
      auto* page = reinterpret_cast<PAGE_RECORD*>(base + pageOffset);
      page->PageNumber = static_cast<UINT16>(number);
      if (number == 0) {
        pageOffset += PageRecordSize(0);
        continue;
      }
      page->HiiHandle = TestFormSet;
      const auto& controls = pages[number - 1];
      page->ControlCount = static_cast<UINT32>(controls.size());
      for (UINT32 n = 0; n < controls.size(); ++n, ++control) {
        auto* opcode = reinterpret_cast<UINT8*>(opcodes_.data()) + control * OpcodeRoom;
        auto* record =
            reinterpret_cast<CONTROL_RECORD*>(reinterpret_cast<UINT8*>(controls_.data()) + control * 72);
        const TEST_CONTROL& wanted = controls[n];
        const bool reference = wanted.Destination != NO_DESTINATION_PAGE;
        opcode[0] = reference ? EFI_IFR_REF_OP : EFI_IFR_ONE_OF_OP;
        opcode[1] = reference ? EFI_IFR_REF_SIZE : sizeof(EFI_IFR_NUMERIC) + 3;
        std::memcpy(opcode + 10, &wanted.Offset, 2);
        record->HiiHandle = TestFormSet;
        record->VariableIndex = wanted.Variable;
        record->ControlType = reference ? CONTROL_TYPE_REF : CONTROL_TYPE_ONE_OF;
        record->PageNumber = static_cast<UINT16>(number);
        record->DestinationPage = wanted.Destination;
        record->Flags = wanted.Flags;
        record->Opcode = reinterpret_cast<const EFI_IFR_OP_HEADER*>(opcode);
        if (!reference) {
          record->DefaultWidth = record->DefaultWidthCopy = 1;
          record->ManufacturingDefault()[0] = wanted.StandardDefault;
          record->StandardDefault()[0] = wanted.StandardDefault;
        }
        page->SetControlOffset(n, control * 72);
      }
      pageOffset += (PageRecordSize(page->ControlCount) + 7) & ~UINTN{7};
    }
    SetupData = base;
    PageTable = table;
    ControlData = reinterpret_cast<UINT8*>(controls_.data());
  }

  static inline const EFI_HII_HANDLE TestFormSet = reinterpret_cast<EFI_HII_HANDLE>(UINTN{0x5E7});

 private:
  std::vector<UINT8> table_;
  std::vector<UINT64> opcodes_;
  std::vector<UINT64> controls_;
  std::vector<UINT64> pageData_;
};
