// Building the setup data: the compiled pages whose form sets are still as they were, every other form set
// of the HII database parsed, and a synthetic root page whose gotos lead to the top-level pages.
#include <algorithm>

#include "forms/engine.h"
#include "forms/upcalls.h"
#include "support/hii_string.h"
#include "support/protocol.h"
#include "support/variable.h"
#include "uefi/device_path.h"

constinit UINT32 FormSetCount = 0;
constinit UINT64 DynamicPageCount = 0;
constinit BUILD_LISTS Lists;
constinit PoolBuffer ControlArea;
constinit PoolArray<FORM_SET_RECORD> FormSetTable;
constinit PoolArray<EFI_HII_HANDLE> FormSetHandles;
constinit PoolArray<EFI_GUID> CompiledPageGuids;
constinit UINT32 RootGotoCount = 0;
constinit UINT64 FormsGeneration = 0;

namespace {

constexpr UINTN ROOT_FORM_SET_HEAD = 4 + sizeof(EFI_IFR_FORM_SET);
constexpr UINTN ROOT_REF_SLOTS = 6;
constexpr UINT32 ROOT_GOTOS_PER_ROW = 7;

constexpr MAIN_PAGE_ROW MAIN_PAGE_TABLE[] = {
    {"7B59104A-C00D-4158-87FF-F04D6396A915"_guid, 0x401, {}, nullptr},
    {"7B59104A-C00D-4158-87FF-F04D6396A915"_guid, 0x402, {}, nullptr},
    {"7B59104A-C00D-4158-87FF-F04D6396A915"_guid, 0x403, {}, nullptr},
    {"7B59104A-C00D-4158-87FF-F04D6396A915"_guid, 0x404, {}, nullptr},
    {"7B59104A-C00D-4158-87FF-F04D6396A915"_guid, 0x405, {}, nullptr},
    {},
};

// The REFs of the root page's gotos to MAIN_PAGE_TABLE pages.
constinit PoolBuffer RootRefs;
constinit UINTN RootRefCount = 0;

// The merged tables that a build allocated.
constinit PoolBuffer MergedPages;
constinit PoolBuffer MergedVariables;
constinit PoolBuffer MergedPageIds;

constinit EFI_DEVICE_PATH_TO_TEXT_PROTOCOL* DevicePathToText = nullptr;

// A compiled root control that the build points at a REF of the root form set.
struct ROOT_REF_TOUCH {
  UINT64 RefOffset;
  EFI_HII_HANDLE HiiHandle;
};

UINT32 RootIndex() { return FormSetCount - 1; }

FORM_SET_RECORD& RootFormSet() { return FormSetTable[RootIndex()]; }

UINT32 PackageLength(const PoolBuffer& package) {
  const auto header = ByteView(package).Read<EFI_HII_PACKAGE_HEADER>();
  return header ? header->Length : 0;
}

PAGE_RECORD* CompiledPage(UINT32 number) {
  if (!Compiled.Pages || number >= Compiled.Pages->Count) return nullptr;
  return reinterpret_cast<PAGE_RECORD*>(Compiled.Header + Compiled.Pages->Offset(number));
}

const PAGE_ID_RECORD* CompiledPageId(UINT32 index) {
  if (!Compiled.PageIds || index >= Compiled.PageIds->Count) return nullptr;
  return reinterpret_cast<const PAGE_ID_RECORD*>(reinterpret_cast<const UINT8*>(Compiled.PageIds) +
                                                 Compiled.PageIds->Offset(index));
}

const VARIABLE_RECORD* CompiledVariable(UINT32 index) {
  if (!Compiled.Variables || index >= Compiled.Variables->Count) return nullptr;
  return reinterpret_cast<const VARIABLE_RECORD*>(reinterpret_cast<const UINT8*>(Compiled.Variables) +
                                                  Compiled.Variables->Offset(index));
}

const CONTROL_RECORD* CompiledControl(UINT32 offset) {
  if (offset + sizeof(CONTROL_RECORD) > Compiled.ControlsSize) return nullptr;
  return reinterpret_cast<const CONTROL_RECORD*>(Compiled.Controls + offset);
}

UINT32 CompiledPageCount() { return Compiled.Pages ? Compiled.Pages->Count : 0; }

EFI_STATUS ListHiiHandles(PoolArray<EFI_HII_HANDLE>& handles) {
  UINTN size = 0;
  EFI_STATUS status = HiiDatabaseProtocol->ListPackageLists(HiiDatabaseProtocol, EFI_HII_PACKAGE_TYPE_ALL,
                                                            nullptr, &size, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  handles = PoolArray<EFI_HII_HANDLE>::Zeroed(size / sizeof(EFI_HII_HANDLE));
  if (!handles) return EFI_OUT_OF_RESOURCES;
  status = HiiDatabaseProtocol->ListPackageLists(HiiDatabaseProtocol, EFI_HII_PACKAGE_TYPE_ALL, nullptr,
                                                 &size, handles.data());
  if (EFI_ERROR(status)) handles.Reset();
  return status;
}

EFI_STATUS BuildFormSetHandleList() {
  TRY(LocateHiiProtocols());
  PoolArray<EFI_HII_HANDLE> candidates;
  const std::span<const EFI_HII_HANDLE> given = SendFormHandleList();
  if (!given.empty()) {
    candidates = PoolArray<EFI_HII_HANDLE>::CopyOf(given);
  } else {
    ListHiiHandles(candidates);
  }
  FormSetHandles.Reset();
  for (EFI_HII_HANDLE handle : candidates) {
    UINT64 size = 0;
    if (GetFormsPackage(handle, size)) TRY(FormSetHandles.Append(handle));
  }
  FormSetCount = static_cast<UINT32>(FormSetHandles.size() + 1);
  return EFI_SUCCESS;
}

// Whether the form set's FORM_SET scope holds a FORM or FORM_MAP with the id.
bool FormSetHoldsForm(const PoolBuffer& package, UINT16 formId) {
  const EFI_IFR_OP_HEADER* formSet = FirstOpcode(package);
  if (!formSet || !formSet->Scope) return false;
  const EFI_IFR_OP_HEADER* end = SkipScope(formSet);
  for (auto* op = NextOpcode(formSet); op != end; op = NextOpcode(op)) {
    if ((op->OpCode == EFI_IFR_FORM_OP || op->OpCode == EFI_IFR_FORM_MAP_OP) &&
        IFR_FIELD(op, EFI_IFR_FORM, FormId) == formId) {
      return true;
    }
  }
  return false;
}

// The synthetic package of the root form set: a FORM_SET with the root GUID, then room for one REF per
// compiled page.
EFI_STATUS BuildRootPackage(std::span<ROOT_REF_TOUCH> touches, UINTN& touchCount) {
  const UINTN size = CompiledPageCount() * EFI_IFR_REF_SIZE + ROOT_FORM_SET_HEAD;
  PoolBuffer package = PoolBuffer::Zeroed(size);
  if (!package) return EFI_OUT_OF_RESOURCES;
  // The zeroed bytes are given the headers that let every walker step over them safely.
  const EFI_HII_PACKAGE_HEADER header{static_cast<UINT32>(size), EFI_HII_PACKAGE_FORMS};
  StoreAt(MutableBytes(package.data(), size), 0, header);
  EFI_IFR_FORM_SET formSet{};
  formSet.Header = {EFI_IFR_FORM_SET_OP, sizeof(EFI_IFR_FORM_SET), 0};
  if (Compiled.Header)
    formSet.Guid = reinterpret_cast<const SETUP_DATA_HEADER*>(Compiled.Header)->RootFormSetGuid;
  StoreAt(MutableBytes(package.data(), size), 4, formSet);
  for (UINTN slot = ROOT_FORM_SET_HEAD; slot < size; slot += EFI_IFR_REF_SIZE) {
    package[slot] = EFI_IFR_REF_OP;  // a placeholder REF until a page fills it
    package[slot + 1] = EFI_IFR_REF_SIZE;
  }

  touchCount = 0;
  for (UINT32 p = 1; p < CompiledPageCount(); ++p) {
    const PAGE_RECORD* page = CompiledPage(p);
    if (page->ParentPageNumber != 0) continue;
    const UINTN slot = ROOT_FORM_SET_HEAD + EFI_IFR_REF_SIZE * RootGotoCount++;
    const PAGE_ID_RECORD* id = CompiledPageId(page->PageIdIndex);
    if (!id || slot + EFI_IFR_REF_SIZE > size) continue;
    const UINT32 index = FindFormSetOfForm(id->FormSetGuid, id->Class, id->Subclass, page->FormId);
    if (index >= RootIndex() || !FormSetTable[index].FormsPackage) continue;
    const EFI_IFR_OP_HEADER* owner = FirstOpcode(FormSetTable[index].FormsPackage);
    StoreAt(MutableBytes(package.data(), size), slot + 2, IFR_FIELD(owner, EFI_IFR_FORM_SET, FormSetTitle));
    StoreAt(MutableBytes(package.data(), size), slot + 4, IFR_FIELD(owner, EFI_IFR_FORM_SET, Help));
    if (touchCount < touches.size()) touches[touchCount++] = {slot, FormSetTable[index].HiiHandle};
  }
  RootFormSet().FormsPackage = std::move(package);
  return EFI_SUCCESS;
}

// Where the opcodes of a package start, one bit per byte, made once per package that compiled pages use.
class OpcodeStarts {
 public:
  bool Holds(const PoolBuffer& package, UINT64 offset) {
    if (of_ != package.data()) Map(package);
    return offset < bits_.size() * 8 && (bits_[offset / 8] >> (offset % 8) & 1) != 0;
  }

  void Forget() {
    of_ = nullptr;
    bits_.Reset();
  }

 private:
  void Map(const PoolBuffer& package) {
    of_ = package.data();
    const UINTN end = std::min<UINTN>(PackageLength(package), package.size());
    bits_ = PoolArray<UINT8>::Zeroed((end + 7) / 8);
    for (UINTN at = 4; bits_ && at < end; at += OpcodeAt(package.data(), at)->Length) {
      bits_[at / 8] = static_cast<UINT8>(bits_[at / 8] | 1u << (at % 8));
    }
  }

  const UINT8* of_ = nullptr;
  PoolArray<UINT8> bits_;
};

constinit OpcodeStarts CompiledOpcodeStarts;

// Whether every control of a compiled page points at an opcode of the live package.
bool CompiledPageFits(const PAGE_RECORD& page, const PoolBuffer& package) {
  OpcodeStarts& starts = CompiledOpcodeStarts;
  for (UINT32 i = 0; i < page.ControlCount; ++i) {
    const CONTROL_RECORD* control = CompiledControl(page.ControlOffset(i));
    if (!control) return false;
    const auto opcode = reinterpret_cast<UINT64>(control->Opcode);
    const auto conditional = reinterpret_cast<UINT64>(control->Conditional);
    if (opcode != 0 && !starts.Holds(package, opcode)) return false;
    const UINT64 at = opcode != 0 ? opcode + conditional : conditional;
    if (conditional != 0 && !starts.Holds(package, at)) return false;
  }
  return true;
}

// Whether the form set's live package differs in length from the one the blob was built from.
bool FormSetChanged(const FORM_SET_RECORD& formSet) {
  const EFI_GUID* guid = FormSetGuidOf(formSet.FormsPackage);
  for (UINT32 k = 1; guid && k < (Compiled.PageIds ? Compiled.PageIds->Count : 0); ++k) {
    const PAGE_ID_RECORD* id = CompiledPageId(k);
    if (id->FormSetGuid != *guid || id->Class != formSet.Class || id->Subclass != formSet.Subclass) continue;
    const UINT32 recorded =
        k - 1 < Compiled.PackageLengths.size() ? Compiled.PackageLengths[k - 1].PackageLength : 0;
    if (recorded != PackageLength(formSet.FormsPackage)) return true;
  }
  return false;
}

// Parses a form set; one that fails leaves nothing behind, and the others are still shown.
EFI_STATUS ParseFormSetWhole(FORM_SET_RECORD& formSet) {
  const UINTN pages = Lists.Pages.size(), variables = Lists.Variables.size(), ids = Lists.PageIds.size();
  const UINTN rootSize = Lists.RootPage.size(), controls = ControlArea.size();
  const UINT32 rootCount = Lists.RootPage ? AsPage(Lists.RootPage).ControlCount : 0, gotos = RootGotoCount;
  const EFI_STATUS status = ParseFormsPackage(formSet);
  if (status == EFI_OUT_OF_RESOURCES || !EFI_ERROR(status)) return status;
  Lists.Pages.Resize(pages);
  Lists.Variables.Resize(variables);
  Lists.PageIds.Resize(ids);
  Lists.RootPage.Resize(rootSize);
  if (Lists.RootPage) AsPage(Lists.RootPage).ControlCount = rootCount;
  ControlArea.Resize(controls);
  ControlData = ControlArea.data();
  RootGotoCount = gotos;
  formSet.Parsed = true;
  return status;
}

// A copy of a compiled control, its pointers rebased onto the package of the page's form set.
EFI_STATUS CopyCompiledControl(const CONTROL_RECORD& compiled, const FORM_SET_RECORD* formSet,
                               EFI_HII_HANDLE handle, std::span<const ROOT_REF_TOUCH> touches,
                               UINT32& offset) {
  PoolBuffer copy = PoolBuffer::CopyOf(ByteView(&compiled, ControlRecordSize(compiled)));
  if (!copy) return EFI_OUT_OF_RESOURCES;
  auto& control = *reinterpret_cast<CONTROL_RECORD*>(copy.data());
  const auto opcodeOffset = reinterpret_cast<UINT64>(compiled.Opcode);
  const auto conditionalValue = reinterpret_cast<UINT64>(compiled.Conditional);
  control.Opcode = nullptr;
  control.Conditional = nullptr;
  if (handle && formSet) {
    const UINT8* package = formSet->FormsPackage.data();
    control.HiiHandle = handle;
    if (opcodeOffset != 0) control.Opcode = OpcodeAt(package, opcodeOffset);
    if (control.Flags & CONTROL_FLAG_REFRESH_ID && control.Opcode) {
      const EFI_IFR_OP_HEADER* end = SkipScope(control.Opcode);
      for (auto* op = control.Opcode; op != end; op = NextOpcode(op)) {
        if (op->OpCode == EFI_IFR_REFRESH_ID_OP)
          PendingRefreshGuid = IFR_FIELD(op, EFI_IFR_REFRESH_ID, RefreshEventGroupId);
      }
    }
    if (control.Opcode && control.Opcode->OpCode == EFI_IFR_CHECKBOX_OP)
      control.ControlType = GetCheckboxControlType(control);
    if (conditionalValue != 0) {
      control.Conditional = opcodeOffset != 0 ? OpcodeAt(package, opcodeOffset + conditionalValue)
                                              : OpcodeAt(package, conditionalValue);
    }
    if (control.VariableIndex < Lists.Variables.size() && !Lists.Variables[control.VariableIndex].HiiHandle) {
      Lists.Variables[control.VariableIndex].HiiHandle = handle;
    }
    if (control.Flags & CONTROL_FLAG_REFRESH_ID) TRY(CreateRefreshEvent(control));
  }
  if (!touches.empty()) {
    // The compiled root page's controls: the gotos of the root form set.
    control.Flags &= ~CONTROL_FLAG_VALID;
    for (const ROOT_REF_TOUCH& touch : touches) {
      if (opcodeOffset == touch.RefOffset) {
        control.Opcode = OpcodeAt(RootFormSet().FormsPackage.data(), touch.RefOffset);
        control.HiiHandle = touch.HiiHandle;
      }
    }
    if (control.ControlType == CONTROL_TYPE_NONE) control.HiiHandle = touches[0].HiiHandle;
  }
  return AppendControl(control, offset);
}

bool MatchesMainPageTable(const PAGE_RECORD& page) {
  const PAGE_ID_RECORD* id = CompiledPageId(page.PageIdIndex);
  if (!id) return false;
  return std::any_of(std::begin(MAIN_PAGE_TABLE), std::end(MAIN_PAGE_TABLE), [&](const MAIN_PAGE_ROW& row) {
    return row.FormId == page.FormId && row.FormId != 0 &&
           (!row.HiiHandle || row.HiiHandle == page.HiiHandle) && row.FormSetGuid == id->FormSetGuid;
  });
}

EFI_STATUS AddMainPageGoto(const PAGE_RECORD& page, UINT16 pageNumber) {
  if (RootRefCount >= ROOT_REF_SLOTS) return EFI_SUCCESS;
  UINT8* ref = RootRefs.data() + RootRefCount++ * EFI_IFR_REF_SIZE;
  ref[0] = EFI_IFR_REF_OP;
  ref[1] = EFI_IFR_REF_SIZE;
  StoreAt(MutableBytes(ref, EFI_IFR_REF_SIZE), 2, page.TitleId);
  CONTROL_RECORD link{};
  link.HiiHandle = page.HiiHandle;
  link.ControlType = CONTROL_TYPE_REF;
  link.DestinationPage = pageNumber;
  link.Flags = CONTROL_FLAG_VALID;
  link.Opcode = reinterpret_cast<const EFI_IFR_OP_HEADER*>(ref);
  return AppendRootGoto(link);
}

// Takes the compiled page, or drops it when its form set has changed.
EFI_STATUS TakeCompiledPage(UINT32 p, std::span<const ROOT_REF_TOUCH> touches) {
  const PAGE_RECORD& compiled = *CompiledPage(p);
  FORM_SET_RECORD* formSet = nullptr;
  if (p == 0) {
    formSet = &RootFormSet();
  } else if (const PAGE_ID_RECORD* id = CompiledPageId(compiled.PageIdIndex)) {
    const UINT32 index = FindFormSetOfForm(id->FormSetGuid, id->Class, id->Subclass, compiled.FormId);
    if (index < RootIndex()) formSet = &FormSetTable[index];
  }

  EFI_HII_HANDLE handle = nullptr;
  if (formSet && p != 0) {
    if (FormSetChanged(*formSet) || !CompiledPageFits(compiled, formSet->FormsPackage)) {
      if (!formSet->Parsed) {
        const EFI_STATUS status = ParseFormSetWhole(*formSet);
        if (status == EFI_OUT_OF_RESOURCES) return status;
      }
      return EFI_SUCCESS;
    }
    formSet->Parsed = true;
    handle = formSet->HiiHandle;
  }

  PoolBuffer page = PoolBuffer::CopyOf(ByteView(&compiled, PageRecordSize(0)));
  if (!page) return EFI_OUT_OF_RESOURCES;
  AsPage(page).HiiHandle = handle;
  AsPage(page).ControlCount = 0;
  for (UINT32 i = 0; i < compiled.ControlCount; ++i) {
    const CONTROL_RECORD* control = CompiledControl(compiled.ControlOffset(i));
    UINT32 offset = 0;
    TRY(CopyCompiledControl(*control, formSet, handle, p == 0 ? touches : std::span<const ROOT_REF_TOUCH>{},
                            offset));
    TRY(AppendControlOffset(page, offset));
  }
  if (p == 0) {
    Lists.RootPage = std::move(page);
    return EFI_SUCCESS;
  }
  const PAGE_RECORD header = AsPage(page);
  TRY(AppendPage(std::move(page)));
  return MatchesMainPageTable(header) ? AddMainPageGoto(header, static_cast<UINT16>(p)) : EFI_SUCCESS;
}

// The control area starts with the compiled area's first record, which the root page's separators name.
EFI_STATUS StartControlArea() {
  ControlArea.Reset();
  const CONTROL_RECORD* first = CompiledControl(0);
  CONTROL_RECORD blank{};
  PoolBuffer record = PoolBuffer::CopyOf(
      first ? ByteView(first, sizeof(CONTROL_RECORD) + 2u * first->DefaultWidth) : BytesOf(blank));
  if (!record) return EFI_OUT_OF_RESOURCES;
  TRY(ControlArea.AppendAll(record));
  TRY(ControlArea.Resize((ControlArea.size() + 7) & ~UINTN{7}));
  ControlData = ControlArea.data();
  return EFI_SUCCESS;
}

template <class Record>
EFI_STATUS MergeRecords(const PoolArray<Record>& records, PoolBuffer& merged, OFFSET_TABLE*& table) {
  const UINT32 count = static_cast<UINT32>(records.size());
  if (count == 0) {
    merged.Reset();
    table = nullptr;
    return EFI_SUCCESS;
  }
  // Records stay 8-byte aligned so that they are read in place.
  const UINTN head = (OFFSET_TABLE::HeadSize(count) + 7) & ~UINTN{7};
  PoolBuffer block = PoolBuffer::Zeroed(head + count * sizeof(Record));
  if (!block) return EFI_OUT_OF_RESOURCES;
  auto* result = reinterpret_cast<OFFSET_TABLE*>(block.data());
  result->Count = count;
  for (UINT32 i = 0; i < count; ++i) {
    result->SetOffset(i, static_cast<UINT32>(head + i * sizeof(Record)));
    BytesOf(records[i]).CopyTo({block.data() + head + i * sizeof(Record), sizeof(Record)});
  }
  merged = std::move(block);
  table = reinterpret_cast<OFFSET_TABLE*>(merged.data());
  return EFI_SUCCESS;
}

template <class Record>
EFI_STATUS SplitRecords(const OFFSET_TABLE* table, PoolArray<Record>& records) {
  records.Reset();
  for (UINT32 i = 0; table && i < table->Count; ++i) {
    Record record;
    ByteView(reinterpret_cast<const UINT8*>(table) + table->Offset(i), sizeof(Record))
        .CopyTo(MutableBytesOf(record));
    TRY(records.Append(record));
  }
  return EFI_SUCCESS;
}

}  // namespace

PoolBuffer* ListPage(UINT32 pageNumber) {
  if (pageNumber == 0) return Lists.RootPage ? &Lists.RootPage : nullptr;
  return Lists.Pages.At(pageNumber - 1);
}

UINT32 ListPageCount() { return static_cast<UINT32>(Lists.Pages.size() + 1); }

PoolBuffer NewPageRecord() { return PoolBuffer::Zeroed(PageRecordSize(0)); }

EFI_STATUS AppendControlOffset(PoolBuffer& page, UINT32 offset) {
  const UINT32 count = AsPage(page).ControlCount;
  TRY(page.Resize(PageRecordSize(count + 1)));
  AsPage(page).SetControlOffset(count, offset);
  AsPage(page).ControlCount = count + 1;
  return EFI_SUCCESS;
}

EFI_STATUS AppendControl(const CONTROL_RECORD& record, UINT32& offset) {
  if (ControlArea.empty()) TRY(StartControlArea());
  const UINTN size = ControlRecordSize(record);
  if (FormSetRemovalPending && ReuseControlSlot(record, size, offset)) return EFI_SUCCESS;
  const UINTN start = ControlArea.size();
  if (start > UINT32{0xFFFFFFF0}) return EFI_OUT_OF_RESOURCES;
  TRY(ControlArea.Resize(start + ((size + 7) & ~UINTN{7})));
  ByteView(&record, size).CopyTo({ControlArea.data() + start, size});
  ControlData = ControlArea.data();
  offset = static_cast<UINT32>(start);
  return EFI_SUCCESS;
}

EFI_STATUS AppendPage(PoolBuffer page) {
  if (FormSetRemovalPending && ReusePage(page)) return EFI_SUCCESS;
  return Lists.Pages.Append(std::move(page));
}

EFI_STATUS AppendRootGoto(const CONTROL_RECORD& gotoRecord) {
  if (!Lists.RootPage) {
    Lists.RootPage = NewPageRecord();
    if (!Lists.RootPage) return EFI_OUT_OF_RESOURCES;
  }
  if (ControlArea.empty()) TRY(StartControlArea());
  TRY(AppendControlOffset(Lists.RootPage, 0));
  if (RootGotoCount == ROOT_GOTOS_PER_ROW) TRY(AppendControlOffset(Lists.RootPage, 0));
  UINT32 offset = 0;
  TRY(AppendControl(gotoRecord, offset));
  TRY(AppendControlOffset(Lists.RootPage, offset));
  ++RootGotoCount;
  return EFI_SUCCESS;
}

PoolBuffer GetFormsPackage(EFI_HII_HANDLE handle, UINT64& exportSize) {
  if (!HiiDatabaseProtocol) return {};
  UINTN size = exportSize != 0 ? exportSize : 10;
  PoolBuffer list = PoolBuffer::Zeroed(size);
  if (!list) return {};
  EFI_STATUS status = HiiDatabaseProtocol->ExportPackageLists(
      HiiDatabaseProtocol, handle, &size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list.data()));
  if (status == EFI_BUFFER_TOO_SMALL) {
    list = PoolBuffer::Zeroed(size);
    if (!list) return {};
    status = HiiDatabaseProtocol->ExportPackageLists(
        HiiDatabaseProtocol, handle, &size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list.data()));
  }
  if (EFI_ERROR(status)) return {};
  exportSize = size;
  const ByteView bytes = ByteView(list).Clip(0, size);
  const UINTN listLength = std::min<UINTN>(
      bytes.Read<EFI_HII_PACKAGE_LIST_HEADER>().value_or(EFI_HII_PACKAGE_LIST_HEADER{}).PackageLength, size);
  for (UINTN at = sizeof(EFI_HII_PACKAGE_LIST_HEADER); at + sizeof(EFI_HII_PACKAGE_HEADER) <= listLength;) {
    const EFI_HII_PACKAGE_HEADER header = *bytes.Read<EFI_HII_PACKAGE_HEADER>(at);
    if (header.Type == EFI_HII_PACKAGE_END || header.Length < sizeof(header)) return {};
    if (header.Type == EFI_HII_PACKAGE_FORMS) {
      const auto package = bytes.Slice(at, header.Length);
      if (!package) return {};
      PoolBuffer copy = PoolBuffer::CopyOf(*package);
      // A package that cannot be walked safely is no form set at all.
      if (!copy || !FormSetGuidOf(copy) || EFI_ERROR(ValidateFormsPackage(copy))) return {};
      return copy;
    }
    at += header.Length;
  }
  return {};
}

