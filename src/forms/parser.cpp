// The IFR parser: one form set's forms package becomes pages, control records, variables and a page id.
// Records point into the package copy, which the form-set record owns for as long as they live.
#include <algorithm>

#include "forms/engine.h"
#include "forms/upcalls.h"
#include "support/hii_string.h"
#include "support/system.h"

namespace {

constexpr UINT32 VARIABLE_WARNING_COUNT = 300;
constexpr UINT32 PAGE_CONTROL_WARNING_COUNT = 65'534;

constexpr EFI_GUID DRIVER_HEALTH_FORM_SET_GUID = "F22FC20C-8CF4-45EB-8E06-AD4E50B95DD3"_guid;
constexpr EFI_GUID USER_CREDENTIAL_FORM_SET_GUID = "337F4407-5AEE-4B83-B2A7-4EADCA3088CD"_guid;
constexpr EFI_GUID MARKED_CHECKBOX_GUID = "7FDE1BF0-D936-4E50-AEF6-56A16D461CB6"_guid;

// The DEFAULT id that fills the manufacturing default of a record.
constexpr UINT16 MANUFACTURING_DEFAULT_ID = 0x20;

struct VARSTORE_MAP_NODE {
  UINT32 VarStoreId;
  UINT32 VariableIndex;
  EFI_HII_HANDLE HiiHandle;
};

struct FORM_PAGE_ENTRY {
  UINT16 FormId;
  UINT16 ParentPage;
  UINT16 Page;
};

// The state of the form set being parsed.
struct FORM_SET_PARSE {
  EFI_HII_HANDLE Handle = nullptr;
  EFI_GUID Guid{};
  EFI_STRING_ID Title = 0;
  UINT16 Class = 0;
  UINT16 Subclass = 0;
  const EFI_IFR_OP_HEADER* FormSetConditional = nullptr;
};

constinit PoolArray<VARSTORE_MAP_NODE> VarStoreMap;
// Form ids to page numbers for the form set being parsed.
using FORM_PAGE_MAP = PoolArray<FORM_PAGE_ENTRY>;
constinit FORM_PAGE_MAP FormPageMap;
constinit FORM_SET_PARSE Parse;

// The defaults that ScanQuestion gathers for one record.
struct QUESTION_SCAN {
  UINT32 VariableIndex = 0;
  UINT16 StorageSize = 0;
  UINT16 Width = 0;
  PoolBuffer Manufacturing;
  PoolBuffer Standard;
  PoolBuffer Entries;  // {u16 id, 8 value bytes}
  UINT8 EntryCount = 0;
  UINT8 QuestionFlags = 0;
  UINT32 ExtraFlags = 0;
  UINT32 RefreshInterval = 0;
  EFI_STRING_ID DevicePathId = 0;
  bool SawInconsistent = false;
  bool SawNoSubmit = false;
};
constexpr UINTN DEFAULT_ENTRY_SIZE = 2 + 8;

constexpr bool IsQuestionOpcode(UINT8 op) {
  switch (op) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_CHECKBOX_OP:
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_ACTION_OP:
    case EFI_IFR_RESET_BUTTON_OP:
    case EFI_IFR_REF_OP:
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
    case EFI_IFR_STRING_OP:
    case EFI_IFR_ORDERED_LIST_OP: return true;
    default: return false;
  }
}

// The opcodes that make a record of a statement or question, and the type of each.
constexpr UINT16 StatementControlType(UINT8 op) {
  switch (op) {
    case EFI_IFR_SUBTITLE_OP: return CONTROL_TYPE_SUBTITLE;
    case EFI_IFR_TEXT_OP: return CONTROL_TYPE_TEXT;
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_CHECKBOX_OP: return CONTROL_TYPE_ONE_OF;
    case EFI_IFR_NUMERIC_OP: return CONTROL_TYPE_NUMERIC;
    case EFI_IFR_PASSWORD_OP: return CONTROL_TYPE_PASSWORD;
    case EFI_IFR_ACTION_OP: return CONTROL_TYPE_ACTION;
    case EFI_IFR_RESET_BUTTON_OP: return CONTROL_TYPE_RESET_BUTTON;
    case EFI_IFR_REF_OP: return CONTROL_TYPE_REF;
    case EFI_IFR_DATE_OP: return CONTROL_TYPE_DATE;
    case EFI_IFR_TIME_OP: return CONTROL_TYPE_TIME;
    case EFI_IFR_STRING_OP: return CONTROL_TYPE_STRING;
    case EFI_IFR_ORDERED_LIST_OP: return CONTROL_TYPE_ORDERED_LIST;
    case EFI_IFR_RULE_OP: return CONTROL_TYPE_RULE;
    default: return CONTROL_TYPE_NONE;
  }
}

constexpr bool MakesRecord(UINT8 op) { return StatementControlType(op) != CONTROL_TYPE_NONE; }

bool IsStatementOpcode(UINT8 op) { return MakesRecord(op) && op != EFI_IFR_RULE_OP; }

// Whether a SUBTITLE's scope holds statements, which then become records of their own.
bool SubtitleHoldsStatements(const EFI_IFR_OP_HEADER* subtitle) {
  if (!subtitle->Scope) return false;
  const EFI_IFR_OP_HEADER* end = SkipScope(subtitle);
  for (auto* op = NextOpcode(subtitle); op != end; op = NextOpcode(op)) {
    if (IsStatementOpcode(op->OpCode)) return true;
  }
  return false;
}

// The ASCII name behind a VARSTORE or VARSTORE_EFI, widened.
void ReadVarStoreName(const EFI_IFR_OP_HEADER* opcode, UINTN offset, CHAR16 (&name)[VARIABLE_NAME_LENGTH]) {
  const ByteView bytes = ByteView(opcode, opcode->Length).Clip(offset);
  UINTN i = 0;
  for (; i < bytes.size() && i + 1 < VARIABLE_NAME_LENGTH && bytes.data()[i] != 0; ++i)
    name[i] = bytes.data()[i];
  name[i] = 0;
}

