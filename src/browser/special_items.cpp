#include "browser/special_items.h"

#include <cstring>

#include "boot/boot_menus.h"
#include "boot/drive_security.h"
#include "boot/legacy.h"
#include "boot/load_options.h"
#include "browser/driver_health.h"
#include "browser/exit_actions.h"
#include "browser/load_save.h"
#include "browser/upcalls.h"
#include "generated/foyer_strings.h"
#include "support/colors.h"
#include "support/hii_string.h"
#include "support/language.h"
#include "support/print.h"

constinit UINT16 PageLinkParent = 0;

namespace {

constexpr UINT8 BLACK_ON_MAGENTA = EFI_BLACK | EFI_BACKGROUND_MAGENTA;
// A special item's colour while it is not selected; the kind that keeps the usual one.
constexpr UINT8 SPECIAL_ITEM_COLOR = EFI_GREEN;
constexpr UINT8 PLAIN_ITEM_COLOR = 0;
constexpr UINT32 UNCOLORED_KIND = 9;
constexpr UINT16 TEMPLATE_CONTROL = 0xFFFF;
constexpr UINT16 PREPARE_QUESTION_ID = 0xFFFE;
constexpr UINT8 GENERATED_OPTION_FLAGS = 0x01;
constexpr UINTN MAX_OPTION_SIZE = sizeof(EFI_IFR_ONE_OF_OPTION) + sizeof(UINT64);

inline constexpr VARIABLE_ID DRIVE_SECURITY_DEVICE_VARIABLE{u"IDESecDev",
                                                            "3DD0DE67-02D7-4129-914A-9F377CC34B0D"_guid};

// The opcodes copied for one special control, kept while the frame shows it.
struct OPCODE_COPY {
  UINT32 Page;
  PoolBuffer Block;
};
constinit PoolArray<OPCODE_COPY> OpcodeCopies;

// The id of each record's display name, by record index, for the package they were made in.
struct NAME_CACHE {
  EFI_HII_HANDLE Package = nullptr;
  PoolArray<EFI_STRING_ID> Ids;
};
constinit NAME_CACHE BootNames;
constinit NAME_CACHE DriverNames;

UINT8* Writable(const EFI_IFR_OP_HEADER* opcode) {
  return reinterpret_cast<UINT8*>(const_cast<EFI_IFR_OP_HEADER*>(opcode));
}

// The question header's fields, in an opcode that this file owns or may change.
void SetPrompt(const EFI_IFR_OP_HEADER* opcode, EFI_STRING_ID id) {
  if (opcode && id != INVALID_STRING_ID) std::memcpy(Writable(opcode) + 2, &id, sizeof(id));
}
void SetVarOffset(const EFI_IFR_OP_HEADER* opcode, UINT16 offset) {
  std::memcpy(Writable(opcode) + 10, &offset, 2);
}
UINT16 VarOffsetOf(const EFI_IFR_OP_HEADER* opcode) { return GetIfrVarOffset(opcode); }

PoolString PromptText(const CONTROL_RECORD& control) {
  return GetHiiString(control.HiiHandle, GetIfrPrompt(control.Opcode));
}

// The texts this file has added to packages. Special items are rebuilt at every redraw, and a text that a
// package holds already is not added again.
struct ADDED_TEXT {
  EFI_HII_HANDLE Package;
  PoolString Text;
  EFI_STRING_ID Id;
};
constinit PoolArray<ADDED_TEXT> AddedTexts;

EFI_STRING_ID TextIn(EFI_HII_HANDLE package, StringView text) {
  for (const ADDED_TEXT& added : AddedTexts) {
    if (added.Package == package && added.Text.view() == text) return added.Id;
  }
  PoolString copy = DuplicateString(text);
  if (!copy) return INVALID_STRING_ID;
  const EFI_STRING_ID id = AddStringInAllLanguages(package, copy.c_str());
  if (id != INVALID_STRING_ID) AddedTexts.Append({package, std::move(copy), id});
  return id;
}

EFI_STRING_ID DisabledTextIn(EFI_HII_HANDLE package) {
  return TextIn(package, GetOwnPackageString(STR_DISABLED));
}

// Makes the text the control's prompt, in the control's own package.
void SetPromptText(const CONTROL_RECORD& control, StringView text) {
  SetPrompt(control.Opcode, TextIn(control.HiiHandle, text));
}

// The value bytes of an option, in the width of its type.
UINTN OptionValueSize(UINT8 type) {
  switch (type) {
    case EFI_IFR_TYPE_NUM_SIZE_16: return 2;
    case EFI_IFR_TYPE_NUM_SIZE_32: return 4;
    case EFI_IFR_TYPE_NUM_SIZE_64: return 8;
    default: return 1;
  }
}

// Writes the generated options of a one-of copy behind its opcode, in the room that the copy left.
class OptionWriter {
 public:
  OptionWriter(const CONTROL_RECORD& copy, UINT8 type, UINT16 position)
      : next_(Writable(copy.Opcode) + copy.Opcode->Length), type_(type), position_(position) {}