void ScanFormSetClass(FORM_SET_RECORD& formSet) {
  const EFI_IFR_OP_HEADER* first = FirstOpcode(formSet.FormsPackage);
  if (!first || first->OpCode != EFI_IFR_FORM_SET_OP) return;
  const EFI_IFR_OP_HEADER* end = SkipScope(first);
  for (auto* op = NextOpcode(first); first->Scope && op != end; op = NextOpcode(op)) {
    if (op->OpCode != EFI_IFR_GUID_OP) continue;
    const UINT8 extended = ReadIfrField<UINT8>(op, offsetof(EFI_IFR_GUID_CLASS, ExtendOpCode));
    if (extended == EFI_IFR_EXTEND_OP_CLASS) formSet.Class = IFR_FIELD(op, EFI_IFR_GUID_CLASS, Class);
    if (extended == EFI_IFR_EXTEND_OP_SUBCLASS) {
      formSet.Subclass = IFR_FIELD(op, EFI_IFR_GUID_CLASS, Class);
      return;
    }
  }
}

UINT32 FindFormSetOfForm(const EFI_GUID& formSet, UINT16 classCode, UINT16 subclass, UINT16 formId) {
  if (FormSetCount <= 1) return 0;
  for (UINT32 i = 0; i < RootIndex(); ++i) {
    const FORM_SET_RECORD& record = FormSetTable[i];
    const EFI_GUID* guid = FormSetGuidOf(record.FormsPackage);
    if (guid && *guid == formSet && record.Class == classCode && record.Subclass == subclass &&
        FormSetHoldsForm(record.FormsPackage, formId)) {
      return i;
    }
  }
  return RootIndex();
}