bool NamesEqual(const CHAR16* a, const CHAR16* b) {
  return TerminatedView({a, VARIABLE_NAME_LENGTH}) == TerminatedView({b, VARIABLE_NAME_LENGTH});
}

bool FindSetupVariable(const EFI_GUID& guid, UINT32& index) {
  for (UINT32 i = 0; i < Lists.Variables.size(); ++i) {
    const VARIABLE_RECORD& variable = Lists.Variables[i];
    const StringView name = TerminatedView(variable.Name);
    if (variable.Guid == guid && (name == u"Setup" || name == u"setup")) {
      index = i;
      return true;
    }
  }
  return false;
}

EFI_STATUS MapVarStore(UINT32 varStoreId, UINT32 index) {
  return VarStoreMap.Append({varStoreId, index, Parse.Handle});
}

EFI_STATUS ParseVarStore(const EFI_IFR_OP_HEADER* opcode) {
  VARIABLE_RECORD record{};
  record.HiiHandle = Parse.Handle;
  switch (opcode->OpCode) {
    case EFI_IFR_VARSTORE_OP:
      record.Guid = IFR_FIELD(opcode, EFI_IFR_VARSTORE, Guid);
      record.VarStoreId = IFR_FIELD(opcode, EFI_IFR_VARSTORE, VarStoreId);
      record.Size = IFR_FIELD(opcode, EFI_IFR_VARSTORE, Size);
      ReadVarStoreName(opcode, sizeof(EFI_IFR_VARSTORE), record.Name);
      break;
    case EFI_IFR_VARSTORE_NAME_VALUE_OP:
      record.Guid = IFR_FIELD(opcode, EFI_IFR_VARSTORE_NAME_VALUE, Guid);
      record.VarStoreId = IFR_FIELD(opcode, EFI_IFR_VARSTORE_NAME_VALUE, VarStoreId);
      record.Flags = VARIABLE_FLAG_NAME_VALUE;
      break;
    default:
      record.Guid = IFR_FIELD(opcode, EFI_IFR_VARSTORE_EFI, Guid);
      record.VarStoreId = IFR_FIELD(opcode, EFI_IFR_VARSTORE_EFI, VarStoreId);
      record.Attributes = IFR_FIELD(opcode, EFI_IFR_VARSTORE_EFI, Attributes);
      record.Size = IFR_FIELD(opcode, EFI_IFR_VARSTORE_EFI, Size);
      record.Flags = VARIABLE_FLAG_EFI_VARSTORE;
      ReadVarStoreName(opcode, sizeof(EFI_IFR_VARSTORE_EFI), record.Name);
      break;
  }

  const bool nameValue = opcode->OpCode == EFI_IFR_VARSTORE_NAME_VALUE_OP;
  for (UINT32 i = 0; i < Lists.Variables.size(); ++i) {
    VARIABLE_RECORD& known = Lists.Variables[i];
    if (known.Guid != record.Guid) continue;
    if (!nameValue) {
      if (!NamesEqual(known.Name, record.Name)) continue;
      const bool unclaimed = known.HiiHandle == nullptr && known.Size == record.Size;
      if (known.HiiHandle != Parse.Handle && i != 0 && !IsDirectVariable(i, known) && !unclaimed) continue;
    }
    known.HiiHandle = Parse.Handle;
    known.Flags |= record.Flags;
    known.VarStoreId = record.VarStoreId;
    if (nameValue) {
      known.Name[0] = 0;
    } else {
      known.Size = record.Size;
    }
    return MapVarStore(record.VarStoreId, i);
  }
  UINT32 index = 0;
  TRY(AppendVariable(record, index));
  return MapVarStore(record.VarStoreId, index);
}

// The variable of a question. A name/value question names its own variable by its VarOffset.
UINT32 GetQuestionVariable(UINT16 varStoreId, const EFI_IFR_OP_HEADER* question) {
  const auto* node = std::find_if(VarStoreMap.begin(), VarStoreMap.end(), [&](const VARSTORE_MAP_NODE& n) {
    return n.VarStoreId == varStoreId && n.HiiHandle == Parse.Handle;
  });
  if (node == VarStoreMap.end()) return 0;
  const UINT32 index = node->VariableIndex;
  if (index >= Lists.Variables.size() || !(Lists.Variables[index].Flags & VARIABLE_FLAG_NAME_VALUE))
    return index;

  const PoolString name = GetHiiString(Parse.Handle, IfrQuestionVarOffset(question));
  if (!name) return index;
  VARIABLE_RECORD named = Lists.Variables[index];
  CopyString(named.Name, name.view().substr(0, VARIABLE_NAME_LENGTH - 1));
  named.Size = GetIfrStorageWidth(question);
  named.NameId = IfrQuestionVarOffset(question);
  if (Lists.Variables[index].Name[0] == 0) {
    Lists.Variables[index] = named;
    return index;
  }
  UINT32 added = index;
  return EFI_ERROR(AppendVariable(named, added)) ? index : added;
}

// Copies a typed value into the buffer at its width and returns the width; 0 for a type without one.
EFI_STATUS PutDefault(PoolBuffer& buffer, UINTN width, ByteView value) {
  if (buffer.size() < width) TRY(buffer.Resize(width));
  std::fill(buffer.begin(), buffer.end(), UINT8{0});
  value.Clip(0, width).CopyTo({buffer.data(), buffer.size()});
  return EFI_SUCCESS;
}