  void Add(EFI_STRING_ID text, UINT64 value, bool isDefault) {
    const UINTN size = sizeof(EFI_IFR_ONE_OF_OPTION) + OptionValueSize(type_);
    EFI_IFR_ONE_OF_OPTION option{};
    option.Header.OpCode = EFI_IFR_ONE_OF_OPTION_OP;
    option.Header.Length = static_cast<UINT8>(size);
    option.Option = text;
    option.Flags = static_cast<UINT8>(GENERATED_OPTION_FLAGS | (isDefault ? EFI_IFR_OPTION_DEFAULT : 0));
    option.Type = type_;
    std::memcpy(next_, &option, sizeof(option));
    std::memcpy(next_ + sizeof(option), &value, OptionValueSize(type_));
    next_ += size;
    ++index_;
  }
  bool IsPosition(UINTN index) const { return index == position_; }

  void End() {
    const EFI_IFR_OP_HEADER end{EFI_IFR_END_OP, sizeof(EFI_IFR_OP_HEADER), 0};
    std::memcpy(next_, &end, sizeof(end));
  }

 private:
  UINT8* next_;
  UINT8 type_;
  UINT16 position_;
  UINTN index_ = 0;
};

// The value type of the template's first option, which the generated options keep.
UINT8 TemplateOptionType(const CONTROL_RECORD& control) {
  const auto* next = reinterpret_cast<const EFI_IFR_ONE_OF_OPTION*>(
      reinterpret_cast<const UINT8*>(control.Opcode) + control.Opcode->Length);
  if (next->Header.OpCode == EFI_IFR_ONE_OF_OPTION_OP) return next->Type;
  return reinterpret_cast<const EFI_IFR_NUMERIC*>(control.Opcode)->Flags & EFI_IFR_NUMERIC_SIZE;
}

EFI_STRING_ID CachedOptionName(NAME_CACHE& cache, EFI_HII_HANDLE package,
                               std::span<const BOOT_OPTION> options, UINTN n) {
  if (n >= options.size()) return INVALID_STRING_ID;
  const CHAR16* name = GetBootOptionDisplayName(options[n]);
  if (package != cache.Package) return AddStringInAllLanguages(package, name);
  while (cache.Ids.size() < options.size()) {
    if (EFI_ERROR(cache.Ids.Append(INVALID_STRING_ID))) return AddStringInAllLanguages(package, name);
  }
  EFI_STRING_ID& id = cache.Ids[n];
  if (id != INVALID_STRING_ID && !CacheModified) {
    if (GetHiiString(package, id).view() != StringView(name)) SetStringInAllLanguages(package, id, name);
    return id;
  }
  id = AddStringInAllLanguages(package, name);
  return id;
}

void BuildOptionList(CONTROL_RECORD& copy, const CONTROL_RECORD& templateRecord, UINT16 position,
                     bool drivers) {
  // The names are cached for the package of the last list; another package starts the cache again.
  NAME_CACHE& cache = drivers ? DriverNames : BootNames;
  if (cache.Package != copy.HiiHandle) cache.Ids.Reset();
  cache.Package = copy.HiiHandle;
  std::span<const BOOT_OPTION> options =
      drivers ? std::span<const BOOT_OPTION>(DriverOptions.data(), DriverOptions.size())
              : std::span<const BOOT_OPTION>(BootOptions.data(), BootOptions.size());
  OptionWriter writer(copy, TemplateOptionType(templateRecord), position);
  for (UINTN n = 0; n < options.size(); ++n) {
    if (options[n].IsHidden()) continue;
    const EFI_STRING_ID text =
        drivers ? GetDriverOptionNameString(copy.HiiHandle, n) : GetBootOptionNameString(copy.HiiHandle, n);
    writer.Add(text, options[n].OptionNumber, writer.IsPosition(n));
  }
  writer.Add(DisabledTextIn(copy.HiiHandle), drivers ? DisabledDriverOption : DisabledBootOption, false);
  writer.End();
  copy.HelpId = GetIfrHelp(copy.Opcode);
}

}  // namespace