FORM_SET_RECORD* GetFormSetRecord(UINT32 index) {
  return index < FormSetCount ? FormSetTable.At(index) : nullptr;
}

namespace {

void StoreDynamicPageCount() {
  WriteVariable({u"DynamicPageCount", DYNAMIC_PAGE_COUNT_GUID}, VARIABLE_BS, BytesOf(DynamicPageCount));
}

}  // namespace

void WriteDynamicPageCount() {
  StoreDynamicPageCount();
  ReloadCachedVariable(VARIABLE_INDEX_DYNAMIC_PAGE_COUNT);
}

EFI_STATUS BuildSetupData() {
  if (Lists.Built) FreeSetupData();
  CompiledOpcodeStarts.Forget();  // a package of an earlier build may have had the same address
  TRY(RegisterPackageNotifications());
  TRY(BuildFormSetHandleList());
  FormSetTable = PoolArray<FORM_SET_RECORD>::Zeroed(FormSetCount);
  if (!FormSetTable) return EFI_OUT_OF_RESOURCES;
  Lists.Built = true;
  for (UINT32 i = 0; i < RootIndex(); ++i) {
    FORM_SET_RECORD& record = FormSetTable[i];
    record.FormsPackage = GetFormsPackage(FormSetHandles[i], record.ExportSize);
    if (!record.FormsPackage) continue;
    record.HiiHandle = FormSetHandles[i];
    ScanFormSetClass(record);
  }

  RootGotoCount = 0;
  RootRefCount = 0;
  RootRefs = PoolBuffer::Zeroed(ROOT_REF_SLOTS * EFI_IFR_REF_SIZE);
  if (!RootRefs) return EFI_OUT_OF_RESOURCES;
  TRY(StartControlArea());
  ROOT_REF_TOUCH touches[32];
  UINTN touchCount = 0;
  TRY(BuildRootPackage(touches, touchCount));
  RootFormSet().HiiHandle = FormSetCount > 1 ? FormSetTable[0].HiiHandle : nullptr;

  for (UINT32 i = 0; Compiled.Variables && i < Compiled.Variables->Count; ++i) {
    TRY(Lists.Variables.Append(*CompiledVariable(i)));
  }
  for (UINT32 i = 0; Compiled.PageIds && i < Compiled.PageIds->Count; ++i) {
    TRY(Lists.PageIds.Append(*CompiledPageId(i)));
  }
  CompiledPageGuids.Reset();
  for (UINT32 p = 0; p < CompiledPageCount(); ++p) {
    const PAGE_ID_RECORD* id = CompiledPageId(CompiledPage(p)->PageIdIndex);
    TRY(CompiledPageGuids.Append(id ? id->FormSetGuid : EFI_GUID{}));
  }

  for (UINT32 p = 0; p < CompiledPageCount(); ++p) {
    TRY(TakeCompiledPage(p, std::span<const ROOT_REF_TOUCH>(touches, touchCount)));
  }
  if (!Lists.RootPage) {
    Lists.RootPage = NewPageRecord();
    if (!Lists.RootPage) return EFI_OUT_OF_RESOURCES;
  }

  DynamicPageCount = 0;
  for (UINT32 i = 0; i < RootIndex(); ++i) {
    FORM_SET_RECORD& record = FormSetTable[i];
    if (record.Parsed) continue;
    const EFI_STATUS status = ParseFormSetWhole(record);
    if (status == EFI_OUT_OF_RESOURCES) return status;
    if (!EFI_ERROR(status) && record.FormsPackage) ++DynamicPageCount;
  }
  StoreDynamicPageCount();

  TRY(MergePageIdTables());
  TRY(MergeVariableTables());
  const EFI_STATUS status = MergePageTables();
  // Reading a variable notes its attributes in its record, so the cache is refreshed from the merged
  // table: the compiled one is never written to.
  ReloadCachedVariable(VARIABLE_INDEX_DYNAMIC_PAGE_COUNT);
  RefreshDriverHealthCount();
  return status;
}