EFI_STATUS ScanDefault(const EFI_IFR_OP_HEADER* op, QUESTION_SCAN& scan) {
  const UINT16 id = IFR_FIELD(op, EFI_IFR_DEFAULT, DefaultId);
  const UINT8 type = IFR_FIELD(op, EFI_IFR_DEFAULT, Type);
  const ByteView value = ByteView(op, op->Length).Clip(sizeof(EFI_IFR_DEFAULT));
  UINTN width = 0;
  if (type == EFI_IFR_TYPE_BUFFER) width = op->Length - sizeof(EFI_IFR_DEFAULT);
  if (type == EFI_IFR_TYPE_REF) width = sizeof(EFI_HII_REF);

  UINT8 converted[sizeof(EFI_IFR_TYPE_VALUE)] = {};
  if (op->Scope && type > EFI_IFR_TYPE_BUFFER) {
    scan.ExtraFlags |= CONTROL_FLAG_DEFAULT_EXPRESSION;
  } else {
    PoolBuffer bytes;
    const UINTN got = ConvertIfrValue(type, value, width, bytes, op);
    if (type == EFI_IFR_TYPE_OTHER && got == 0) {
      scan.ExtraFlags |= CONTROL_FLAG_DEFAULT_EXPRESSION;
    } else if (got != 0) {
      scan.Width = static_cast<UINT16>(scan.StorageSize != 0 ? scan.StorageSize : got);
      if (id == EFI_HII_DEFAULT_CLASS_STANDARD) TRY(PutDefault(scan.Standard, scan.Width, bytes));
      if (id == MANUFACTURING_DEFAULT_ID) TRY(PutDefault(scan.Manufacturing, scan.Width, bytes));
      ByteView(bytes).Clip(0, 8).CopyTo(converted);
    }
  }
  UINT8 entry[DEFAULT_ENTRY_SIZE] = {};
  StoreAt(MutableBytes(entry), 0, id);
  std::copy_n(converted, 8, entry + 2);
  TRY(scan.Entries.AppendAll(entry));
  ++scan.EntryCount;
  return EFI_SUCCESS;
}

EFI_STATUS ScanOption(const EFI_IFR_OP_HEADER* op, QUESTION_SCAN& scan) {
  const UINT8 flags = IFR_FIELD(op, EFI_IFR_ONE_OF_OPTION, Flags);
  if (!(flags & (EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG))) return EFI_SUCCESS;
  const UINT8 type = IFR_FIELD(op, EFI_IFR_ONE_OF_OPTION, Type);
  PoolBuffer bytes;
  const UINTN width =
      ConvertIfrValue(type, ByteView(op, op->Length).Clip(sizeof(EFI_IFR_ONE_OF_OPTION)), 0, bytes, op);
  if (width == 0) return EFI_SUCCESS;
  scan.Width = static_cast<UINT16>(width);
  if (flags & EFI_IFR_OPTION_DEFAULT) TRY(PutDefault(scan.Standard, width, bytes));
  if (flags & EFI_IFR_OPTION_DEFAULT_MFG) TRY(PutDefault(scan.Manufacturing, width, bytes));
  return EFI_SUCCESS;
}

// Reads what a question's scope says about its storage, defaults, refresh and checks.
EFI_STATUS ScanQuestion(const EFI_IFR_OP_HEADER* question, const EFI_IFR_OP_HEADER* firstConditional,
                        bool nestedPass, QUESTION_SCAN& scan) {
  const EFI_IFR_OP_HEADER* end = SkipScope(question);
  for (const EFI_IFR_OP_HEADER* op = question; op != end; op = NextOpcode(op)) {
    switch (op->OpCode) {
      case EFI_IFR_ONE_OF_OP:
      case EFI_IFR_NUMERIC_OP:
        scan.VariableIndex = GetQuestionVariable(IfrVarStoreId(op), op);
        scan.QuestionFlags = IfrQuestionFlags(op);
        scan.StorageSize = static_cast<UINT16>(1u << (IfrOpcodeFlags(op) & 0x0F));
        if (op->OpCode == EFI_IFR_NUMERIC_OP) scan.RefreshInterval = 0;
        break;
      case EFI_IFR_CHECKBOX_OP: {
        scan.VariableIndex = GetQuestionVariable(IfrVarStoreId(op), op);
        scan.QuestionFlags = IfrQuestionFlags(op);
        scan.StorageSize = 1;
        const UINT8 flags = IfrOpcodeFlags(op);
        if (flags & (EFI_IFR_CHECKBOX_DEFAULT | EFI_IFR_CHECKBOX_DEFAULT_MFG)) {
          scan.Width = 1;
          const UINT8 one = 1, zero = 0;
          TRY(PutDefault(scan.Standard, 1, BytesOf(flags & EFI_IFR_CHECKBOX_DEFAULT ? one : zero)));
          TRY(PutDefault(scan.Manufacturing, 1, BytesOf(flags & EFI_IFR_CHECKBOX_DEFAULT_MFG ? one : zero)));
        }
        break;
      }
      case EFI_IFR_ORDERED_LIST_OP:
        scan.VariableIndex = GetQuestionVariable(IfrVarStoreId(op), op);
        scan.QuestionFlags = IfrQuestionFlags(op);
        scan.StorageSize = IFR_FIELD(op, EFI_IFR_ORDERED_LIST, MaxContainers);
        break;
      case EFI_IFR_PASSWORD_OP:
      case EFI_IFR_STRING_OP:
      case EFI_IFR_ACTION_OP:
      case EFI_IFR_DATE_OP:
      case EFI_IFR_TIME_OP:
        scan.VariableIndex = GetQuestionVariable(IfrVarStoreId(op), op);
        scan.QuestionFlags = IfrQuestionFlags(op);
        if ((op->OpCode == EFI_IFR_DATE_OP || op->OpCode == EFI_IFR_TIME_OP) &&
            (IfrOpcodeFlags(op) & QF_DATE_STORAGE) == QF_DATE_STORAGE_TIME) {
          scan.RefreshInterval = 5;
        }
        if (op->OpCode == EFI_IFR_ACTION_OP &&
            GetSuppressIfValue(firstConditional, op) == SUPPRESS_VALUE_PROMPTED_ACTION) {
          scan.RefreshInterval = 1;
        }
        break;
      case EFI_IFR_REF_OP: scan.QuestionFlags = IfrQuestionFlags(op); break;
      case EFI_IFR_LOCKED_OP: scan.QuestionFlags |= EFI_IFR_FLAG_READ_ONLY; break;
      case EFI_IFR_ONE_OF_OPTION_OP: TRY(ScanOption(op, scan)); break;
      case EFI_IFR_DEFAULT_OP: TRY(ScanDefault(op, scan)); break;
      case EFI_IFR_REFRESH_OP:
        scan.RefreshInterval = std::min<UINT32>(ReadIfrField<UINT8>(op, 2) * 5u, 255);
        break;
      case EFI_IFR_REFRESH_ID_OP:
        PendingRefreshGuid = IFR_FIELD(op, EFI_IFR_REFRESH_ID, RefreshEventGroupId);
        scan.ExtraFlags |= CONTROL_FLAG_REFRESH_ID;
        break;
      case EFI_IFR_VARSTORE_DEVICE_OP:
        scan.DevicePathId = IFR_FIELD(op, EFI_IFR_VARSTORE_DEVICE, DevicePath);
        break;
      case EFI_IFR_INCONSISTENT_IF_OP: scan.SawInconsistent |= !nestedPass; break;
      case EFI_IFR_NO_SUBMIT_IF_OP: scan.SawNoSubmit |= !nestedPass; break;
      default: break;
    }
  }
  // A name/value question's variable knows the string that names it.
  if (scan.VariableIndex < Lists.Variables.size()) {
    VARIABLE_RECORD& variable = Lists.Variables[scan.VariableIndex];
    if (variable.Flags & VARIABLE_FLAG_NAME_VALUE) {
      variable.NameId = IfrQuestionVarOffset(question);
      if (variable.Name[0] == 0) {
        CopyString(variable.Name,
                   GetHiiString(Parse.Handle, variable.NameId).view().substr(0, VARIABLE_NAME_LENGTH - 1));
      }
    }
  }
  return EFI_SUCCESS;
}