EFI_STRING_ID GetBootOptionNameString(EFI_HII_HANDLE package, UINTN n) {
  return CachedOptionName(BootNames, package, {BootOptions.data(), BootOptions.size()}, n);
}

EFI_STRING_ID GetDriverOptionNameString(EFI_HII_HANDLE package, UINTN n) {
  return CachedOptionName(DriverNames, package, {DriverOptions.data(), DriverOptions.size()}, n);
}

void BuildBootOptionList(CONTROL_RECORD& copy, const CONTROL_RECORD& templateRecord, UINT16 position) {
  BuildOptionList(copy, templateRecord, position, false);
}

void BuildDriverOptionList(CONTROL_RECORD& copy, const CONTROL_RECORD& templateRecord, UINT16 position) {
  BuildOptionList(copy, templateRecord, position, true);
}

void BuildBbsDeviceList(CONTROL_RECORD& copy, const CONTROL_RECORD& templateRecord, UINT16 position) {
  const BOOT_OPTION* option = SelectedBbsOption();
  OptionWriter writer(copy, TemplateOptionType(templateRecord), position);
  if (option) {
    SetVarOffset(copy.Opcode, static_cast<UINT16>(VarOffsetOf(copy.Opcode) + option->GroupOffset + 6));
    for (UINTN n = 0; n < option->GroupDevices.size(); ++n) {
      CHAR16 name[sizeof(option->GroupDevices[n].Name) / sizeof(CHAR16) + 1] = {};
      std::memcpy(name, option->GroupDevices[n].Name, sizeof(option->GroupDevices[n].Name));
      writer.Add(TextIn(copy.HiiHandle, name), option->GroupDevices[n].BbsIndex, writer.IsPosition(n));
    }
  }
  writer.Add(DisabledTextIn(copy.HiiHandle), DisabledBootOption, false);
  writer.End();
  copy.HelpId = GetIfrHelp(copy.Opcode);
}

void BuildLanguageOptions(CONTROL_RECORD& copy, const CONTROL_RECORD& templateRecord) {
  OptionWriter writer(copy, TemplateOptionType(templateRecord), 0xFFFF);
  for (UINTN n = 0; n < LanguageList.size(); ++n) {
    LANGUAGE_ENTRY& language = LanguageList[n];
    language.NameId = SetStringInAllLanguages(OWN_HII_PACKAGE, language.NameId, language.Name.c_str());
    writer.Add(language.NameId, n, false);
  }
  writer.End();
  // The options are texts of the program's own package, so the prompt and help move there too.
  const PoolString prompt = PromptText(copy);
  const PoolString help = GetHiiString(copy.HiiHandle, copy.HelpId);
  SetPrompt(copy.Opcode, TextIn(OWN_HII_PACKAGE, prompt));
  copy.HelpId = TextIn(OWN_HII_PACKAGE, help);
  copy.HiiHandle = ProgramHiiHandle;
}

namespace {

struct DEVICE_TYPE_NAME {
  UINT16 Type;
  EFI_STRING_ID Name;
};
constexpr DEVICE_TYPE_NAME DeviceTypeNames[] = {{1, STR_DEVICE_FDD},
                                                {2, STR_DEVICE_HDD},
                                                {3, STR_DEVICE_CDROM},
                                                {5, STR_DEVICE_USB},
                                                {6, STR_DEVICE_EMBEDDED_NETWORK},
                                                {0x80, STR_DEVICE_BEV}};

// The texts handed out, one per type, each kept until the next request for its type.
constinit PoolString DeviceTypeTexts[std::size(DeviceTypeNames)];

}  // namespace