void FreeSetupData() {
  FreeRefreshEvents();
  ReleasePackageNotifications();
  FormSetHandles.Reset();
  FormSetTable.Reset();
  FormSetCount = 0;
  ControlArea.Reset();
  RootRefs.Reset();
  RootRefCount = 0;
  RootGotoCount = 0;
  MergedPages.Reset();
  MergedVariables.Reset();
  MergedPageIds.Reset();
  Lists.RootPage.Reset();
  Lists.Pages.Reset();
  Lists.Variables.Reset();
  Lists.PageIds.Reset();
  Lists.Built = false;
  CompiledPageGuids.Reset();
  PointAtCompiledTables();
  UnregisterPackageNotifications();
}

EFI_STATUS MergePageIdTables() { return MergeRecords(Lists.PageIds, MergedPageIds, PageIdTable); }

EFI_STATUS MergeVariableTables() {
  const UINT32 previous = VariableCount();
  if (Lists.Variables.size() != previous) {
    TRY(GrowVariableCache(Lists.Variables.size()));
    TRY(GrowDefaultBuffers(Lists.Variables.size()));
  }
  return MergeRecords(Lists.Variables, MergedVariables, VariableTable);
}

EFI_STATUS MergePageTables() {
  const UINT32 count = ListPageCount();
  UINTN size = OFFSET_TABLE::HeadSize(count);
  size += Lists.RootPage.size();
  for (const PoolBuffer& page : Lists.Pages) size += page.size();
  PoolBuffer merged = PoolBuffer::Zeroed(size);
  if (!merged) return EFI_OUT_OF_RESOURCES;
  auto* table = reinterpret_cast<OFFSET_TABLE*>(merged.data());
  table->Count = count;
  UINTN at = OFFSET_TABLE::HeadSize(count);
  for (UINT32 number = 0; number < count; ++number) {
    const PoolBuffer& page = *ListPage(number);
    table->SetOffset(number, static_cast<UINT32>(at));
    ByteView(page).CopyTo({merged.data() + at, page.size()});
    at += page.size();
  }
  MergedPages = std::move(merged);
  SetupData = MergedPages.data();
  PageTable = reinterpret_cast<OFFSET_TABLE*>(MergedPages.data());
  Lists.RootPage.Reset();
  Lists.Pages.Reset();
  Lists.Variables.Reset();
  Lists.PageIds.Reset();

  for (UINT32 number = 0; number < count; ++number) {
    PAGE_RECORD* page = nullptr;
    GetPageInfo(number, &page);
    for (UINT32 i = 0; i < page->ControlCount; ++i) ResolveGotoTarget(*page, *PageControl(*page, i));
  }
  return EFI_SUCCESS;
}

