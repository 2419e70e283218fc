// Question accessors: what the screen objects, the browser and the platform's pages ask of a question,
// so that none of them decodes IFR itself.
#include <algorithm>

#include "forms/engine.h"
#include "forms/upcalls.h"
#include "generated/foyer_strings.h"
#include "support/hii_string.h"
#include "support/scope.h"
#include "support/variable.h"

constinit UINT32 AccessorCurrentPage = 0;

namespace {

bool Is(const EFI_IFR_OP_HEADER* opcode, std::initializer_list<UINT8> codes) {
  return opcode && std::find(codes.begin(), codes.end(), opcode->OpCode) != codes.end();
}

PAGE_RECORD* PageOf(const CONTROL_RECORD& control) {
  PAGE_RECORD* page = nullptr;
  return EFI_ERROR(GetPageInfo(control.PageNumber, &page)) ? nullptr : page;
}

// The value of a ONE_OF_OPTION by its type; an unknown type reads one byte.
UINT64 OptionValue(const EFI_IFR_OP_HEADER* option) {
  const UINT8 type = IFR_FIELD(option, EFI_IFR_ONE_OF_OPTION, Type);
  const UINTN width = type <= EFI_IFR_TYPE_NUM_SIZE_64 ? IfrValueWidth(type) : 1;
  return ByteView(option, option->Length).Clip(sizeof(EFI_IFR_ONE_OF_OPTION), width).ToNumber();
}

// Calls visit(option) for every ONE_OF_OPTION of the question that no SUPPRESS_IF inside its scope hides.
template <class Visit>
void CollectOptions(const CONTROL_RECORD& control, Visit visit) {
  const EFI_IFR_OP_HEADER* question = control.Opcode;
  if (!question || !question->Scope) return;
  const EFI_IFR_OP_HEADER* end = SkipScope(question);
  const EFI_IFR_OP_HEADER* outerSuppress = nullptr;
  UINTN depth = 0, suppressDepth = 0;
  for (auto* op = NextOpcode(question); op != end; op = NextOpcode(op)) {
    if (op->OpCode == EFI_IFR_END_OP) {
      if (depth != 0 && --depth < suppressDepth) outerSuppress = nullptr;
      continue;
    }
    if (op->OpCode == EFI_IFR_SUPPRESS_IF_OP && !outerSuppress) {
      outerSuppress = op;
      suppressDepth = depth + 1;
    }
    if (op->OpCode == EFI_IFR_ONE_OF_OPTION_OP &&
        (!outerSuppress || GetOptionCondition(control, outerSuppress, op) != COND_HIDDEN)) {
      if (!visit(op)) return;
    }
    if (op->Scope) ++depth;
  }
}

}  // namespace

UINT32 CurrentAccessorPage() {
  UINT32 page = 0;
  return GetScreenCurrentPage(page) ? page : AccessorCurrentPage;
}

EFI_STRING_ID GetIfrHelp(const EFI_IFR_OP_HEADER* opcode) {
  return Is(opcode, {EFI_IFR_TEXT_OP, EFI_IFR_ONE_OF_OP, EFI_IFR_NUMERIC_OP, EFI_IFR_PASSWORD_OP,
                     EFI_IFR_ACTION_OP, EFI_IFR_RESET_BUTTON_OP, EFI_IFR_REF_OP, EFI_IFR_DATE_OP,
                     EFI_IFR_TIME_OP, EFI_IFR_STRING_OP, EFI_IFR_ORDERED_LIST_OP})
             ? IfrStatementHelp(opcode)
             : 0;
}

EFI_STRING_ID GetIfrPrompt(const EFI_IFR_OP_HEADER* opcode) {
  return Is(opcode, {EFI_IFR_ONE_OF_OP, EFI_IFR_CHECKBOX_OP, EFI_IFR_NUMERIC_OP, EFI_IFR_PASSWORD_OP,
                     EFI_IFR_ACTION_OP, EFI_IFR_RESET_BUTTON_OP, EFI_IFR_REF_OP, EFI_IFR_DATE_OP,
                     EFI_IFR_TIME_OP, EFI_IFR_STRING_OP, EFI_IFR_ORDERED_LIST_OP})
             ? IfrStatementPrompt(opcode)
             : 0;
}