const CHAR16* GetLegacyDeviceTypeString(UINT16 type) {
  for (UINTN i = 0; i < std::size(DeviceTypeNames); ++i) {
    if (DeviceTypeNames[i].Type != type) continue;
    DeviceTypeTexts[i] = GetOwnPackageString(DeviceTypeNames[i].Name);
    return DeviceTypeTexts[i] ? DeviceTypeTexts[i].c_str() : nullptr;
  }
  return nullptr;
}

namespace {

// Special items stand out: on a pop-up sub-page in black on magenta and white on black, on a top-level
// page without the colour of their selected row.
UI_CONTROL* AddSpecialControl(UINT32 page, const CONTROL_RECORD& record, bool& focus) {
  UINT8* colors = GetSharedControlColors();
  if (!colors) return AddSetupMainFrameControl(page, record, focus);
  constexpr UINTN ColorCount = 13;
  UINT8 saved[ColorCount];
  std::memcpy(saved, colors, ColorCount);
  const PAGE_RECORD* pageRecord = nullptr;
  PAGE_RECORD* found = nullptr;
  if (!EFI_ERROR(GetPageInfo(page, &found))) pageRecord = found;
  if (pageRecord && pageRecord->ParentPageNumber != 0) {
    for (const UINTN i : {1, 3, 5, 7, 8, 11}) colors[i] = BLACK_ON_MAGENTA;
    for (const UINTN i : {2, 4, 6, 9, 10, 12}) colors[i] = WHITE_ON_BLACK;
  } else {
    colors[5] = 0;
  }
  UI_CONTROL* control = AddSetupMainFrameControl(page, record, focus);
  std::memcpy(colors, saved, ColorCount);
  return control;
}

// The n-th page of parsed form sets that is reached by a link of its own.
std::optional<UINT32> FindLinkedPage(UINTN n) {
  for (UINT32 number = 0; number < PageCount(); ++number) {
    PAGE_RECORD* page = nullptr;
    if (EFI_ERROR(GetPageInfo(number, &page)) || !(page->Flags & PAGE_FLAG_LINK) || !page->HiiHandle)
      continue;
    if (n-- == 0) return number;
  }
  return std::nullopt;
}

// The title of the form set that the handle's package holds; 0 when it has none.
EFI_STRING_ID FormSetTitle(EFI_HII_HANDLE handle) {
  for (UINT32 i = 0; i < FormSetCount; ++i) {
    const FORM_SET_RECORD* formSet = GetFormSetRecord(i);
    if (!formSet || formSet->HiiHandle != handle) continue;
    const ByteView package = formSet->FormsPackage;
    const auto* opcode = package.As<EFI_IFR_OP_HEADER>(sizeof(EFI_HII_PACKAGE_HEADER));
    if (opcode && opcode->OpCode == EFI_IFR_FORM_SET_OP &&
        package.Holds(sizeof(EFI_HII_PACKAGE_HEADER), sizeof(EFI_IFR_FORM_SET))) {
      return GetIfrTitle(opcode);
    }
  }
  return 0;
}

void LinkFormSetPage(CONTROL_RECORD& control, UINTN n) {
  const auto number = FindLinkedPage(n);
  if (!number) return;
  PAGE_RECORD* page = nullptr;
  if (EFI_ERROR(GetPageInfo(*number, &page))) return;
  const PoolString title = GetHiiString(page->HiiHandle, page->TitleId);
  SetPromptText(control, title);
  if (const EFI_STRING_ID formSetTitle = FormSetTitle(page->HiiHandle)) {
    const PoolString help = GetHiiString(page->HiiHandle, formSetTitle);
    control.HelpId = TextIn(control.HiiHandle, help);
  }
  control.DestinationPage = static_cast<UINT16>(*number);
  // The page object keeps a copy of the record: one that learns of its parent only now would not know
  // it is a pop-up over this page, and Esc there would not lead back here.
  const auto parent = static_cast<UINT16>(GetSetupCurrentPage());
  PageLinkParent = parent;
  if (page->ParentPageNumber != parent) {
    page->ParentPageNumber = parent;
    RebuildSetupPageObject(*number);
  }
  // The pages behind it of the same form set take the new parent.
  for (UINT32 later = *number + 1; later < PageCount(); ++later) {
    PAGE_RECORD* other = nullptr;
    if (!EFI_ERROR(GetPageInfo(later, &other)) && other->HiiHandle == page->HiiHandle)
      RebuildSetupPageObject(later);
  }
}

// A prompt from entry n of the special-pages variable: {u64 HII handle, prompt id, help id} from byte 4.
void TakeListedPage(CONTROL_RECORD& control, UINTN n) {
  struct [[gnu::packed]] LISTED_PAGE {
    UINT64 HiiHandle;
    EFI_STRING_ID Prompt;
    EFI_STRING_ID Help;
  };
  static_assert(sizeof(LISTED_PAGE) == 12);
  const VARIABLE_BUFFER* entry = VariableCache.At(VARIABLE_INDEX_SPECIAL_PAGES);
  if (!entry) return;
  const ByteView pages = entry->Data;
  const UINT16 count = pages.Read<UINT16>().value_or(0);
  const auto listed = pages.Read<LISTED_PAGE>(4 + n * sizeof(LISTED_PAGE));
  if (n >= count || !listed) return;
  SetPrompt(control.Opcode, listed->Prompt);
  control.HelpId = listed->Help;
  control.HiiHandle = reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(listed->HiiHandle));
}

