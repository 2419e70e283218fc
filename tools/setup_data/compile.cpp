#include "tools/setup_data/compile.h"

#include <algorithm>
#include <cstring>

#include "board/forms/setup_forms.h"
#include "boot/legacy.h"
#include "boot/load_options.h"
#include "browser/driver_health.h"
#include "forms/engine.h"
#include "generated/foyer_strings.h"
#include "support/hii_string.h"
#include "support/language.h"
#include "support/nvar_store.h"
#include "support/print.h"
#include "support/stored_setup.h"
#include "uefi/oem/setup_variable.h"

namespace {

// The browser's own variables that have no name elsewhere, and the unused positions among the fixed ones.
constexpr EFI_GUID FOYER_VARIABLE_GUID = "6C3E0D55-7A19-4F2B-8E4D-1B9A2C7F5E08"_guid;
constexpr EFI_GUID DRIVE_SECURITY_GUID = "3DD0DE67-02D7-4129-914A-9F377CC34B0D"_guid;

struct FIXED_VARIABLE {
  UINT32 Index;
  const CHAR16* Name;
  EFI_GUID Guid;
  UINT32 Flags;
  UINT16 Size;
};

constexpr UINT32 PUBLISHED = VARIABLE_FLAG_NO_WRITE;  // the driver publishes it; setup only reads it
constexpr UINT32 INTERNAL = VARIABLE_FLAG_CACHE_ONLY | VARIABLE_FLAG_NO_WRITE;

// The fixed positions of the variable table, which the browser and the boot manager name by index. The
// counts that the special items repeat their templates by are published by the driver and only read.
constexpr FIXED_VARIABLE FIXED_VARIABLES[] = {
    {0, u"Setup", SETUP_GUID, 0, sizeof(SETUP_VARIABLE)},
    {1, u"PlatformLang", EFI_GLOBAL_VARIABLE, 0, 0},
    {2, PLATFORM_LANG_CODES_VARIABLE.Name, PLATFORM_LANG_CODES_VARIABLE.Guid, PUBLISHED, 0},
    {3, u"UserDefaults", FOYER_VARIABLE_GUID, 0, 0},
    {4, u"SpecialPages", FOYER_VARIABLE_GUID, VARIABLE_FLAG_CACHE_ONLY, 0},
    {5, u"SetupPassword", FOYER_VARIABLE_GUID, 0, 129},
    {6, u"IDESecDev", DRIVE_SECURITY_GUID, 0, 0},
    {7, u"BootOrder", EFI_GLOBAL_VARIABLE, 0, 0},
    {8, u"LegacyDevOrder", LEGACY_DEV_ORDER_GUID, 0, 0},
    {9, SETUP_EXIT_ITEMS_VARIABLE.Name, SETUP_EXIT_ITEMS_VARIABLE.Guid, INTERNAL, 2},
    {11, BOOT_MANAGER_VARIABLE.Name, BOOT_MANAGER_VARIABLE.Guid, PUBLISHED, 2},
    {12, BOOT_NOW_COUNT_VARIABLE.Name, BOOT_NOW_COUNT_VARIABLE.Guid, PUBLISHED, 2},
    {13, LEGACY_DEV_VARIABLE.Name, LEGACY_DEV_VARIABLE.Guid, PUBLISHED, 2},
    // The device count of the chosen BBS group counts the legacy devices, like the group count.
    {15, u"BbsDeviceCount", LEGACY_DEV_ORDER_GUID, INTERNAL, 2},
    {17, DRIVER_HEALTH_CONTROLLER_COUNT_VARIABLE.Name, DRIVER_HEALTH_CONTROLLER_COUNT_VARIABLE.Guid,
     PUBLISHED, 8},
    {18, u"DynamicPageCount", DYNAMIC_PAGE_COUNT_GUID, PUBLISHED, 8},
    {19, DRIVER_HEALTH_ENABLE_VARIABLE.Name, DRIVER_HEALTH_ENABLE_VARIABLE.Guid, PUBLISHED, 8},
    {20, DRIVER_HEALTH_COUNT_VARIABLE.Name, DRIVER_HEALTH_COUNT_VARIABLE.Guid, PUBLISHED, 8},
    {22, DRIVER_MANAGER_VARIABLE.Name, DRIVER_MANAGER_VARIABLE.Guid, PUBLISHED, 2},
    {23, u"DriverOrder", EFI_GLOBAL_VARIABLE, 0, 0},
};
constexpr UINT32 FIXED_VARIABLE_COUNT = 31;
constexpr UINT32 STORED_ATTRIBUTES = 7;  // non-volatile, boot service, runtime

constexpr UINTN ROOT_FORM_SET_HEAD = 4 + sizeof(EFI_IFR_FORM_SET);

EFI_STATUS SeedVariables() {
  for (UINT32 index = 0; index < FIXED_VARIABLE_COUNT; ++index) {
    VARIABLE_RECORD record{};
    record.Attributes = STORED_ATTRIBUTES;
    const auto* fixed = std::find_if(std::begin(FIXED_VARIABLES), std::end(FIXED_VARIABLES),
                                     [index](const FIXED_VARIABLE& v) { return v.Index == index; });
    if (fixed != std::end(FIXED_VARIABLES)) {
      record.Guid = fixed->Guid;
      CopyString(record.Name, fixed->Name);
      record.Flags = fixed->Flags;
      record.Size = fixed->Size;
    } else {
      // A free position: it lives in the cache alone and is never stored.
      record.Guid = FOYER_VARIABLE_GUID;
      CopyString(record.Name, FixedString<16>(u"Unused%02d", index));
      record.Flags = VARIABLE_FLAG_CACHE_ONLY | VARIABLE_FLAG_NO_WRITE;
    }
    TRY(Lists.Variables.Append(record));
  }
  return EFI_SUCCESS;
}

EFI_STATUS ParseEveryFormSet() {
  UINTN size = 0;
  HiiDatabaseProtocol->ListPackageLists(HiiDatabaseProtocol, EFI_HII_PACKAGE_FORMS, nullptr, &size, nullptr);
  auto handles = PoolArray<EFI_HII_HANDLE>::Zeroed(size / sizeof(EFI_HII_HANDLE));
  if (size != 0) {
    TRY(HiiDatabaseProtocol->ListPackageLists(HiiDatabaseProtocol, EFI_HII_PACKAGE_FORMS, nullptr, &size,
                                              handles.data()));
  }
  FormSetTable = PoolArray<FORM_SET_RECORD>::Zeroed(handles.size() + 1);
  if (!FormSetTable) return EFI_OUT_OF_RESOURCES;
  FormSetCount = static_cast<UINT32>(handles.size() + 1);
  for (UINTN i = 0; i < handles.size(); ++i) {
    FORM_SET_RECORD& record = FormSetTable[i];
    record.FormsPackage = GetFormsPackage(handles[i], record.ExportSize);
    if (!record.FormsPackage) continue;
    record.HiiHandle = handles[i];
    ScanFormSetClass(record);
    TRY(ParseFormsPackage(record));
  }
  return EFI_SUCCESS;
}

const FORM_SET_RECORD* FormSetOf(EFI_HII_HANDLE handle) {
  for (const FORM_SET_RECORD& record : FormSetTable) {
    if (record.HiiHandle && record.HiiHandle == handle) return &record;
  }
  return nullptr;
}

class BlobWriter {
 public:
  UINTN Size() const { return bytes_.size(); }
  void Align() { bytes_.resize((bytes_.size() + 7) & ~UINTN{7}); }
  UINTN Put(ByteView data) {
    const UINTN at = bytes_.size();
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return at;
  }
  template <class T>
  UINTN PutValue(const T& value) {
    return Put(BytesOf(value));
  }
  template <class T>
  void Patch(UINTN at, const T& value) {
    std::memcpy(bytes_.data() + at, &value, sizeof(T));
  }
  std::vector<UINT8> Take() { return std::move(bytes_); }