UINT16 GetIfrQuestionId(const EFI_IFR_OP_HEADER* opcode) {
  return Is(opcode, {EFI_IFR_ONE_OF_OP, EFI_IFR_CHECKBOX_OP, EFI_IFR_NUMERIC_OP, EFI_IFR_PASSWORD_OP,
                     EFI_IFR_ACTION_OP, EFI_IFR_REF_OP, EFI_IFR_DATE_OP, EFI_IFR_TIME_OP, EFI_IFR_STRING_OP,
                     EFI_IFR_ORDERED_LIST_OP})
             ? IfrQuestionId(opcode)
             : 0;
}

EFI_STRING_ID GetIfrTitle(const EFI_IFR_OP_HEADER* opcode) {
  if (!opcode) return 0;
  switch (opcode->OpCode) {
    case EFI_IFR_FORM_OP: return IFR_FIELD(opcode, EFI_IFR_FORM, FormTitle);
    case EFI_IFR_SUBTITLE_OP: return IFR_FIELD(opcode, EFI_IFR_SUBTITLE, Statement.Prompt);
    case EFI_IFR_FORM_SET_OP: return IFR_FIELD(opcode, EFI_IFR_FORM_SET, FormSetTitle);
    default: return 0;
  }
}

namespace {

// NUMERIC's minimum, maximum and step follow its flags in the width of its size bits.
UINT64 NumericLimit(const EFI_IFR_OP_HEADER* opcode, UINTN index) {
  const UINTN width = UINTN{1} << (IfrOpcodeFlags(opcode) & EFI_IFR_NUMERIC_SIZE);
  return ByteView(opcode, opcode->Length).Clip(sizeof(EFI_IFR_NUMERIC) + index * width, width).ToNumber();
}

}  // namespace

UINT64 GetIfrMinimum(const EFI_IFR_OP_HEADER* opcode) {
  if (!opcode) return 0;
  switch (opcode->OpCode) {
    case EFI_IFR_NUMERIC_OP: return NumericLimit(opcode, 0);
    case EFI_IFR_PASSWORD_OP: return IFR_FIELD(opcode, EFI_IFR_PASSWORD, MinSize);
    case EFI_IFR_STRING_OP: return IFR_FIELD(opcode, EFI_IFR_STRING, MinSize);
    default: return 0;
  }
}

UINT64 GetIfrMaximum(const EFI_IFR_OP_HEADER* opcode) {
  if (!opcode) return 0;
  switch (opcode->OpCode) {
    case EFI_IFR_NUMERIC_OP: return NumericLimit(opcode, 1);
    case EFI_IFR_PASSWORD_OP: return IFR_FIELD(opcode, EFI_IFR_PASSWORD, MaxSize);
    case EFI_IFR_STRING_OP: return IFR_FIELD(opcode, EFI_IFR_STRING, MaxSize);
    default: return 0;
  }
}

UINT16 GetIfrStorageWidth(const EFI_IFR_OP_HEADER* opcode) {
  if (!opcode) return 0;
  switch (opcode->OpCode) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_NUMERIC_OP:
      return static_cast<UINT16>(1u << (IfrOpcodeFlags(opcode) & EFI_IFR_NUMERIC_SIZE));
    case EFI_IFR_CHECKBOX_OP: return 1;
    case EFI_IFR_PASSWORD_OP: return static_cast<UINT16>(IFR_FIELD(opcode, EFI_IFR_PASSWORD, MaxSize) * 2);
    case EFI_IFR_STRING_OP: return static_cast<UINT16>(IFR_FIELD(opcode, EFI_IFR_STRING, MaxSize) * 2);
    case EFI_IFR_DATE_OP: return 4;
    case EFI_IFR_TIME_OP: return 3;
    default: return 0;
  }
}