void ShowDriveItem(CONTROL_RECORD& control, UINTN n) {
  DRIVE_SECURITY_STATUS status{};
  GetDriveSecurityStatus(status, n);
  WriteVariable(DRIVE_SECURITY_DEVICE_VARIABLE, VARIABLE_BS, BytesOf(status));
  WriteVariableCache(VARIABLE_INDEX_DRIVE_SECURITY, 0, sizeof(status), &status);
  if (const DRIVE_SECURITY_DEVICE* drive = GetDriveSecurityDevice(n)) {
    SetPromptText(control, GetOwnPackageString(drive->NameId));
  }
}

EFI_STRING_ID BbsPrioritiesTitle(UINT32 deviceType) {
  switch (deviceType) {
    case 1: return STR_FLOPPY_PRIORITIES;
    case 2: return STR_HARD_DRIVE_PRIORITIES;
    case 3: return STR_CDROM_PRIORITIES;
    case 4: return STR_PCMCIA_PRIORITIES;
    case 5: return STR_USB_PRIORITIES;
    case 6: return STR_NETWORK_PRIORITIES;
    case 0x80: return STR_BEV_PRIORITIES;
    default: return STR_UNKNOWN_PRIORITIES;
  }
}

void ShowBbsGroupItem(CONTROL_RECORD& control, UINTN n) {
  for (const BOOT_OPTION& option : BootOptions) {
    if (option.IsHidden() || !option.IsLegacy() || n-- != 0) continue;
    const VARIABLE_BUFFER* order = VariableCache.At(VARIABLE_INDEX_LEGACY_DEV_ORDER);
    const auto group = order ? ReadLegacyGroup(order->Data, option.GroupOffset) : std::nullopt;
    SetPromptText(control, GetOwnPackageString(BbsPrioritiesTitle(group ? group->DeviceType : 0)));
    return;
  }
}