EFI_STATUS SplitSetupTables() {
  Lists.RootPage.Reset();
  Lists.Pages.Reset();
  for (UINT32 number = 0; number < PageCount(); ++number) {
    PAGE_RECORD* page = nullptr;
    GetPageInfo(number, &page);
    PoolBuffer copy = PoolBuffer::CopyOf(ByteView(page, PageRecordSize(page->ControlCount)));
    if (!copy) return EFI_OUT_OF_RESOURCES;
    if (number == 0) {
      Lists.RootPage = std::move(copy);
    } else {
      TRY(Lists.Pages.Append(std::move(copy)));
    }
  }
  TRY(SplitRecords(VariableTable, Lists.Variables));
  return SplitRecords(PageIdTable, Lists.PageIds);
}

EFI_STATUS ReparseFormSet(FORM_SET_RECORD& formSet) {
  ++FormsGeneration;
  TRY(SplitSetupTables());
  PoolBuffer oldPages = std::move(MergedPages), oldVariables = std::move(MergedVariables);
  PoolBuffer oldIds = std::move(MergedPageIds);
  const EFI_STATUS parsed = ParseFormSetWhole(formSet);
  if (parsed == EFI_OUT_OF_RESOURCES) return parsed;
  TRY(MergePageIdTables());
  TRY(MergeVariableTables());
  return MergePageTables();
}