UINT16 GetIfrVarOffset(const EFI_IFR_OP_HEADER* opcode) {
  const bool question =
      opcode && ((opcode->OpCode >= EFI_IFR_ONE_OF_OP && opcode->OpCode <= EFI_IFR_PASSWORD_OP) ||
                 Is(opcode, {EFI_IFR_ACTION_OP, EFI_IFR_RESET_BUTTON_OP, EFI_IFR_REF_OP, EFI_IFR_DATE_OP,
                             EFI_IFR_TIME_OP, EFI_IFR_STRING_OP, EFI_IFR_ORDERED_LIST_OP}));
  if (!question) return 0;
  PAGE_RECORD* page = nullptr;
  UINT32 index = 0;
  if (!EFI_ERROR(GetPageInfo(CurrentAccessorPage(), &page)) &&
      !EFI_ERROR(FindVarStoreIndex(IfrVarStoreId(opcode), page->HiiHandle, index)) &&
      (GetVariableRecord(index)->Flags & VARIABLE_FLAG_NAME_VALUE)) {
    return 0;
  }
  return IfrQuestionVarOffset(opcode);
}

UINT16 GetControlStorageWidth(const CONTROL_RECORD& control) {
  switch (control.ControlType) {
    case CONTROL_TYPE_TEXT: return 2;
    case CONTROL_TYPE_DATE: return 4;
    case CONTROL_TYPE_TIME: return 3;
    case CONTROL_TYPE_ORDERED_LIST: return IFR_FIELD(control.Opcode, EFI_IFR_ORDERED_LIST, MaxContainers);
    case CONTROL_TYPE_ONE_OF:
    case CONTROL_TYPE_ONE_OF_ALT:
    case CONTROL_TYPE_NUMERIC:
    case CONTROL_TYPE_PASSWORD:
    case CONTROL_TYPE_STRING: return GetIfrStorageWidth(control.Opcode);
    default: return 0;
  }
}

bool IsDirectVariable(UINT32 index, const VARIABLE_RECORD& variable) {
  return (variable.Flags & VARIABLE_FLAG_EFI_VARSTORE) || (index >= 1 && index <= 15) ||
         (index >= 22 && index <= 25);
}

bool IsEncodedPasswordQuestion(const CONTROL_RECORD& control) {
  return control.VariableIndex == VARIABLE_INDEX_SETUP_PASSWORD ||
         control.VariableIndex == VARIABLE_INDEX_DRIVE_SECURITY;
}

PoolBuffer CloneControlOpcodes(UINTN extraOptions, CONTROL_RECORD& control) {
  constexpr UINTN OPTION_ROOM = 28;
  if (!control.Opcode) return {};
  const EFI_IFR_OP_HEADER* from =
      control.Conditional && control.Conditional < control.Opcode ? control.Conditional : control.Opcode;
  const UINTN lead = OpcodeDistance(from, control.Opcode);
  const UINTN size = lead + control.Opcode->Length;
  PoolBuffer copy = PoolBuffer::Zeroed(size + extraOptions * OPTION_ROOM);
  if (!copy) return {};
  ByteView(from, size).CopyTo({copy.data(), size});
  if (control.Conditional && control.Conditional < control.Opcode)
    control.Conditional = OpcodeAt(copy.data(), 0);
  control.Opcode = OpcodeAt(copy.data(), lead);
  return copy;
}