void SetSpecialControlText(UI_CONTROL* object) {
  CONTROL_RECORD* control = ControlRecordOf(object);
  if (!control || control->ControlType != CONTROL_TYPE_REF || !control->Opcode) return;
  SPECIAL_GUID_ENTRY* entry = nullptr;
  const UINT16 n = GetConditionCompareValue(*control, &entry);
  if (n == NOT_SPECIAL_CONTROL || n == TEMPLATE_CONTROL || !entry) return;
  if (entry->Kind != UNCOLORED_KIND) SetControlUnfocusedColor(object, SPECIAL_ITEM_COLOR);
  switch (entry->Kind) {
    case SPECIAL_KIND_BOOT_OPTION:
      if (const CHAR16* name = GetBootNowEntryName(n, true)) SetPromptText(*control, name);
      break;
    case SPECIAL_KIND_CALLBACK: TakeListedPage(*control, n); break;
    case SPECIAL_KIND_PAGE_LINK:
      SetControlUnfocusedColor(object, PLAIN_ITEM_COLOR);
      LinkFormSetPage(*control, n);
      break;
    case SPECIAL_KIND_DRIVE_SECURITY: ShowDriveItem(*control, n); break;
    case SPECIAL_KIND_BBS_GROUP: ShowBbsGroupItem(*control, n); break;
    case SPECIAL_KIND_DRIVER_HEALTH:
      SetControlUnfocusedColor(object, PLAIN_ITEM_COLOR);
      if (const PoolString text = GetDriverHealthItemText(n)) SetPromptText(*control, text);
      break;
    case SPECIAL_KIND_DRIVER_HEALTH_CONTROLLER:
      if (DRIVER_HEALTH_CONTROLLER* controller = DriverHealthControllers.At(n)) {
        if (const PoolString text = GetControllerItemText(*controller)) SetPromptText(*control, text);
      }
      break;
    case SPECIAL_KIND_HIGHLIGHT: SetControlUnfocusedColor(object, PLAIN_ITEM_COLOR); break;
    default: break;
  }
}

UI_CONTROL* AddWithText(UINT32 page, const CONTROL_RECORD& record, bool& focus) {
  UI_CONTROL* control = AddSpecialControl(page, record, focus);
  if (control) SetSpecialControlText(control);
  return control;
}

// How many copies a template makes: the u16 that leads the variable it compares.
UINT16 TemplateCount(UINT32 variable) {
  const VARIABLE_RECORD* record = GetVariableRecord(variable);
  if (!record) return 0;
  if (VARIABLE_NAME(*record).view() == StringView(PLATFORM_LANG_CODES_VARIABLE.Name)) return 1;
  if (variable == VARIABLE_INDEX_SPECIAL_PAGES) ReloadCachedVariable(UINT32{VARIABLE_INDEX_SPECIAL_PAGES});
  UINT16 count = 0;
  ReadVariableCache(variable, 0, sizeof(count), &count);
  return count;
}

// Hidden boot and driver options get no copy of a template that lists the options.
bool SkipsHiddenOption(UINT32 compared, UINT32 own, UINTN i) {
  if (compared != 11 && compared != 12 && compared != 22) return false;
  if (own == 9 || own == 10 || own == 24 || own == 25) return false;
  const auto& options = compared == 22 ? DriverOptions : BootOptions;
  return i < options.size() && options[i].IsHidden();
}

void SetCompareValue(CONTROL_RECORD& copy, UINT16 value) {
  UINT32 variable = GetConditionVariable(copy);
  SPECIAL_GUID_ENTRY* entry = nullptr;
  const EFI_IFR_OP_HEADER* compare = FindConditionCompare(copy, variable, &entry);
  if (!compare) return;
  const UINTN at = compare->OpCode == EFI_IFR_EQ_ID_VAL_LIST_OP ? 6 : 4;
  if (compare->Length >= at + sizeof(value)) std::memcpy(Writable(compare) + at, &value, sizeof(value));
}

// The room that CloneControlOpcodes leaves, in its units, for this many generated options and their end.
UINTN OptionRoomFor(UINTN options) {
  constexpr UINTN CloneRoomUnit = 28;
  return (options * MAX_OPTION_SIZE + sizeof(EFI_IFR_OP_HEADER)) / CloneRoomUnit + 1;
}

// The copy's own opcodes, with room for the options it will list.
bool CloneFor(UINT32 page, CONTROL_RECORD& copy, UINTN options) {
  PoolBuffer block = CloneControlOpcodes(options, copy);
  return block && !EFI_ERROR(OpcodeCopies.Append({page, std::move(block)}));
}