UINT32 ControlFlagsOf(const QUESTION_SCAN& scan) {
  UINT32 flags = scan.ExtraFlags;
  if (scan.QuestionFlags & EFI_IFR_FLAG_READ_ONLY) flags |= CONTROL_FLAG_READ_ONLY;
  if (scan.QuestionFlags & EFI_IFR_FLAG_CALLBACK) flags |= CONTROL_FLAG_CALLBACK;
  if (scan.QuestionFlags & EFI_IFR_FLAG_RESET_REQUIRED) flags |= CONTROL_FLAG_RESET_REQUIRED;
  return flags | (scan.RefreshInterval << CONTROL_REFRESH_INTERVAL_SHIFT);
}

// The whole record: head, the two defaults, the DEFAULT entries.
EFI_STATUS BuildRecord(const CONTROL_RECORD& head, const QUESTION_SCAN& scan, PoolBuffer& record) {
  const UINT16 w = scan.Width;
  TRY(record.Resize(ControlRecordSize(w, scan.EntryCount)));
  auto* control = reinterpret_cast<CONTROL_RECORD*>(record.data());
  *control = head;
  control->DefaultWidth = control->DefaultWidthCopy = w;
  control->DefaultCount = scan.EntryCount;
  ByteView(scan.Manufacturing).Clip(0, w).CopyTo({control->ManufacturingDefault(), w});
  ByteView(scan.Standard).Clip(0, w).CopyTo({control->StandardDefault(), w});
  UINT8* entry = control->Defaults() + 2 * UINTN{w};
  for (UINT8 i = 0; i < scan.EntryCount; ++i, entry += 2 + w) {
    const ByteView source = ByteView(scan.Entries).Clip(i * DEFAULT_ENTRY_SIZE, DEFAULT_ENTRY_SIZE);
    source.Clip(0, 2).CopyTo({entry, 2});
    if (w == 1 || w == 2 || w == 4 || w == 8) source.Clip(2, w).CopyTo({entry + 2, w});
  }
  return EFI_SUCCESS;
}

// The state of one form walk.
struct FORM_WALK {
  PoolBuffer* Page;
  bool Locked = false;
  const EFI_IFR_OP_HEADER* FirstConditional = nullptr;
  UINTN ConditionalDepth = 0;
  UINT16 SkippedOpcodes = 0;
  bool IgnoreFormSetConditional = false;
  bool NestedPass = false;
  UINT8 OnlyType = 0;  // in a nested pass: the only record type made
};

void OpenConditional(FORM_WALK& walk, const EFI_IFR_OP_HEADER* op) {
  if (walk.ConditionalDepth++ == 0) walk.FirstConditional = op;
}

void CloseConditional(FORM_WALK& walk) {
  if (walk.ConditionalDepth != 0 && --walk.ConditionalDepth == 0) walk.FirstConditional = nullptr;
}

const EFI_IFR_OP_HEADER* RecordConditional(const FORM_WALK& walk) {
  if (Parse.FormSetConditional && !walk.IgnoreFormSetConditional) return Parse.FormSetConditional;
  return walk.FirstConditional;
}

EFI_STATUS AddRecord(FORM_WALK& walk, const CONTROL_RECORD& head, const QUESTION_SCAN& scan) {
  PoolBuffer record;
  TRY(BuildRecord(head, scan, record));
  const auto& control = *reinterpret_cast<const CONTROL_RECORD*>(record.data());
  if (control.Flags & CONTROL_FLAG_REFRESH_ID) TRY(CreateRefreshEvent(control));
  UINT32 offset = 0;
  TRY(AppendControl(control, offset));
  return AppendControlOffset(*walk.Page, offset);
}

EFI_STATUS WalkForm(FORM_WALK& walk, const EFI_IFR_OP_HEADER* first, const EFI_IFR_OP_HEADER* end);