EFI_STATUS GetOptionList(const CONTROL_RECORD& control, OPTION_LIST& list) {
  constexpr UINTN GROWTH = 10;
  list = OPTION_LIST{};
  if (control.Opcode && control.Opcode->OpCode == EFI_IFR_CHECKBOX_OP) {
    list.HiiHandle = OWN_HII_PACKAGE;
    if (EFI_ERROR(
            list.StringIds.AppendAll(std::initializer_list<EFI_STRING_ID>{STR_DISABLED, STR_ENABLED})) ||
        EFI_ERROR(list.Values.AppendAll(std::initializer_list<UINT64>{0, 1}))) {
      return EFI_OUT_OF_RESOURCES;
    }
  } else {
    list.HiiHandle = control.HiiHandle;
    if (EFI_ERROR(list.StringIds.Reserve(GROWTH)) || EFI_ERROR(list.Values.Reserve(GROWTH))) {
      return EFI_OUT_OF_RESOURCES;
    }
    EFI_STATUS status = EFI_SUCCESS;
    CollectOptions(control, [&](const EFI_IFR_OP_HEADER* option) {
      status = list.StringIds.Append(IFR_FIELD(option, EFI_IFR_ONE_OF_OPTION, Option));
      if (!EFI_ERROR(status)) status = list.Values.Append(OptionValue(option));
      return !EFI_ERROR(status);
    });
    TRY(status);
  }
  if (control.Flags & CONTROL_FLAG_CALLBACK) {
    list.Callback = true;
    list.QuestionId = control.QuestionId;
  }
  return EFI_SUCCESS;
}

void GetOptionValueType(const CONTROL_RECORD& control, UINT8& type, UINT8& size) {
  CollectOptions(control, [&](const EFI_IFR_OP_HEADER* option) {
    switch (IFR_FIELD(option, EFI_IFR_ONE_OF_OPTION, Type)) {
      case EFI_IFR_TYPE_NUM_SIZE_16: type = EFI_IFR_TYPE_NUM_SIZE_16, size = 2; break;
      case EFI_IFR_TYPE_NUM_SIZE_32: type = EFI_IFR_TYPE_NUM_SIZE_32, size = 4; break;
      case EFI_IFR_TYPE_NUM_SIZE_64: type = EFI_IFR_TYPE_NUM_SIZE_64, size = 8; break;
      default: type = EFI_IFR_TYPE_NUM_SIZE_8, size = 1; break;
    }
    return false;
  });
}

INT16 GetSuppressIfValue(const EFI_IFR_OP_HEADER* conditional, const EFI_IFR_OP_HEADER* question) {
  if (!conditional || !question || conditional->OpCode != EFI_IFR_SUPPRESS_IF_OP || question <= conditional) {
    return -1;
  }
  // The SUPPRESS_IFs still open at the question, innermost last.
  const EFI_IFR_OP_HEADER* open[64];
  UINTN depth = 0, suppressCount = 0;
  UINTN suppressDepth[64];
  for (auto* op = conditional; op < question; op = NextOpcode(op)) {
    if (op->OpCode == EFI_IFR_END_OP) {
      if (depth == 0) return -1;
      --depth;
      while (suppressCount != 0 && suppressDepth[suppressCount - 1] > depth) --suppressCount;
      if (depth == 0) return -1;  // the conditional closed before the question
      continue;
    }
    if (op->Scope) {
      if (op->OpCode == EFI_IFR_SUPPRESS_IF_OP && suppressCount < std::size(open)) {
        open[suppressCount] = op;
        suppressDepth[suppressCount++] = depth + 1;
      }
      ++depth;
    }
  }
  if (suppressCount == 0) return -1;
  UINTN inner = 0;
  for (auto* op = NextOpcode(open[suppressCount - 1]); op < question; op = NextOpcode(op)) {
    if (op->OpCode == EFI_IFR_EQ_ID_VAL_OP)
      return static_cast<INT16>(IFR_FIELD(op, EFI_IFR_EQ_ID_VAL, Value));
    if (op->OpCode == EFI_IFR_END_OP) {
      if (inner == 0) return -1;
      --inner;
    } else if (op->Scope) {
      ++inner;
    }
  }
  return -1;
}

