// The compiled setup data beside the driver, and the accessors over the tables in force.
#include <cstring>

#include "forms/engine.h"
#include "support/device_path.h"
#include "support/protocol.h"
#include "uefi/media.h"

constinit UINT8* SetupData = nullptr;
constinit OFFSET_TABLE* PageTable = nullptr;
constinit UINT8* ControlData = nullptr;
constinit OFFSET_TABLE* VariableTable = nullptr;
constinit OFFSET_TABLE* PageIdTable = nullptr;
constinit SCREEN_STRINGS_RECORD* ScreenStrings = nullptr;
constinit OFFSET_TABLE* SpecialGuidList = nullptr;
constinit COMPILED_SETUP_DATA Compiled;

UINT32 OFFSET_TABLE::Offset(UINT32 index) const {
  UINT32 offset;
  std::memcpy(&offset, reinterpret_cast<const UINT8*>(this) + HeadSize(index), sizeof(offset));
  return offset;
}

void OFFSET_TABLE::SetOffset(UINT32 index, UINT32 offset) {
  std::memcpy(reinterpret_cast<UINT8*>(this) + HeadSize(index), &offset, sizeof(offset));
}

UINT32 PAGE_RECORD::ControlOffset(UINT32 index) const {
  UINT32 offset;
  std::memcpy(&offset,
              reinterpret_cast<const UINT8*>(this) + offsetof(PAGE_RECORD, ControlOffsets) + 4 * index,
              sizeof(offset));
  return offset;
}

void PAGE_RECORD::SetControlOffset(UINT32 index, UINT32 offset) {
  std::memcpy(reinterpret_cast<UINT8*>(this) + offsetof(PAGE_RECORD, ControlOffsets) + 4 * index, &offset,
              sizeof(offset));
}

namespace {

template <class Record>
Record* TableRecord(OFFSET_TABLE* table, UINT32 index) {
  if (!table || index >= table->Count) return nullptr;
  return reinterpret_cast<Record*>(reinterpret_cast<UINT8*>(table) + table->Offset(index));
}

// Whether an offset table at the offset lies inside the blob, with records of the size inside it too.
bool CheckOffsetTable(ByteView blob, UINTN tableOffset, UINTN recordSize, UINTN recordBase,
                      UINTN alignment = 1) {
  const auto count = blob.Read<UINT32>(tableOffset);
  if (!count || !blob.Holds(tableOffset, OFFSET_TABLE::HeadSize(*count))) return false;
  for (UINT32 i = 0; i < *count; ++i) {
    const UINT32 offset = *blob.Read<UINT32>(tableOffset + OFFSET_TABLE::HeadSize(i));
    if (!blob.Holds(recordBase + offset, recordSize) || (recordBase + offset) % alignment != 0) return false;
  }
  return true;
}

// Every page's record and every control it names lie inside the blob.
bool CheckCompiledPages(ByteView blob, const SETUP_DATA_HEADER& header) {
  if (!CheckOffsetTable(blob, header.PageTableOffset, sizeof(PAGE_RECORD), 0)) return false;
  const UINTN controlsStart = header.ControlAreaOffset;
  const UINT32 pageCount = *blob.Read<UINT32>(header.PageTableOffset);
  for (UINT32 i = 0; i < pageCount; ++i) {
    const UINT32 pageOffset = *blob.Read<UINT32>(header.PageTableOffset + OFFSET_TABLE::HeadSize(i));
    const UINT32 controls = *blob.Read<UINT32>(pageOffset + offsetof(PAGE_RECORD, ControlCount));
    if (!blob.Holds(pageOffset, PageRecordSize(controls))) return false;
    for (UINT32 c = 0; c < controls; ++c) {
      const UINT32 control = *blob.Read<UINT32>(pageOffset + offsetof(PAGE_RECORD, ControlOffsets) + 4 * c);
      const auto head = blob.Read<CONTROL_RECORD>(controlsStart + control);
      if (!head || (controlsStart + control) % alignof(CONTROL_RECORD) != 0 ||
          !blob.Holds(controlsStart + control, ControlRecordSize(*head)))
        return false;
    }
  }
  return true;
}

bool CheckBlob(ByteView blob) {
  const auto header = blob.Read<SETUP_DATA_HEADER>();
  if (!header) return false;
  if (!blob.Holds(header->ScreenStringsOffset, sizeof(SCREEN_STRINGS_RECORD))) return false;
  if (!blob.Holds(header->ControlAreaOffset, sizeof(CONTROL_RECORD))) return false;
  if (header->PackageLengthOffset > header->GuidListOffset || header->GuidListOffset > blob.size())
    return false;
  return CheckCompiledPages(blob, *header) &&
         CheckOffsetTable(blob, header->VariableTableOffset, sizeof(VARIABLE_RECORD),
                          header->VariableTableOffset, alignof(VARIABLE_RECORD)) &&
         CheckOffsetTable(blob, header->GuidListOffset, sizeof(SPECIAL_GUID_ENTRY), header->GuidListOffset,
                          alignof(SPECIAL_GUID_ENTRY)) &&
         CheckOffsetTable(blob, header->PageIdTableOffset, sizeof(PAGE_ID_RECORD), header->PageIdTableOffset);
}

}  // namespace