// A statement, question or rule: its record, and the nested passes for its checks.
EFI_STATUS AddStatement(FORM_WALK& walk, const EFI_IFR_OP_HEADER* op, const EFI_IFR_OP_HEADER*& next) {
  const PAGE_RECORD& page = AsPage(*walk.Page);
  QUESTION_SCAN scan;
  TRY(ScanQuestion(op, walk.FirstConditional, walk.NestedPass, scan));

  CONTROL_RECORD head{};
  head.HiiHandle = Parse.Handle;
  head.VariableIndex = scan.VariableIndex;
  head.ControlType = StatementControlType(op->OpCode);
  head.PageNumber = page.PageNumber;
  head.DestinationPage = NO_DESTINATION_PAGE;
  head.Flags = CONTROL_FLAG_VALID | ControlFlagsOf(scan) | (walk.Locked ? CONTROL_FLAG_READ_ONLY : 0);
  head.DevicePathId = scan.DevicePathId;
  head.SkippedOpcodeCount = walk.SkippedOpcodes;
  head.Opcode = op;
  head.Conditional = RecordConditional(walk);
  if (IsQuestionOpcode(op->OpCode)) head.QuestionId = IfrQuestionId(op);
  if (op->OpCode == EFI_IFR_TEXT_OP || IsQuestionOpcode(op->OpCode)) head.HelpId = IfrStatementHelp(op);
  if (op->OpCode == EFI_IFR_SUBTITLE_OP || op->OpCode == EFI_IFR_TEXT_OP || IsQuestionOpcode(op->OpCode)) {
    head.PromptId = IfrStatementPrompt(op);
  }
  if (op->OpCode == EFI_IFR_REF_OP) {
    head.DestinationPage = GetFormPage(IFR_FIELD(op, EFI_IFR_REF4, FormId));
    if (op->Length >= EFI_IFR_REF2_SIZE) head.FocusQuestionId = IFR_FIELD(op, EFI_IFR_REF4, QuestionId);
  }
  if (op->OpCode == EFI_IFR_RULE_OP) {
    head.QuestionId = IFR_FIELD(op, EFI_IFR_RULE, RuleId);
    head.Conditional = op->Scope ? NextOpcode(op) : nullptr;
  }
  if ((page.Flags & PAGE_FLAG_STANDARD_MAP) && op->Scope) {
    const EFI_IFR_OP_HEADER* end = SkipScope(op);
    for (auto* inner = NextOpcode(op); inner != end; inner = NextOpcode(inner)) {
      const UINT8 code = inner->OpCode;
      if (code == EFI_IFR_MAP_OP || code == EFI_IFR_READ_OP || code == EFI_IFR_WRITE_OP) {
        head.Flags |= CONTROL_FLAG_EXPRESSIONS;
        break;
      }
    }
  }
  if (!walk.NestedPass) TRY(AddRecord(walk, head, scan));

  // A SUBTITLE that holds statements is walked into; every other scope is stepped over.
  if (op->OpCode == EFI_IFR_SUBTITLE_OP && SubtitleHoldsStatements(op)) {
    next = NextOpcode(op);
    return EFI_SUCCESS;
  }
  next = SkipScope(op);
  UINT16 stepped = 0;
  for (auto* inner = NextOpcode(op); op->Scope && inner != next; inner = NextOpcode(inner)) ++stepped;
  walk.SkippedOpcodes = static_cast<UINT16>(walk.SkippedOpcodes + stepped);

  if (op->Scope && (scan.SawInconsistent || scan.SawNoSubmit)) {
    for (const UINT8 kind : {EFI_IFR_INCONSISTENT_IF_OP, EFI_IFR_NO_SUBMIT_IF_OP}) {
      if (kind == EFI_IFR_INCONSISTENT_IF_OP ? !scan.SawInconsistent : !scan.SawNoSubmit) continue;
      FORM_WALK nested{walk.Page};
      nested.Locked = walk.Locked;
      nested.IgnoreFormSetConditional = true;
      nested.NestedPass = true;
      nested.OnlyType = kind;
      nested.SkippedOpcodes = walk.SkippedOpcodes;
      TRY(WalkForm(nested, NextOpcode(op), next));
    }
  }
  return EFI_SUCCESS;
}

// A check: an INCONSISTENT_IF or NO_SUBMIT_IF record, with no opcode of its own.
EFI_STATUS AddCheck(FORM_WALK& walk, const EFI_IFR_OP_HEADER* op) {
  if (walk.NestedPass && walk.OnlyType != op->OpCode) return EFI_SUCCESS;
  CONTROL_RECORD head{};
  head.HiiHandle = Parse.Handle;
  head.ControlType =
      op->OpCode == EFI_IFR_INCONSISTENT_IF_OP ? CONTROL_TYPE_INCONSISTENT : CONTROL_TYPE_NO_SUBMIT;
  head.PageNumber = AsPage(*walk.Page).PageNumber;
  head.DestinationPage = NO_DESTINATION_PAGE;
  head.Flags = CONTROL_FLAG_VALID | (walk.Locked ? CONTROL_FLAG_READ_ONLY : 0);
  head.SkippedOpcodeCount = walk.SkippedOpcodes;
  head.Conditional = RecordConditional(walk);
  return AddRecord(walk, head, QUESTION_SCAN{});
}