namespace {

// The EQ_ID_VAL or EQ_ID_VAL_LIST directly behind a SUPPRESS_IF or GRAY_OUT_IF, after an optional NOT.
const EFI_IFR_OP_HEADER* DirectCompare(const EFI_IFR_OP_HEADER* conditional) {
  if (!Is(conditional, {EFI_IFR_SUPPRESS_IF_OP, EFI_IFR_GRAY_OUT_IF_OP}) || !conditional->Scope)
    return nullptr;
  const EFI_IFR_OP_HEADER* op = NextOpcode(conditional);
  if (op->OpCode == EFI_IFR_NOT_OP) op = NextOpcode(op);
  return Is(op, {EFI_IFR_EQ_ID_VAL_OP, EFI_IFR_EQ_ID_VAL_LIST_OP}) ? op : nullptr;
}

// The first EQ_ID_VAL or EQ_ID_VAL_LIST inside a SUPPRESS_IF or GRAY_OUT_IF. A condition's expression comes
// before its question, so the walk ends there: the copy of a record for a special item holds its opcodes
// only up to the question, and the scope's END lies beyond it.
const EFI_IFR_OP_HEADER* FirstCompareInside(const EFI_IFR_OP_HEADER* conditional,
                                            const EFI_IFR_OP_HEADER* question) {
  if (!Is(conditional, {EFI_IFR_SUPPRESS_IF_OP, EFI_IFR_GRAY_OUT_IF_OP}) || !conditional->Scope)
    return nullptr;
  UINTN depth = 1;
  for (auto* op = NextOpcode(conditional); op < question && op->Length != 0; op = NextOpcode(op)) {
    if (Is(op, {EFI_IFR_EQ_ID_VAL_OP, EFI_IFR_EQ_ID_VAL_LIST_OP})) return op;
    if (op->OpCode == EFI_IFR_END_OP) {
      if (--depth == 0) return nullptr;
    } else if (op->Scope) {
      ++depth;
    }
  }
  return nullptr;
}

}  // namespace

UINT32 GetConditionVariable(const CONTROL_RECORD& control) {
  const EFI_IFR_OP_HEADER* compare = DirectCompare(control.Conditional);
  const PAGE_RECORD* page = PageOf(control);
  if (!compare || !page || !page->HiiHandle) return 0;
  const UINT16 question = IFR_FIELD(compare, EFI_IFR_EQ_ID_VAL, QuestionId);
  for (UINT32 i = 0; i < page->ControlCount; ++i) {
    const CONTROL_RECORD* other = PageControl(*page, i);
    if (other->Opcode && other->QuestionId == question) return other->VariableIndex;
  }
  for (UINT32 number = 0; number < PageCount(); ++number) {
    PAGE_RECORD* other = nullptr;
    GetPageInfo(number, &other);
    if (other == page || other->HiiHandle != page->HiiHandle) continue;
    for (UINT32 i = 0; i < other->ControlCount; ++i) {
      const CONTROL_RECORD* candidate = PageControl(*other, i);
      if (candidate->Opcode && candidate->QuestionId == question) return candidate->VariableIndex;
    }
  }
  return 0;
}

const EFI_IFR_OP_HEADER* FindConditionCompare(const CONTROL_RECORD& control, UINT32& variableIndex,
                                              SPECIAL_GUID_ENTRY** entry) {
  const EFI_IFR_OP_HEADER* conditional = control.Conditional;
  if (!conditional || !control.Opcode || control.Opcode <= conditional) return nullptr;
  CONTROL_RECORD probe = control;
  UINT32 index = variableIndex;
  while (conditional < control.Opcode) {
    if (const EFI_IFR_OP_HEADER* compare = FirstCompareInside(conditional, control.Opcode)) {
      const VARIABLE_RECORD* variable = GetVariableRecord(index);
      if (!variable) return nullptr;
      if (SPECIAL_GUID_ENTRY* special = FindSpecialGuidEntry(variable->Guid)) {
        if (entry) *entry = special;
        variableIndex = index;
        return compare;
      }
    }
    const UINTN step = GetScopeLength(conditional);
    if (step == 0) return nullptr;
    conditional = OpcodeAt(conditional, step);
    probe.Conditional = conditional;
    index = GetConditionVariable(probe);
  }
  return nullptr;
}