EFI_STATUS AdoptSetupData(PoolBuffer section, UINTN headerOffset) {
  const ByteView blob = ByteView(section).Clip(headerOffset);
  if (!CheckBlob(blob)) return EFI_NOT_FOUND;
  UINT8* header = section.data() + headerOffset;
  const auto& fields = *reinterpret_cast<const SETUP_DATA_HEADER*>(header);
  Compiled.Header = header;
  Compiled.Pages = reinterpret_cast<OFFSET_TABLE*>(header + fields.PageTableOffset);
  Compiled.Controls = header + fields.ControlAreaOffset;
  Compiled.ControlsSize = blob.size() - fields.ControlAreaOffset;
  Compiled.Variables = reinterpret_cast<OFFSET_TABLE*>(header + fields.VariableTableOffset);
  Compiled.PageIds = reinterpret_cast<OFFSET_TABLE*>(header + fields.PageIdTableOffset);
  Compiled.GuidList = reinterpret_cast<OFFSET_TABLE*>(header + fields.GuidListOffset);
  Compiled.ScreenStrings = reinterpret_cast<SCREEN_STRINGS_RECORD*>(header + fields.ScreenStringsOffset);
  Compiled.PackageLengths = {
      reinterpret_cast<const PACKAGE_LENGTH_ENTRY*>(header + fields.PackageLengthOffset),
      (fields.GuidListOffset - fields.PackageLengthOffset) / sizeof(PACKAGE_LENGTH_ENTRY)};
  Compiled.Section = std::move(section);
  SetupData = header;
  return EFI_SUCCESS;
}

EFI_STATUS LocateSetupData(EFI_HANDLE image) {
  auto* loaded = ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(image);
  if (!loaded) return EFI_NOT_FOUND;
  auto* volume = ProtocolOn<EFI_FIRMWARE_VOLUME2_PROTOCOL>(loaded->DeviceHandle);
  if (!volume) return EFI_NOT_FOUND;
  const auto* file = FindNode<FIRMWARE_FILE_DEVICE_PATH>(DevicePathBytes(loaded->FilePath));
  if (!file) return EFI_NOT_FOUND;
  const EFI_GUID name = file->Guid;

  for (UINTN instance = 0;; ++instance) {
    void* buffer = nullptr;
    UINTN size = 0;
    UINT32 authentication = 0;
    const EFI_STATUS status = volume->ReadSection(volume, &name, EFI_SECTION_FREEFORM_SUBTYPE_GUID, instance,
                                                  &buffer, &size, &authentication);
    if (EFI_ERROR(status)) return status;
    auto section = PoolBuffer::Adopt(static_cast<UINT8*>(buffer), size);
    const auto guid = ByteView(section).Read<EFI_GUID>();
    // A blob that does not check out is treated as missing, like one of another GUID.
    if (guid == SETUP_DATA_SECTION_GUID && !EFI_ERROR(AdoptSetupData(std::move(section), sizeof(EFI_GUID)))) {
      return EFI_SUCCESS;
    }
  }
}

void PointAtCompiledTables() {
  ScreenStrings = Compiled.ScreenStrings;
  SetupData = Compiled.Header;
  PageTable = Compiled.Pages;
  ControlData = Compiled.Controls;
  VariableTable = Compiled.Variables;
  PageIdTable = Compiled.PageIds;
  SpecialGuidList = Compiled.GuidList;
}