// Walks the opcodes from first up to end (or to the END that closes the scope they are in).
EFI_STATUS WalkForm(FORM_WALK& walk, const EFI_IFR_OP_HEADER* first, const EFI_IFR_OP_HEADER* end) {
  PoolArray<UINT8> scopes;  // the opener of each open scope
  for (const EFI_IFR_OP_HEADER* op = first; op != end;) {
    const UINT8 code = op->OpCode;
    if (code == EFI_IFR_END_OP) {
      if (scopes.empty()) return EFI_SUCCESS;  // the form's own END
      if (IsConditionalOpcode(scopes.back())) CloseConditional(walk);
      scopes.Resize(scopes.size() - 1);
      op = NextOpcode(op);
      continue;
    }
    if (IsConditionalOpcode(code)) {
      OpenConditional(walk, op);
      if (code == EFI_IFR_INCONSISTENT_IF_OP || code == EFI_IFR_NO_SUBMIT_IF_OP) TRY(AddCheck(walk, op));
    } else if (MakesRecord(code) && !walk.NestedPass) {
      const EFI_IFR_OP_HEADER* next = nullptr;
      TRY(AddStatement(walk, op, next));
      if (next != NextOpcode(op) || !op->Scope) {
        op = next;
        continue;
      }
    } else if (code == EFI_IFR_LOCKED_OP || code == EFI_IFR_MODAL_TAG_OP) {
      if (code == EFI_IFR_LOCKED_OP) walk.Locked = true;
      if (code == EFI_IFR_MODAL_TAG_OP) AsPage(*walk.Page).Flags |= PAGE_FLAG_MODAL;
      if (!walk.NestedPass) {
        CONTROL_RECORD head{};
        head.HiiHandle = Parse.Handle;
        head.PageNumber = AsPage(*walk.Page).PageNumber;
        head.DestinationPage = NO_DESTINATION_PAGE;
        head.Flags = CONTROL_FLAG_VALID | (walk.Locked ? CONTROL_FLAG_READ_ONLY : 0);
        head.SkippedOpcodeCount = walk.SkippedOpcodes;
        head.Opcode = op;
        head.Conditional = RecordConditional(walk);
        TRY(AddRecord(walk, head, QUESTION_SCAN{}));
      }
    } else if (code == EFI_IFR_VARSTORE_OP || code == EFI_IFR_VARSTORE_NAME_VALUE_OP ||
               code == EFI_IFR_VARSTORE_EFI_OP) {
      if (!walk.NestedPass) TRY(ParseVarStore(op));
    }
    if (op->Scope) TRY(scopes.Append(code));
    op = NextOpcode(op);
  }
  return EFI_SUCCESS;
}

// Form ids to page numbers for the form set, with each form's parent.
EFI_STATUS BuildFormMap(const EFI_IFR_OP_HEADER* formSet, UINT16 firstPage) {
  FormPageMap.Reset();
  const EFI_IFR_OP_HEADER* end = SkipScope(formSet);
  const auto find = [](UINT16 formId) {
    return std::find_if(FormPageMap.begin(), FormPageMap.end(),
                        [formId](const FORM_PAGE_ENTRY& e) { return e.FormId == formId; });
  };
  UINT16 counter = firstPage;
  bool haveFirst = false;
  UINT16 firstFormId = 0;
  for (auto* op = NextOpcode(formSet); op != end; op = NextOpcode(op)) {
    if (op->OpCode == EFI_IFR_FORM_OP || op->OpCode == EFI_IFR_FORM_MAP_OP) {
      const UINT16 formId = IFR_FIELD(op, EFI_IFR_FORM, FormId);
      if (auto* entry = find(formId); entry != FormPageMap.end()) {
        entry->Page = counter;
      } else {
        TRY(FormPageMap.Append({formId, static_cast<UINT16>(haveFirst ? firstPage : 0), counter}));
      }
      if (!haveFirst) firstFormId = formId;
      haveFirst = true;
      ++counter;
    } else if (op->OpCode == EFI_IFR_REF_OP && op->Length >= EFI_IFR_REF_SIZE) {
      UINT16 formId = IFR_FIELD(op, EFI_IFR_REF4, FormId);
      if (formId == 0) formId = counter;
      const UINT16 referrer = static_cast<UINT16>(counter - 1);
      if (auto* entry = find(formId); entry != FormPageMap.end()) {
        const bool isFirst = haveFirst && entry->FormId == firstFormId;
        if (!isFirst && entry->Page != referrer) entry->ParentPage = referrer;
      } else {
        TRY(FormPageMap.Append({formId, referrer, 0}));
      }
    }
  }
  // A chain of parents that comes back on itself is cut at the form set's first page.
  for (FORM_PAGE_ENTRY& start : FormPageMap) {
    UINT16 parent = start.ParentPage;
    for (UINTN steps = 0; parent != 0 && parent != firstPage; ++steps) {
      if (parent == start.Page || steps > FormPageMap.size()) {
        start.ParentPage = firstPage;
        break;
      }
      const auto* up = std::find_if(FormPageMap.begin(), FormPageMap.end(),
                                    [parent](const FORM_PAGE_ENTRY& e) { return e.Page == parent; });
      if (up == FormPageMap.end()) break;
      parent = up->ParentPage;
    }
  }
  return EFI_SUCCESS;
}

UINT16 ParentOfPage(UINT16 page) {
  for (const FORM_PAGE_ENTRY& entry : FormPageMap) {
    if (entry.Page == page) return entry.ParentPage;
  }
  return 0;
}

bool IsHiddenFormSet(const EFI_GUID& guid) {
  return guid == DRIVER_HEALTH_FORM_SET_GUID || guid == USER_CREDENTIAL_FORM_SET_GUID;
}

// The tab flags of a top-level page of a form set that has no compiled pages.
UINT32 NewFormSetPageFlags() {
  if (SendFormHandleList().empty()) {
    return IsHiddenFormSet(Parse.Guid) ? PAGE_FLAG_NO_TAB : PAGE_FLAG_NO_TAB | PAGE_FLAG_LINK;
  }
  if (const EFI_GUID* requested = SendFormFormSetGuid())
    return *requested == Parse.Guid ? 0 : PAGE_FLAG_NO_TAB;
  return IsHiddenFormSet(Parse.Guid) ? PAGE_FLAG_NO_TAB : 0;
}