UINT16 GetConditionCompareValue(const CONTROL_RECORD& control, SPECIAL_GUID_ENTRY** entry) {
  UINT32 index = GetConditionVariable(control);
  const EFI_IFR_OP_HEADER* compare = FindConditionCompare(control, index, entry);
  if (!compare) return NOT_SPECIAL_CONTROL;
  if (compare->OpCode == EFI_IFR_EQ_ID_VAL_OP) return IFR_FIELD(compare, EFI_IFR_EQ_ID_VAL, Value);
  return ReadIfrField<UINT16>(compare, sizeof(EFI_IFR_EQ_ID_VAL_LIST));
}

EFI_STATUS GetDateTimeValue(const CONTROL_RECORD& control, EFI_TIME& time) {
  if (!control.Opcode) return ProgramRuntimeServices->GetTime(&time, nullptr);
  const UINT16 offset = GetIfrVarOffset(control.Opcode);
  switch (IfrOpcodeFlags(control.Opcode) & QF_DATE_STORAGE) {
    case QF_DATE_STORAGE_TIME: return ProgramRuntimeServices->GetTime(&time, nullptr);
    case QF_DATE_STORAGE_WAKEUP: {
      BOOLEAN enabled = 0, pending = 0;
      return ProgramRuntimeServices->GetWakeupTime(&enabled, &pending, &time);
    }
    case QF_DATE_STORAGE_NORMAL:
      if (control.Opcode->OpCode == EFI_IFR_TIME_OP) {
        EFI_HII_TIME value{};
        TRY(ReadVariableCache(control.VariableIndex, offset, sizeof(value), &value));
        time.Hour = value.Hour, time.Minute = value.Minute, time.Second = value.Second;
      } else {
        EFI_HII_DATE value{};
        TRY(ReadVariableCache(control.VariableIndex, offset, sizeof(value), &value));
        time.Year = value.Year, time.Month = value.Month, time.Day = value.Day;
      }
      return EFI_SUCCESS;
    default: return EFI_UNSUPPORTED;
  }
}

EFI_STATUS SetDateTimeValue(const CONTROL_RECORD& control, const EFI_TIME& time) {
  if (!control.Opcode) return ProgramRuntimeServices->SetTime(&time);
  const UINT16 offset = GetIfrVarOffset(control.Opcode);
  // A field out of range keeps the stored one when that is valid.
  const auto keep = [](UINT8 wanted, UINT8 stored, UINT8 maximum, UINT8 fallback) {
    return wanted <= maximum ? wanted : stored <= maximum ? stored : fallback;
  };
  switch (IfrOpcodeFlags(control.Opcode) & QF_DATE_STORAGE) {
    case QF_DATE_STORAGE_TIME: return ProgramRuntimeServices->SetTime(&time);
    case QF_DATE_STORAGE_WAKEUP: return ProgramRuntimeServices->SetWakeupTime(1, &time);
    case QF_DATE_STORAGE_NORMAL:
      if (control.Opcode->OpCode == EFI_IFR_TIME_OP) {
        EFI_HII_TIME stored{};
        ReadVariableCache(control.VariableIndex, offset, sizeof(stored), &stored);
        const EFI_HII_TIME value{keep(time.Hour, stored.Hour, 23, 0), keep(time.Minute, stored.Minute, 59, 0),
                                 keep(time.Second, stored.Second, 59, 0)};
        return WriteVariableCache(control.VariableIndex, offset, sizeof(value), &value);
      } else {
        EFI_HII_DATE stored{};
        ReadVariableCache(control.VariableIndex, offset, sizeof(stored), &stored);
        const EFI_HII_DATE value{time.Year, keep(time.Month, stored.Month, 12, 1),
                                 keep(time.Day, stored.Day, 31, 1)};
        return WriteVariableCache(control.VariableIndex, offset, sizeof(value), &value);
      }
    default: return EFI_UNSUPPORTED;
  }
}