// The progress-bar record that start-up also prepares is the screen's own, cleared from the start.
void InitializeSetupDataTables() { PointAtCompiledTables(); }

EFI_STATUS GetPageInfo(UINT32 pageNumber, PAGE_RECORD** page) {
  if (!PageTable || !SetupData) return EFI_NOT_READY;
  if (pageNumber >= PageTable->Count) return EFI_INVALID_PARAMETER;
  *page = reinterpret_cast<PAGE_RECORD*>(SetupData + PageTable->Offset(pageNumber));
  return EFI_SUCCESS;
}

bool IsPageModal(UINT32 pageNumber) {
  PAGE_RECORD* page = nullptr;
  return !EFI_ERROR(GetPageInfo(pageNumber, &page)) && (page->Flags & PAGE_FLAG_MODAL) != 0;
}

UINT32 PageCount() { return PageTable && SetupData ? PageTable->Count : 0; }
UINT32 VariableCount() { return VariableTable ? VariableTable->Count : 0; }
UINT32 PageIdCount() { return PageIdTable ? PageIdTable->Count : 0; }

VARIABLE_RECORD* GetVariableRecord(UINT32 index) {
  return TableRecord<VARIABLE_RECORD>(VariableTable, index);
}
PAGE_ID_RECORD* GetPageIdRecord(UINT32 index) { return TableRecord<PAGE_ID_RECORD>(PageIdTable, index); }

SPECIAL_GUID_ENTRY* FindSpecialGuidEntry(const EFI_GUID& variableGuid) {
  for (UINT32 i = 0; SpecialGuidList && i < SpecialGuidList->Count; ++i) {
    auto* entry = TableRecord<SPECIAL_GUID_ENTRY>(SpecialGuidList, i);
    if (entry->Guid == variableGuid) return entry;
  }
  return nullptr;
}

CONTROL_RECORD* ControlAt(UINT32 offset) {
  return ControlData ? reinterpret_cast<CONTROL_RECORD*>(ControlData + offset) : nullptr;
}

CONTROL_RECORD* PageControl(const PAGE_RECORD& page, UINT32 index) {
  return index < page.ControlCount ? ControlAt(page.ControlOffset(index)) : nullptr;
}

void SetSetupScreenStrings(EFI_STRING_ID title, EFI_STRING_ID versionLine) {
  if (!ScreenStrings) return;
  if (ScreenStrings->TitleId != title) ScreenStrings->TitleId = title;
  if (ScreenStrings->VersionId != versionLine) ScreenStrings->VersionId = versionLine;
}

std::optional<UINT32> FindSetupPage(UINT16 pageClass, UINT16 pageSubclass, UINT16 formId) {
  for (UINT32 number = 0; number < PageCount(); ++number) {
    PAGE_RECORD* page = nullptr;
    GetPageInfo(number, &page);
    const PAGE_ID_RECORD* id = GetPageIdRecord(page->PageIdIndex);
    if (id && id->Class == pageClass && id->Subclass == pageSubclass && page->FormId == formId) return number;
  }
  return std::nullopt;
}

namespace {

template <class Change>
void ChangeMatchingPages(const EFI_GUID& formSet, UINT16 formId, EFI_HII_HANDLE package, Change change) {
  for (UINT32 number = 0; number < PageCount(); ++number) {
    PAGE_RECORD* page = nullptr;
    GetPageInfo(number, &page);
    const PAGE_ID_RECORD* id = GetPageIdRecord(page->PageIdIndex);
    if (page->FormId == formId && (!package || page->HiiHandle == package) && id &&
        id->FormSetGuid == formSet) {
      change(*page);
    }
  }
}

}  // namespace

void MakeSetupPageTopLevel(const EFI_GUID& formSet, UINT16 formId, EFI_HII_HANDLE package) {
  ChangeMatchingPages(formSet, formId, package, [](PAGE_RECORD& page) { page.ParentPageNumber = 0; });
}

void MakeSetupPageMain(const EFI_GUID& formSet, UINT16 formId, EFI_HII_HANDLE package) {
  ChangeMatchingPages(formSet, formId, package, [](PAGE_RECORD& page) {
    page.Flags = (page.Flags & ~PAGE_FLAG_LINK) | PAGE_FLAG_NO_TAB;
  });
}