EFI_STATUS ParseForm(const EFI_IFR_OP_HEADER* form, const EFI_IFR_OP_HEADER*& next) {
  PoolBuffer page = NewPageRecord();
  if (!page) return EFI_OUT_OF_RESOURCES;
  PAGE_RECORD& record = AsPage(page);
  record.HiiHandle = Parse.Handle;
  record.PageIdIndex = static_cast<UINT16>(AddPageId(Parse.Guid, Parse.Class, Parse.Subclass));
  record.FormId = IFR_FIELD(form, EFI_IFR_FORM, FormId);
  record.PageNumber = static_cast<UINT16>(ListPageCount());
  record.ParentPageNumber = ParentOfPage(record.PageNumber);
  if (form->OpCode == EFI_IFR_FORM_MAP_OP) {
    const UINTN methods =
        (form->Length - offsetof(EFI_IFR_FORM_MAP, Methods)) / sizeof(EFI_IFR_FORM_MAP_METHOD);
    record.TitleId = IFR_FIELD(form, EFI_IFR_FORM_MAP, Methods[0].MethodTitle);
    for (UINTN i = 0; i < methods; ++i) {
      const UINTN at = offsetof(EFI_IFR_FORM_MAP, Methods) + i * sizeof(EFI_IFR_FORM_MAP_METHOD);
      if (IfrGuidAt(form, at + offsetof(EFI_IFR_FORM_MAP_METHOD, MethodIdentifier)) ==
          EFI_HII_STANDARD_FORM_GUID) {
        record.Flags |= PAGE_FLAG_STANDARD_MAP;
        record.TitleId = ReadIfrField<UINT16>(form, at);
        break;
      }
    }
  } else {
    record.TitleId = IFR_FIELD(form, EFI_IFR_FORM, FormTitle);
  }
  if (!CompiledPageGuids.Contains(Parse.Guid) && record.ParentPageNumber == 0) {
    record.TitleId = Parse.Title;
    record.Flags |= NewFormSetPageFlags();
  }

  // What a form holds lies in its scope; a form that opens none holds nothing, and a walk from it would
  // run on to whatever END follows, or off the package.
  FORM_WALK walk{&page};
  if (form->Scope) TRY(WalkForm(walk, NextOpcode(form), nullptr));
  next = SkipScope(form);
  if (AsPage(page).ControlCount >= PAGE_CONTROL_WARNING_COUNT) {
    ShowUnrecoverableError(u"Reached QVE Maximum supported Controls");
  }
  return AppendPage(std::move(page));
}

}  // namespace

const EFI_GUID* FormSetGuidOf(const PoolBuffer& package) {
  const EFI_IFR_OP_HEADER* first = FirstOpcode(package);
  if (!first || first->OpCode != EFI_IFR_FORM_SET_OP || first->Length < sizeof(EFI_IFR_FORM_SET))
    return nullptr;
  return &reinterpret_cast<const EFI_IFR_FORM_SET*>(first)->Guid;
}

void CloseFormPageGap(UINT16 formId, UINT16 kept, UINT16 discarded) {
  for (FORM_PAGE_ENTRY& entry : FormPageMap) {
    if (entry.FormId == formId) entry.Page = kept;
    if (entry.ParentPage == discarded) entry.ParentPage = kept;
    if (entry.Page > discarded) --entry.Page;
    if (entry.ParentPage > discarded) --entry.ParentPage;
  }
}

UINT16 GetFormPage(UINT16 formId) {
  for (const FORM_PAGE_ENTRY& entry : FormPageMap) {
    if (entry.FormId == formId) return entry.Page;
  }
  return 0;
}

UINTN ConvertIfrValue(UINT8 type, ByteView value, UINTN givenWidth, PoolBuffer& out,
                      const EFI_IFR_OP_HEADER* opcode) {
  UINTN width = IfrValueWidth(type);
  ByteView source = value;
  UINT64 constant = 0;
  if (type == EFI_IFR_TYPE_BUFFER || type == EFI_IFR_TYPE_REF) width = givenWidth;
  if (type == EFI_IFR_TYPE_OTHER) {
    width = 0;
    const EFI_IFR_OP_HEADER* inner = opcode && opcode->Scope ? NextOpcode(opcode) : nullptr;
    if (inner && inner->OpCode == EFI_IFR_VALUE_OP && inner->Scope) {
      const EFI_IFR_OP_HEADER* held = NextOpcode(inner);
      if (held->OpCode >= EFI_IFR_UINT8_OP && held->OpCode <= EFI_IFR_UINT64_OP) {
        width = UINTN{1} << (held->OpCode - EFI_IFR_UINT8_OP);
        constant = ByteView(held, held->Length).Clip(2, width).ToNumber();
        source = BytesOf(constant);
      }
    }
  }
  if (width == 0 || EFI_ERROR(out.Resize(width))) return 0;
  std::fill(out.begin(), out.end(), UINT8{0});
  source.Clip(0, width).CopyTo({out.data(), out.size()});
  return width;
}

EFI_STATUS AppendVariable(const VARIABLE_RECORD& record, UINT32& index) {
  if (Lists.Variables.size() >= VARIABLE_WARNING_COUNT) {
    ShowUnrecoverableError(u"Reached QVE Maximum supported variables");
  }
  TRY(Lists.Variables.Append(record));
  index = static_cast<UINT32>(Lists.Variables.size() - 1);
  return EFI_SUCCESS;
}

UINT32 AddPageId(const EFI_GUID& formSet, UINT16 classCode, UINT16 subclass) {
  for (UINT32 i = 0; i < Lists.PageIds.size(); ++i) {
    const PAGE_ID_RECORD& id = Lists.PageIds[i];
    if (id.FormSetGuid == formSet && id.Class == classCode && id.Subclass == subclass) return i;
  }
  UINT32 index = 0;
  return EFI_ERROR(AppendPageId({formSet, classCode, subclass}, index)) ? 0 : index;
}

