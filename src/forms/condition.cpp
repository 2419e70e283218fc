// Control conditions: whether a control is shown, hidden, greyed or (for a check) in error, from the
// conditionals around it in its IFR and from its access level.
#include "boot/passwords.h"
#include "forms/engine.h"
#include "forms/upcalls.h"
#include "generated/foyer_strings.h"

namespace {

constexpr UINTN MAX_OPEN_SCOPES = 50;

// The standard-method form maps' READ, WRITE and DEFAULT expressions run before the condition is read.
void RunQuestionExpressions(const CONTROL_RECORD& control) {
  const EFI_IFR_OP_HEADER* question = control.Opcode;
  if (!question || !question->Scope) return;
  const EFI_IFR_OP_HEADER* end = SkipScope(question);
  for (auto* op = NextOpcode(question); op != end; op = NextOpcode(op)) {
    EXPRESSION_VALUE value{};
    if (op->OpCode == EFI_IFR_READ_OP) {
      EvaluateSimpleExpression(op, control, value);
      if (value.Type != EFI_IFR_TYPE_UNDEFINED)
        WriteReadResult(control.QuestionId, control.PageNumber, value);
    } else if (op->OpCode == EFI_IFR_WRITE_OP) {
      EvaluateSimpleExpression(op, control, value);
    } else if (op->OpCode == EFI_IFR_DEFAULT_OP && NextOpcode(op)->OpCode == EFI_IFR_VALUE_OP) {
      EvaluateSimpleExpression(NextOpcode(op), control, value);
    }
  }
}

UINT8 ApplyAccessLevel(const CONTROL_RECORD& control, UINT8 condition) {
  constexpr UINT32 USER = 1;
  const bool user = GetPasswordLevel() == USER;
  switch (control.AccessLevel()) {
    case 1: return COND_NORMAL;
    case 2: return user ? COND_GRAYED : COND_NORMAL;
    case 3: return user ? COND_HIDDEN : COND_NORMAL;
    default: return condition;
  }
}

UINT8 CodeOf(UINT8 conditional) {
  switch (conditional) {
    case EFI_IFR_SUPPRESS_IF_OP:
    case EFI_IFR_DISABLE_IF_OP: return COND_HIDDEN;
    case EFI_IFR_GRAY_OUT_IF_OP: return COND_GRAYED;
    case EFI_IFR_INCONSISTENT_IF_OP: return COND_INCONSISTENT;
    case EFI_IFR_NO_SUBMIT_IF_OP: return COND_NO_SUBMIT;
    default: return COND_NORMAL;
  }
}

// Evaluates the conditional at the position; a failed evaluation is FALSE.
bool EvaluateAt(CONTROL_RECORD& probe, const EFI_IFR_OP_HEADER* position, UINTN& step) {
  probe.Conditional = position;
  EXPRESSION_VALUE value{};
  UINTN end = 0;
  if (EFI_ERROR(EvaluateExpression(probe, value, end))) {
    step = GetScopeLength(position);
    return false;
  }
  step = end;
  return value.Value[0] != 0;
}

// The conditionals between the first one and the control, folded innermost to outermost.
UINT8 WalkConditionals(const CONTROL_RECORD& control) {
  CONTROL_RECORD probe = control;
  UINT8 codes[MAX_OPEN_SCOPES] = {};
  UINTN open = 0, unrecorded = 0;
  const auto openScope = [&](UINT8 code) {
    if (open < MAX_OPEN_SCOPES) {
      codes[open++] = code;
    } else {
      ++unrecorded;
    }
  };

  for (const EFI_IFR_OP_HEADER* op = control.Conditional;;) {
    UINTN step = op->Length;
    const UINT8 code = op->OpCode;
    bool stop = false;
    if (IsConditionalOpcode(code)) {
      const bool truth = EvaluateAt(probe, op, step);
      openScope(truth ? CodeOf(code) : UINT8{COND_NORMAL});
      stop = code == EFI_IFR_INCONSISTENT_IF_OP || code == EFI_IFR_NO_SUBMIT_IF_OP;
      if (step == 0) step = op->Length;
    } else if (code == EFI_IFR_FORM_OP || code == EFI_IFR_FORM_MAP_OP) {
      openScope(COND_NORMAL);
    } else if (code == EFI_IFR_END_OP) {
      if (unrecorded != 0) {
        --unrecorded;
      } else if (open != 0) {
        codes[--open] = 0;
      } else {
        break;  // the walk has left the scopes around the control
      }
    } else if (op == control.Opcode) {
      stop = true;
    } else {
      step = OpcodeDistance(op, SkipScope(op));
    }
    if (stop) break;
    op = OpcodeAt(op, step);
  }

  UINT8 result = COND_NORMAL;
  for (UINTN i = open; i-- != 0;) {
    const UINT8 outer = codes[i];
    if (result == COND_NORMAL) {
      result = outer;
    } else if (result == COND_GRAYED) {
      if (outer != COND_NORMAL) result = outer;
    } else if (result == COND_INCONSISTENT || result == COND_NO_SUBMIT) {
      result = outer;
    }
  }
  return result;
}

}  // namespace