EFI_STATUS RefreshQuestionValue(const CONTROL_RECORD& control) {
  const EFI_IFR_OP_HEADER* opcode = control.Opcode;
  if (!opcode) return EFI_UNSUPPORTED;
  UINTN width = GetIfrStorageWidth(opcode);
  UINTN storedWidth = GetControlStorageWidth(control);
  if (opcode->OpCode == EFI_IFR_ORDERED_LIST_OP) {
    UINT8 type = EFI_IFR_TYPE_NUM_SIZE_8, size = 1;
    GetOptionValueType(control, type, size);
    OPTION_LIST list;
    TRY(GetOptionList(control, list));
    width = storedWidth = size * list.Count();
  }
  const UINTN offset = GetIfrVarOffset(opcode);
  const VARIABLE_RECORD* variable = GetVariableRecord(control.VariableIndex);
  if (!variable) return EFI_SUCCESS;

  PoolBuffer stored;
  if (IsDirectVariable(control.VariableIndex, *variable)) {
    const PoolBuffer whole = ReadVariable({variable->Name, variable->Guid});
    stored = PoolBuffer::Zeroed(storedWidth);
    if (!stored) return EFI_OUT_OF_RESOURCES;
    if (ByteView(whole).Holds(offset, storedWidth)) ByteView(whole).Clip(offset, storedWidth).CopyTo(stored);
  } else if (offset + storedWidth <= variable->Size) {
    if (EFI_ERROR(ExtractVariableConfig(*variable, stored, offset, storedWidth))) stored.Reset();
  }
  if (!stored) return EFI_SUCCESS;

  if (width > storedWidth) return EFI_UNSUPPORTED;
  const UINT8 storage = IfrOpcodeFlags(opcode) & QF_DATE_STORAGE;
  const bool clock = opcode->OpCode == EFI_IFR_DATE_OP || opcode->OpCode == EFI_IFR_TIME_OP;
  if (clock && (storage == QF_DATE_STORAGE_TIME || storage == QF_DATE_STORAGE_WAKEUP)) return EFI_SUCCESS;
  switch (control.ControlType) {
    case CONTROL_TYPE_ONE_OF:
    case CONTROL_TYPE_ONE_OF_ALT:
    case CONTROL_TYPE_NUMERIC:
    case CONTROL_TYPE_PASSWORD:
    case CONTROL_TYPE_ORDERED_LIST:
    case CONTROL_TYPE_STRING:
    case CONTROL_TYPE_DATE:
    case CONTROL_TYPE_TIME: break;
    default: return EFI_UNSUPPORTED;
  }
  PoolBuffer cached = PoolBuffer::Zeroed(width);
  if (!cached) return EFI_OUT_OF_RESOURCES;
  TRY(ReadVariableCache(control.VariableIndex, offset, width, cached.data()));
  if (ByteView(cached) != ByteView(stored).Clip(0, width)) {
    return WriteVariableCache(control.VariableIndex, offset, width, stored.data());
  }
  if (control.Flags & CONTROL_FLAG_CALLBACK) {
    return RunControlCallback(control, control.QuestionId, 0, EFI_BROWSER_ACTION_RETRIEVE);
  }
  return EFI_SUCCESS;
}

EFI_STATUS SendActionConfig(const CONTROL_RECORD* control) {
  if (!control || !control->Opcode) return EFI_UNSUPPORTED;
  if (control->Opcode->Length != sizeof(EFI_IFR_ACTION)) return EFI_SUCCESS;
  const PoolString text =
      GetHiiString(control->HiiHandle, IFR_FIELD(control->Opcode, EFI_IFR_ACTION, QuestionConfig));
  if (text.empty() || !HiiConfigRoutingProtocol) return EFI_SUCCESS;
  ScopedValue routing(ConfigCallActive, true);
  EFI_STRING progress = nullptr;
  return HiiConfigRoutingProtocol->RouteConfig(HiiConfigRoutingProtocol, text.c_str(), &progress);
}