EFI_STATUS AppendPageId(const PAGE_ID_RECORD& record, UINT32& index) {
  TRY(Lists.PageIds.Append(record));
  index = static_cast<UINT32>(Lists.PageIds.size() - 1);
  return EFI_SUCCESS;
}

UINT16 GetCheckboxControlType(const CONTROL_RECORD& control) {
  const EFI_IFR_OP_HEADER* checkbox = control.Opcode;
  if (!checkbox || !checkbox->Scope) return CONTROL_TYPE_ONE_OF_ALT;
  const EFI_IFR_OP_HEADER* end = SkipScope(checkbox);
  for (auto* op = NextOpcode(checkbox); op != end; op = NextOpcode(op)) {
    if (op->OpCode == EFI_IFR_GUID_OP && IfrGuidAt(op, 2) == MARKED_CHECKBOX_GUID)
      return CONTROL_TYPE_MARKED_CHECKBOX;
  }
  return CONTROL_TYPE_ONE_OF_ALT;
}

EFI_STATUS ShowUnrecoverableError(const CHAR16* message) {
  constexpr UINTN SHOWN_SECONDS = 20;
  if (!ConOut()) return EFI_NOT_READY;
  const EFI_STATUS status = ShowTimedMessageBox(u" Unrecoverable Error", message, SHOWN_SECONDS);
  if (EFI_ERROR(status)) ConOut()->OutputString(ConOut(), message);
  return status;
}

EFI_STATUS FindVarStoreIndex(UINT16 varStoreId, EFI_HII_HANDLE handle, UINT32& index) {
  for (UINT32 i = 0; i < VariableCount(); ++i) {
    const VARIABLE_RECORD* variable = GetVariableRecord(i);
    if (variable->VarStoreId == varStoreId && variable->HiiHandle == handle) {
      index = i;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS ParseFormsPackage(FORM_SET_RECORD& formSet) {
  const ByteView package = formSet.FormsPackage;
  const auto header = package.Read<EFI_HII_PACKAGE_HEADER>();
  if (!header || header->Type != EFI_HII_PACKAGE_FORMS) return EFI_UNSUPPORTED;
  const ByteView opcodes = package.Clip(0, header->Length);
  TRY(ValidateFormsPackage(opcodes));

  Parse = {};
  Parse.Handle = formSet.HiiHandle;
  VarStoreMap.Reset();
  ScopeExit forgetMap([] {
    VarStoreMap.Reset();
    FormPageMap.Reset();
  });

  PoolArray<UINT8> scopes;
  const auto* end = OpcodeAt(opcodes.data(), opcodes.size());
  for (const EFI_IFR_OP_HEADER* op = FirstOpcode(formSet.FormsPackage); op < end;) {
    const UINT8 code = op->OpCode;
    switch (code) {
      case EFI_IFR_FORM_SET_OP: {
        Parse.Guid = IFR_FIELD(op, EFI_IFR_FORM_SET, Guid);
        Parse.Title = IFR_FIELD(op, EFI_IFR_FORM_SET, FormSetTitle);
        UINT32 setup = 0;
        if (!FindSetupVariable(Parse.Guid, setup)) {
          VARIABLE_RECORD implicit{};
          implicit.Guid = Parse.Guid;
          CopyString(implicit.Name, u"Setup");
          implicit.Attributes = 7;
          TRY(AppendVariable(implicit, setup));
        }
        TRY(MapVarStore(0, setup));
        const UINT16 firstPage = static_cast<UINT16>(ListPageCount());
        TRY(BuildFormMap(op, firstPage));
        CONTROL_RECORD link{};
        link.HiiHandle = Parse.Handle;
        link.ControlType = CONTROL_TYPE_REF;
        link.DestinationPage = firstPage;
        link.Flags = CONTROL_FLAG_VALID;
        TRY(AppendRootGoto(link));
        break;
      }
      case EFI_IFR_SUPPRESS_IF_OP:
      case EFI_IFR_GRAY_OUT_IF_OP:
      case EFI_IFR_DISABLE_IF_OP:
        if (!Parse.FormSetConditional) Parse.FormSetConditional = op;
        break;
      case EFI_IFR_VARSTORE_OP:
      case EFI_IFR_VARSTORE_NAME_VALUE_OP:
      case EFI_IFR_VARSTORE_EFI_OP: TRY(ParseVarStore(op)); break;
      case EFI_IFR_GUID_OP: {
        const UINT8 extended = ReadIfrField<UINT8>(op, offsetof(EFI_IFR_GUID_CLASS, ExtendOpCode));
        if (extended == EFI_IFR_EXTEND_OP_CLASS) Parse.Class = IFR_FIELD(op, EFI_IFR_GUID_CLASS, Class);
        if (extended == EFI_IFR_EXTEND_OP_SUBCLASS) Parse.Subclass = IFR_FIELD(op, EFI_IFR_GUID_CLASS, Class);
        break;
      }
      case EFI_IFR_FORM_OP:
      case EFI_IFR_FORM_MAP_OP: {
        const EFI_IFR_OP_HEADER* next = nullptr;
        TRY(ParseForm(op, next));
        op = next;
        continue;
      }
      case EFI_IFR_END_OP: {
        if (scopes.empty()) break;
        const UINT8 opener = scopes.back();
        scopes.Resize(scopes.size() - 1);
        if (opener == EFI_IFR_SUPPRESS_IF_OP || opener == EFI_IFR_GRAY_OUT_IF_OP ||
            opener == EFI_IFR_DISABLE_IF_OP) {
          Parse.FormSetConditional = nullptr;
        }
        if (opener == EFI_IFR_FORM_SET_OP) op = end;  // the END of the form set ends the walk
        break;
      }
      default: break;
    }
    if (op >= end) break;
    if (code != EFI_IFR_END_OP && op->Scope) TRY(scopes.Append(code));
    op = NextOpcode(op);
  }
  formSet.Parsed = true;
  return EFI_SUCCESS;
}