EFI_STATUS FindPageByFormSet(const EFI_GUID& formSet, UINT16 formId, UINT32* pageNumber) {
  for (UINT32 number = 0; number < PageCount(); ++number) {
    PAGE_RECORD* page = nullptr;
    GetPageInfo(number, &page);
    const PAGE_ID_RECORD* id = GetPageIdRecord(page->PageIdIndex);
    if (page->HiiHandle && page->FormId == formId && id && id->FormSetGuid == formSet) {
      *pageNumber = number;
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS GetHiiHandleDevicePath(EFI_HII_HANDLE handle, EFI_DEVICE_PATH** path) {
  if (!HiiDatabaseProtocol) return EFI_NOT_READY;
  EFI_HANDLE driver = nullptr;
  TRY(HiiDatabaseProtocol->GetPackageListHandle(HiiDatabaseProtocol, handle, &driver));
  auto* node = ProtocolOn<EFI_DEVICE_PATH>(driver);
  if (!node) return EFI_NOT_FOUND;
  *path = node;
  return EFI_SUCCESS;
}

EFI_STATUS GetDevicePathText(const EFI_DEVICE_PATH* path, PoolString& text) {
  if (!DevicePathToText) DevicePathToText = Locate<EFI_DEVICE_PATH_TO_TEXT_PROTOCOL>();
  if (!DevicePathToText) return EFI_NOT_FOUND;
  text = PoolString::Adopt(DevicePathToText->ConvertDevicePathToText(path, false, false));
  return text ? EFI_SUCCESS : EFI_NOT_FOUND;
}

namespace {

// The device-path text of the driver that published the page's form set.
PoolString PageDriverText(const PAGE_RECORD& page) {
  EFI_DEVICE_PATH* path = nullptr;
  PoolString text;
  if (!page.HiiHandle || page.HiiHandle == REMOVED_FORM_SET_HANDLE) return text;
  if (!EFI_ERROR(GetHiiHandleDevicePath(page.HiiHandle, &path))) GetDevicePathText(path, text);
  return text;
}

bool FindPageByDriverText(StringView wanted, UINT32& pageNumber) {
  if (wanted.empty()) return false;
  for (UINT32 number = 0; number < PageCount(); ++number) {
    PAGE_RECORD* page = nullptr;
    GetPageInfo(number, &page);
    if (PageDriverText(*page) == wanted) {
      pageNumber = number;
      return true;
    }
  }
  return false;
}

bool PageHoldsQuestion(UINT32 pageNumber, UINT16 questionId) {
  PAGE_RECORD* page = nullptr;
  if (EFI_ERROR(GetPageInfo(pageNumber, &page))) return false;
  for (UINT32 i = 0; i < page->ControlCount; ++i) {
    if (PageControl(*page, i)->QuestionId == questionId) return true;
  }
  return false;
}

}  // namespace

EFI_STATUS ResolveGotoTarget(PAGE_RECORD& page, CONTROL_RECORD& control) {
  const EFI_IFR_OP_HEADER* ref = control.Opcode;
  if (!control.HiiHandle || !ref || ref->OpCode != EFI_IFR_REF_OP) return EFI_SUCCESS;
  const UINT8 length = ref->Length;
  UINT32 target = 0;

  if (length == EFI_IFR_REF5_SIZE && control.DefaultWidth == sizeof(EFI_HII_REF)) {
    EFI_HII_REF value{};
    ByteView(control.StandardDefault(), sizeof(value)).CopyTo(MutableBytesOf(value));
    bool found = false;
    if (value.DevicePath != 0) {
      found = FindPageByDriverText(GetHiiString(control.HiiHandle, value.DevicePath).view(), target);
    } else if (value.FormSetGuid != EFI_GUID{}) {
      found = !EFI_ERROR(FindPageByFormSet(value.FormSetGuid, value.FormId, &target));
    }
    if (found && PageHoldsQuestion(target, value.QuestionId)) {
      control.DestinationPage = static_cast<UINT16>(target);
      control.FocusQuestionId = value.QuestionId;
    } else {
      control.DestinationPage = page.PageNumber;
      control.FocusQuestionId = control.PromptId;
    }
    return EFI_SUCCESS;
  }
  if (length >= EFI_IFR_REF2_SIZE) control.FocusQuestionId = IFR_FIELD(ref, EFI_IFR_REF4, QuestionId);
  if (length >= EFI_IFR_REF3_SIZE) {
    const EFI_GUID formSet = IFR_FIELD(ref, EFI_IFR_REF4, FormSetId);
    const UINT16 formId = IFR_FIELD(ref, EFI_IFR_REF4, FormId);
    bool found = false;
    if (formSet != EFI_GUID{} && !EFI_ERROR(FindPageByFormSet(formSet, formId, &target))) {
      control.DestinationPage = static_cast<UINT16>(target);
      PAGE_RECORD* destination = nullptr;
      if (!EFI_ERROR(GetPageInfo(target, &destination))) control.PageNumber = destination->ParentPageNumber;
      found = true;
    }
    if (!found && length < sizeof(EFI_IFR_REF4)) {
      if (const PAGE_ID_RECORD* own = GetPageIdRecord(page.PageIdIndex);
          own && !EFI_ERROR(FindPageByFormSet(own->FormSetGuid, formId, &target))) {
        control.DestinationPage = static_cast<UINT16>(target);
      }
    }
  }
  if (length >= sizeof(EFI_IFR_REF4)) {
    const EFI_STRING_ID pathId = IFR_FIELD(ref, EFI_IFR_REF4, DevicePath);
    const PoolString text = pathId ? GetHiiString(control.HiiHandle, pathId) : PoolString{};
    control.DestinationPage =
        FindPageByDriverText(text.view(), target) ? static_cast<UINT16>(target) : page.PageNumber;
  }
  return EFI_SUCCESS;
}