UINT8 GetControlCondition(const CONTROL_RECORD& control) {
  if (control.Flags & CONTROL_FLAG_EXPRESSIONS) RunQuestionExpressions(control);
  const EFI_IFR_OP_HEADER* first = control.Conditional;
  if (!first) return ApplyAccessLevel(control, COND_NORMAL);

  CONTROL_RECORD probe = control;
  UINTN step = 0;
  UINT8 condition = COND_NORMAL;
  if (IsConditionalOpcode(first->OpCode) && EvaluateAt(probe, first, step) &&
      first->OpCode != EFI_IFR_GRAY_OUT_IF_OP) {
    condition = CodeOf(first->OpCode);
  } else if (IsConditionalOpcode(first->OpCode)) {
    condition = WalkConditionals(control);
  }
  return ApplyAccessLevel(control, condition);
}

UINT8 GetOptionCondition(const CONTROL_RECORD& control, const EFI_IFR_OP_HEADER* conditional,
                         const EFI_IFR_OP_HEADER* option) {
  CONTROL_RECORD probe{};
  probe.HiiHandle = control.HiiHandle;
  probe.PageNumber = control.PageNumber;
  probe.QuestionId = control.QuestionId;
  probe.Conditional = conditional;
  probe.Opcode = option;
  return GetControlCondition(probe);
}

bool ShowConditionError(const CONTROL_RECORD& control, EFI_STRING_ID title, EFI_STRING_ID message) {
  RunConditionMessageBox(control.HiiHandle, title, message);
  return true;
}

namespace {

bool CheckPage(const PAGE_RECORD& page, UINT16 type, UINT8 failing, EFI_STRING_ID title) {
  for (UINT32 i = 0; i < page.ControlCount; ++i) {
    const CONTROL_RECORD& control = *PageControl(page, i);
    if (control.ControlType != type || GetControlCondition(control) != failing) continue;
    const EFI_STRING_ID message = IFR_FIELD(control.Conditional, EFI_IFR_INCONSISTENT_IF, Error);
    return ShowConditionError(control, title, message);
  }
  return false;
}

}  // namespace

bool CheckPageInconsistency(const PAGE_RECORD& page) {
  return CheckPage(page, CONTROL_TYPE_INCONSISTENT, COND_INCONSISTENT, STR_INCONSISTENCY_ERROR);
}

bool CheckNoSubmit() {
  for (UINT32 number = 0; number < PageCount(); ++number) {
    PAGE_RECORD* page = nullptr;
    GetPageInfo(number, &page);
    if (page->HiiHandle && page->HiiHandle != REMOVED_FORM_SET_HANDLE &&
        CheckPage(*page, CONTROL_TYPE_NO_SUBMIT, COND_NO_SUBMIT, STR_SUBMIT_ERROR)) {
      return true;
    }
  }
  return false;
}

UINT16 GetExpressionDefault(const CONTROL_RECORD& control, MutableBytes buffer) {
  const EFI_IFR_OP_HEADER* question = control.Opcode;
  if (!question || !question->Scope) return 0;
  const EFI_IFR_OP_HEADER* end = SkipScope(question);
  const EFI_IFR_OP_HEADER* defaultOp = nullptr;
  for (auto* op = NextOpcode(question); op != end && !defaultOp; op = NextOpcode(op)) {
    if (op->OpCode == EFI_IFR_DEFAULT_OP) defaultOp = op;
  }
  if (!defaultOp) return 0;
  CONTROL_RECORD probe{};
  probe.HiiHandle = control.HiiHandle;
  probe.PageNumber = control.PageNumber;
  probe.QuestionId = control.QuestionId;
  probe.Conditional = NextOpcode(defaultOp);
  probe.Opcode = SkipScope(defaultOp);
  EXPRESSION_VALUE value{};
  UINTN endOffset = 0;
  if (EFI_ERROR(EvaluateExpression(probe, value, endOffset))) return 0;
  PoolBuffer bytes;
  const UINTN width =
      ConvertIfrValue(value.Type, BytesOf(value.Value), GetControlStorageWidth(control), bytes, nullptr);
  ByteView(bytes).CopyTo(buffer);
  return static_cast<UINT16>(width);
}