void ExpandSpecialControl(UINT32 page, const CONTROL_RECORD& templateRecord, const SPECIAL_GUID_ENTRY& entry,
                          bool& focus) {
  if (entry.Flags & SPECIAL_FLAG_PREPARE)
    SendChangedCallback(templateRecord.HiiHandle, PREPARE_QUESTION_ID, 0);
  UINT32 compared = GetConditionVariable(templateRecord);
  SPECIAL_GUID_ENTRY* found = nullptr;
  FindConditionCompare(templateRecord, compared, &found);
  const UINT16 count = TemplateCount(compared);
  const bool isOneOf = templateRecord.Opcode && templateRecord.Opcode->OpCode == EFI_IFR_ONE_OF_OP;
  const BOOT_OPTION* group = SelectedBbsOption();
  const UINTN options = std::max({BootOptions.size(), DriverOptions.size(), LanguageList.size(),
                                  group ? group->GroupDevices.size() : 0}) +
                        2;

  UINT16 hidden = 0;
  for (UINT16 i = 0; i < count; ++i) {
    if (SkipsHiddenOption(compared, templateRecord.VariableIndex, i)) {
      ++hidden;
      continue;
    }
    const UINT16 position = static_cast<UINT16>(i - hidden);
    CONTROL_RECORD copy = templateRecord;
    if (!CloneFor(page, copy, isOneOf ? OptionRoomFor(options) : 0)) return;
    SetCompareValue(copy, position);
    if (!isOneOf) {
      AddWithText(page, copy, focus);
      continue;
    }

    const PoolString prompt = PromptText(templateRecord);
    const PoolString numbered = Format(prompt ? prompt.c_str() : u" ", position + 1);
    SetPromptText(copy, numbered);
    SetVarOffset(copy.Opcode, static_cast<UINT16>(position * sizeof(UINT16)));
    const UINT32 kind = entry.Kind;
    if (kind == SPECIAL_KIND_BOOT_OPTION && copy.VariableIndex == VARIABLE_INDEX_BOOT_ORDER) {
      BuildBootOptionList(copy, templateRecord, position);
    } else if (kind == SPECIAL_KIND_DRIVER_OPTION && copy.VariableIndex == VARIABLE_INDEX_DRIVER_ORDER) {
      BuildDriverOptionList(copy, templateRecord, position);
    } else if (kind == SPECIAL_KIND_BBS_GROUP) {
      BuildBbsDeviceList(copy, templateRecord, position);
    } else if (kind == SPECIAL_KIND_LANGUAGE && !LanguageList.empty()) {
      BuildLanguageOptions(copy, templateRecord);
    } else {
      OptionWriter(copy, TemplateOptionType(templateRecord), position).End();  // a one-of without options
    }
    const bool listsOptions = kind == SPECIAL_KIND_BOOT_OPTION || kind == SPECIAL_KIND_BBS_GROUP ||
                              kind == SPECIAL_KIND_DRIVER_OPTION;
    if (listsOptions && position != 0) GetControlCondition(copy);
    AddWithText(page, copy, focus);
  }
  CacheModified = false;
}

bool HasSpecialControls(const PAGE_RECORD& page) {
  for (UINT32 n = 0; n < page.ControlCount; ++n) {
    const CONTROL_RECORD* control = PageControl(page, n);
    SPECIAL_GUID_ENTRY* entry = nullptr;
    if (control && GetConditionCompareValue(*control, &entry) != NOT_SPECIAL_CONTROL && entry) return true;
  }
  return false;
}

}  // namespace

void RebuildSpecialControls(UINT32 pageNumber) {
  PAGE_RECORD* page = nullptr;
  if (EFI_ERROR(GetPageInfo(pageNumber, &page)) || !HasSpecialControls(*page)) return;

  const MAIN_FRAME_STATE before = EmptySetupMainFrame(pageNumber);
  OpcodeCopies.EraseIf([pageNumber](const OPCODE_COPY& copy) { return copy.Page == pageNumber; });
  bool focus = true;
  for (UINT32 n = 0; n < page->ControlCount; ++n) {
    const CONTROL_RECORD* control = PageControl(*page, n);
    if (!control) continue;
    SPECIAL_GUID_ENTRY* entry = nullptr;
    if (GetConditionCompareValue(*control, &entry) == TEMPLATE_CONTROL && entry) {
      ExpandSpecialControl(pageNumber, *control, *entry, focus);
    } else {
      AddWithText(pageNumber, *control, focus);
    }
  }
  if (SetupMainFrameControlCount(pageNumber) == before.Count) RestoreSetupMainFrameState(pageNumber, before);
}