 private:
  std::vector<UINT8> bytes_;
};

// The control area with its pointers turned into offsets of the packages they point into.
std::vector<UINT8> CompiledControlArea() {
  std::vector<UINT8> area(ControlArea.begin(), ControlArea.end());
  UINT32 rootGotos = 0;
  const PAGE_RECORD& root = AsPage(Lists.RootPage);
  for (UINT32 i = 0; i < root.ControlCount; ++i) {
    const UINT32 offset = root.ControlOffset(i);
    auto& control = *reinterpret_cast<CONTROL_RECORD*>(area.data() + offset);
    if (offset != 0 && control.ControlType == CONTROL_TYPE_REF && !control.Opcode) {
      control.Opcode =
          reinterpret_cast<const EFI_IFR_OP_HEADER*>(ROOT_FORM_SET_HEAD + EFI_IFR_REF_SIZE * rootGotos++);
    }
  }
  for (UINTN at = 0; at + sizeof(CONTROL_RECORD) <= area.size();) {
    auto& control = *reinterpret_cast<CONTROL_RECORD*>(area.data() + at);
    const auto& original = *reinterpret_cast<const CONTROL_RECORD*>(ControlArea.data() + at);
    if (const FORM_SET_RECORD* formSet = FormSetOf(original.HiiHandle); formSet && original.Opcode) {
      const auto* base = reinterpret_cast<const UINT8*>(formSet->FormsPackage.data());
      const auto* opcode = reinterpret_cast<const UINT8*>(original.Opcode);
      control.Opcode = reinterpret_cast<const EFI_IFR_OP_HEADER*>(static_cast<UINTN>(opcode - base));
      if (original.Conditional) {
        const auto distance =
            static_cast<INT64>(reinterpret_cast<const UINT8*>(original.Conditional) - opcode);
        control.Conditional = reinterpret_cast<const EFI_IFR_OP_HEADER*>(static_cast<UINT64>(distance));
      }
    } else if (formSet && original.Conditional) {
      const auto* base = reinterpret_cast<const UINT8*>(formSet->FormsPackage.data());
      control.Conditional = reinterpret_cast<const EFI_IFR_OP_HEADER*>(
          static_cast<UINTN>(reinterpret_cast<const UINT8*>(original.Conditional) - base));
    } else if (original.Opcode == nullptr) {
      control.Conditional = nullptr;
    }
    control.HiiHandle = nullptr;
    at += (ControlRecordSize(control) + 7) & ~UINTN{7};
  }
  return area;
}

template <class Record>
void PutTable(BlobWriter& blob, std::span<const Record> records, UINTN& tableOffset) {
  blob.Align();
  tableOffset = blob.Size();
  const UINT32 count = static_cast<UINT32>(records.size());
  const UINTN head = (OFFSET_TABLE::HeadSize(count) + 7) & ~UINTN{7};
  blob.PutValue(count);
  for (UINT32 i = 0; i < count; ++i) blob.PutValue(static_cast<UINT32>(head + i * sizeof(Record)));
  blob.Align();
  for (const Record& record : records) blob.PutValue(record);
}

std::vector<UINT8> Serialize(std::span<const SPECIAL_GUID_ENTRY> specialItems) {
  BlobWriter blob;
  SETUP_DATA_HEADER header{};
  std::memcpy(header.Reserved, "FOYER SETUP DATA", 16);
  header.RootFormSetGuid = SETUP_ROOT_FORM_SET_GUID;
  blob.PutValue(header);

  blob.Align();
  header.ScreenStringsOffset =
      static_cast<UINT32>(blob.PutValue(SCREEN_STRINGS_RECORD{{}, STR_SETUP_TITLE, STR_VERSION_LINE}));

  // Pages: offsets from the header, the root page first.
  blob.Align();
  header.PageTableOffset = static_cast<UINT32>(blob.Size());
  const UINT32 pageCount = ListPageCount();
  const UINTN offsets = blob.Size() + sizeof(UINT32);
  blob.PutValue(pageCount);
  for (UINT32 i = 0; i < pageCount; ++i) blob.PutValue(UINT32{0});
  for (UINT32 number = 0; number < pageCount; ++number) {
    PoolBuffer& page = *ListPage(number);
    PAGE_RECORD& record = AsPage(page);
    record.HiiHandle = nullptr;
    // The firmware's own pages are tabs.
    if (number != 0 && record.ParentPageNumber == 0) record.Flags &= ~(PAGE_FLAG_NO_TAB | PAGE_FLAG_LINK);
    blob.Patch(offsets + 4 * number,
               static_cast<UINT32>(blob.Put(ByteView(page).Clip(0, PageRecordSize(record.ControlCount)))));
  }

  blob.Align();
  header.ControlAreaOffset = static_cast<UINT32>(blob.Put(CompiledControlArea()));

  PoolArray<VARIABLE_RECORD> variables = PoolArray<VARIABLE_RECORD>::CopyOf(Lists.Variables);
  for (VARIABLE_RECORD& variable : variables) variable.HiiHandle = nullptr;
  UINTN at = 0;
  PutTable<VARIABLE_RECORD>(blob, variables, at);
  header.VariableTableOffset = static_cast<UINT32>(at);

  blob.Align();
  header.PackageLengthOffset = static_cast<UINT32>(blob.Size());
  for (UINT32 k = 1; k < Lists.PageIds.size(); ++k) {
    PACKAGE_LENGTH_ENTRY entry{};
    for (const FORM_SET_RECORD& formSet : FormSetTable) {
      const EFI_GUID* guid = FormSetGuidOf(formSet.FormsPackage);
      const PAGE_ID_RECORD& id = Lists.PageIds[k];
      if (guid && *guid == id.FormSetGuid && formSet.Class == id.Class && formSet.Subclass == id.Subclass) {
        entry.PackageLength = ByteView(formSet.FormsPackage).Read<EFI_HII_PACKAGE_HEADER>()->Length;
      }
    }
    blob.PutValue(entry);
  }
  PutTable(blob, specialItems, at);
  header.GuidListOffset = static_cast<UINT32>(at);
  PutTable<PAGE_ID_RECORD>(blob, Lists.PageIds, at);
  header.PageIdTableOffset = static_cast<UINT32>(at);
  blob.Patch(0, header);
  return blob.Take();
}

// One variable's record of an NVRAM-store image.
void PutStoreRecord(std::vector<UINT8>& image, const VARIABLE_RECORD& variable, ByteView data) {
  const StringView name = TerminatedView(variable.Name);
  const UINTN size = sizeof(NVAR_HEADER) + sizeof(EFI_GUID) + 2 * (name.size() + 1) + data.size();
  NVAR_HEADER header{};
  header.Signature = NVAR_SIGNATURE;
  header.Size = static_cast<UINT16>(size);
  header.Next = NVAR_NO_NEXT;
  header.Flags = NVAR_LIVE | NVAR_INLINE_GUID;
  const ByteView head = BytesOf(header);
  image.insert(image.end(), head.begin(), head.end());
  const ByteView guid = BytesOf(variable.Guid);
  image.insert(image.end(), guid.begin(), guid.end());
  for (const CHAR16 c : name) {
    image.push_back(static_cast<UINT8>(c));
    image.push_back(static_cast<UINT8>(c >> 8));
  }
  image.insert(image.end(), {0, 0});
  image.insert(image.end(), data.begin(), data.end());
}

// The default stores: each variable that questions give defaults, at its size, with the defaults laid in.
void BuildDefaultStores(COMPILED_SETUP& output) {
  constexpr UINT32 LANGUAGE = 1, BOOT_ORDER = 7, LEGACY_DEV_ORDER = 8;
  for (UINT32 index = 0; index < Lists.Variables.size(); ++index) {
    const VARIABLE_RECORD& variable = Lists.Variables[index];
    if (index == LANGUAGE || index == BOOT_ORDER || index == LEGACY_DEV_ORDER ||
        (variable.Flags & (VARIABLE_FLAG_NAME_VALUE | VARIABLE_FLAG_CACHE_ONLY | VARIABLE_FLAG_NO_WRITE))) {
      continue;
    }
    std::vector<UINT8> standard(variable.Size), manufacturing(variable.Size);
    bool any = false;
    for (UINT32 number = 1; number < ListPageCount(); ++number) {
      const PAGE_RECORD& page = AsPage(*ListPage(number));
      for (UINT32 i = 0; i < page.ControlCount; ++i) {
        const CONTROL_RECORD& control = *ControlAt(page.ControlOffset(i));
        if (control.VariableIndex != index || control.DefaultWidth == 0 || !control.Opcode) continue;
        const UINTN offset = IfrQuestionVarOffset(control.Opcode), width = control.DefaultWidth;
        if (standard.size() < offset + width)
          standard.resize(offset + width), manufacturing.resize(offset + width);
        std::copy_n(control.StandardDefault(), width, standard.begin() + static_cast<std::ptrdiff_t>(offset));
        std::copy_n(control.ManufacturingDefault(), width,
                    manufacturing.begin() + static_cast<std::ptrdiff_t>(offset));
        any = true;
      }
    }
    if (!any) continue;
    PutStoreRecord(output.StandardStore, variable, ByteView(standard.data(), standard.size()));
    PutStoreRecord(output.ManufacturingStore, variable, ByteView(manufacturing.data(), manufacturing.size()));
  }
}

}  // namespace

EFI_STATUS CompileSetupData(COMPILED_SETUP& output, std::span<const SPECIAL_GUID_ENTRY> specialItems) {
  FreeSetupData();
  ScopeExit unbuilt([] { FreeSetupData(); });
  TRY(LocateHiiProtocols());
  TRY(SeedVariables());
  TRY(Lists.PageIds.Append({SETUP_ROOT_FORM_SET_GUID, 0, 0}));
  Lists.RootPage = NewPageRecord();
  if (!Lists.RootPage) return EFI_OUT_OF_RESOURCES;
  Lists.Built = true;
  TRY(ParseEveryFormSet());
  // A special item names its variable by GUID: one that no form declares would mark nothing.
  for (const SPECIAL_GUID_ENTRY& item : specialItems) {
    if (std::none_of(Lists.Variables.begin(), Lists.Variables.end(),
                     [&](const VARIABLE_RECORD& variable) { return variable.Guid == item.Guid; })) {
      return EFI_NOT_FOUND;
    }
  }
  BuildDefaultStores(output);
  output.Blob = Serialize(specialItems);
  return EFI_SUCCESS;
}
