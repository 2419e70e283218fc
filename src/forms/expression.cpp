// The two IFR expression machines: EvaluateExpression for the conditionals and VALUEs of every page, and
// EvaluateSimpleExpression for the READ, WRITE and DEFAULT expressions of standard-method form maps.
#include <algorithm>
#include <cstring>

#include "forms/engine.h"
#include "forms/upcalls.h"
#include "support/device_path.h"
#include "support/hii_string.h"
#include "support/print.h"
#include "support/protocol.h"
#include "uefi/services.h"

UINT64 EXPRESSION_VALUE::Number() const {
  UINT64 number;
  std::memcpy(&number, Value, sizeof(number));
  return number;
}

void EXPRESSION_VALUE::SetNumber(UINT8 type, UINT64 number) {
  Type = type;
  std::memset(Value, 0, sizeof(Value));
  std::memcpy(Value, &number, sizeof(number));
}

namespace {

constexpr UINT16 IFR_VERSION = 0x0231;
constexpr UINTN MAX_NUMBER_TEXT = 60;
constexpr UINTN MAX_RULE_NESTING = 8;

// Ends an evaluation with no value (a QUESTION_REF3 whose device path names more than one page).
constexpr EFI_STATUS NO_VALUE = EFI_ABORTED;

// The INCONSISTENT_IF or NO_SUBMIT_IF being evaluated; its records then answer for their question.
constinit const EFI_IFR_OP_HEADER* ActiveCheck = nullptr;
constinit UINT8 ActiveRules[MAX_RULE_NESTING];
constinit UINTN ActiveRuleCount = 0;
constinit EFI_UNICODE_COLLATION_PROTOCOL* Collation = nullptr;

EXPRESSION_VALUE Make(UINT8 type, UINT64 number = 0) {
  EXPRESSION_VALUE value{};
  value.SetNumber(type, number);
  return value;
}

EXPRESSION_VALUE Boolean(bool truth) { return Make(EFI_IFR_TYPE_BOOLEAN, truth ? 1 : 0); }

bool IsNumber(const EXPRESSION_VALUE& value, UINT8 highest = EFI_IFR_TYPE_DATE) {
  return value.Type <= highest;
}

// The operators that both machines know. Each operator's meaning is written once below; the machines
// differ only in the operand checks around it and in what an error leaves behind.
enum OPERATOR_FAMILY : UINT8 {
  OPERATOR_OTHER,
  OPERATOR_CONSTANT,    // UINT8 to UINT64
  OPERATOR_ARITHMETIC,  // two numbers to a number
  OPERATOR_COMPARISON,  // two values to a truth
  OPERATOR_LOGICAL,     // two truths to a truth
};

constexpr OPERATOR_FAMILY FamilyOf(UINT8 code) {
  switch (code) {
    case EFI_IFR_UINT8_OP:
    case EFI_IFR_UINT16_OP:
    case EFI_IFR_UINT32_OP:
    case EFI_IFR_UINT64_OP: return OPERATOR_CONSTANT;
    case EFI_IFR_BITWISE_AND_OP:
    case EFI_IFR_BITWISE_OR_OP:
    case EFI_IFR_SHIFT_LEFT_OP:
    case EFI_IFR_SHIFT_RIGHT_OP:
    case EFI_IFR_ADD_OP:
    case EFI_IFR_SUBTRACT_OP:
    case EFI_IFR_MULTIPLY_OP:
    case EFI_IFR_DIVIDE_OP:
    case EFI_IFR_MODULO_OP: return OPERATOR_ARITHMETIC;
    case EFI_IFR_EQUAL_OP:
    case EFI_IFR_NOT_EQUAL_OP:
    case EFI_IFR_GREATER_THAN_OP:
    case EFI_IFR_GREATER_EQUAL_OP:
    case EFI_IFR_LESS_THAN_OP:
    case EFI_IFR_LESS_EQUAL_OP: return OPERATOR_COMPARISON;
    case EFI_IFR_AND_OP:
    case EFI_IFR_OR_OP: return OPERATOR_LOGICAL;
    default: return OPERATOR_OTHER;
  }
}

// A constant opcode's value, with the type of its width.
EXPRESSION_VALUE ConstantOf(const EFI_IFR_OP_HEADER* op) {
  const auto type = static_cast<UINT8>(op->OpCode - EFI_IFR_UINT8_OP);
  return Make(type, ByteView(op, op->Length).Clip(2, UINTN{1} << type).ToNumber());
}

// An arithmetic operator on L and R; false for a zero divisor. MULTIPLY, DIVIDE and MODULO take the low
// 32 bits of R.
bool Calculate(UINT8 code, UINT64 left, UINT64 right, UINT64& result) {
  const auto right32 = static_cast<UINT32>(right);
  switch (code) {
    case EFI_IFR_BITWISE_AND_OP: result = left & right; return true;
    case EFI_IFR_BITWISE_OR_OP: result = left | right; return true;
    case EFI_IFR_SHIFT_LEFT_OP: result = left << (right & 63); return true;
    case EFI_IFR_SHIFT_RIGHT_OP: result = left >> (right & 63); return true;
    case EFI_IFR_ADD_OP: result = left + right; return true;
    case EFI_IFR_SUBTRACT_OP: result = left - right; return true;
    case EFI_IFR_MULTIPLY_OP: result = left * right32; return true;
    case EFI_IFR_DIVIDE_OP:
      if (right32 == 0) return false;
      result = left / right32;
      return true;
    default:
      if (right32 == 0) return false;
      result = left % right32;
      return true;
  }
}

// What R may be in a comparison: a truth, a number of up to 64 bits, or a string.
bool IsComparable(const EXPRESSION_VALUE& right) {
  return IsNumber(right, EFI_IFR_TYPE_BOOLEAN) || right.Type == EFI_IFR_TYPE_STRING;
}

// A comparison operator on the order of L against R (negative, zero or positive).
bool Holds(UINT8 code, INTN order) {
  switch (code) {
    case EFI_IFR_EQUAL_OP: return order == 0;
    case EFI_IFR_NOT_EQUAL_OP: return order != 0;
    case EFI_IFR_GREATER_THAN_OP: return order > 0;
    case EFI_IFR_GREATER_EQUAL_OP: return order >= 0;
    case EFI_IFR_LESS_THAN_OP: return order < 0;
    default: return order <= 0;
  }
}

bool IsTruth(const EXPRESSION_VALUE& value) { return value.Type == EFI_IFR_TYPE_BOOLEAN; }

// AND or OR of two truths.
bool Combine(UINT8 code, const EXPRESSION_VALUE& left, const EXPRESSION_VALUE& right) {
  return code == EFI_IFR_AND_OP ? (left.Value[0] && right.Value[0]) : (left.Value[0] || right.Value[0]);
}

// A question's value; one that is not found reads as NUM_SIZE_64 0.
EFI_STATUS QuestionValue(UINT16 id, UINT32 page, EXPRESSION_VALUE& value) {
  value = Make(EFI_IFR_TYPE_NUM_SIZE_64);
  return GetQuestionValue(id, page, value);
}

// CONDITIONAL: the first value pushed chooses between the second (when true) and the third.
const EXPRESSION_VALUE& Choose(const EXPRESSION_VALUE& condition, const EXPRESSION_VALUE& whenTrue,
                               const EXPRESSION_VALUE& otherwise) {
  return condition.Value[0] ? whenTrue : otherwise;
}

// The value stack of one evaluation. Each evaluation has its own, so a nested one (a rule) leaves the
// stack of the evaluation around it alone.
class EXPRESSION_STACK {
 public:
  EFI_STATUS PushValue(const EXPRESSION_VALUE& value) { return values_.Append(value); }
  EFI_STATUS PopValue(EXPRESSION_VALUE& value) {
    if (values_.empty()) return EFI_ACCESS_DENIED;
    value = values_.back();
    values_.Resize(values_.size() - 1);
    return EFI_SUCCESS;
  }
  UINTN Size() const { return values_.size(); }

 private:
  PoolArray<EXPRESSION_VALUE> values_;
};

PoolString TextOf(const CONTROL_RECORD& control, const EXPRESSION_VALUE& value) {
  if (value.Type != EFI_IFR_TYPE_STRING || value.StringId() == 0 || value.StringId() == INVALID_STRING_ID)
    return {};
  return GetHiiString(control.HiiHandle, value.StringId());
}

EFI_STATUS NewString(const CONTROL_RECORD& control, StringView text, EXPRESSION_VALUE& value) {
  const PoolString copy = DuplicateString(text);
  if (!copy) return EFI_OUT_OF_RESOURCES;
  const EFI_STRING_ID id = AddStringInAllLanguages(control.HiiHandle, copy.c_str());
  if (id == INVALID_STRING_ID) return EFI_OUT_OF_RESOURCES;
  value = Make(EFI_IFR_TYPE_STRING, id);
  return EFI_SUCCESS;
}

EFI_STATUS CompareValues(const EXPRESSION_VALUE& left, const EXPRESSION_VALUE& right, EFI_HII_HANDLE handle,
                         INTN& result) {
  if (left.Type >= EFI_IFR_TYPE_OTHER || right.Type >= EFI_IFR_TYPE_OTHER) return EFI_INVALID_PARAMETER;
  const bool leftString = left.Type == EFI_IFR_TYPE_STRING, rightString = right.Type == EFI_IFR_TYPE_STRING;
  if (!leftString && !rightString) {
    const auto difference = static_cast<INT64>(left.Number() - right.Number());
    result = difference < 0 ? -1 : difference > 0 ? 1 : 0;
    return EFI_SUCCESS;
  }
  if (leftString != rightString) return EFI_INVALID_PARAMETER;
  if (left.StringId() == 0 || right.StringId() == 0) return EFI_INVALID_PARAMETER;
  if (left.StringId() == right.StringId()) {
    result = 0;
    return EFI_SUCCESS;
  }
  if (!handle) return EFI_INVALID_PARAMETER;
  const PoolString a = GetHiiString(handle, left.StringId()), b = GetHiiString(handle, right.StringId());
  if (!a || !b) return EFI_INVALID_PARAMETER;
  const StringView x = a.view(), y = b.view();
  const auto mismatch = std::mismatch(x.begin(), x.end(), y.begin(), y.end());
  const INTN first = mismatch.first == x.end() ? 0 : *mismatch.first;
  const INTN second = mismatch.second == y.end() ? 0 : *mismatch.second;
  result = first - second;
  return EFI_SUCCESS;
}

// The question for a lookup from the page: on that page first, then on the handle's other pages. While a
// check is evaluated, a record on the page answers only when the check is its conditional (THIS inside it).
const CONTROL_RECORD* FindQuestion(UINT16 questionId, const PAGE_RECORD& page, bool checkRule) {
  const auto isCheck = [](const CONTROL_RECORD& control) {
    return control.ControlType == CONTROL_TYPE_INCONSISTENT || control.ControlType == CONTROL_TYPE_NO_SUBMIT;
  };
  const auto onPage = [&](const CONTROL_RECORD& control) {
    if (control.QuestionId != questionId) return false;
    if (checkRule && ActiveCheck) return control.Conditional == ActiveCheck;
    return !isCheck(control);
  };
  for (UINT32 i = 0; i < page.ControlCount; ++i) {
    if (const CONTROL_RECORD* control = PageControl(page, i); onPage(*control)) return control;
  }
  for (UINT32 number = 0; number < PageCount(); ++number) {
    PAGE_RECORD* other = nullptr;
    GetPageInfo(number, &other);
    if (other->HiiHandle != page.HiiHandle) continue;
    for (UINT32 i = 0; i < other->ControlCount; ++i) {
      const CONTROL_RECORD* control = PageControl(*other, i);
      if (control->QuestionId == questionId && !isCheck(*control)) return control;
    }
  }
  return nullptr;
}

bool IsLivePage(const PAGE_RECORD& page) {
  return page.HiiHandle && page.HiiHandle != REMOVED_FORM_SET_HANDLE;
}

EFI_STATUS ReadQuestionNumber(const CONTROL_RECORD& question, EXPRESSION_VALUE& value) {
  const UINTN width = std::min<UINTN>(GetIfrStorageWidth(question.Opcode), 8);
  UINT64 number = 0;
  if (width != 0)
    TRY(ReadVariableCache(question.VariableIndex, GetIfrVarOffset(question.Opcode), width, &number));
  value = Make(EFI_IFR_TYPE_NUM_SIZE_64, number);
  return EFI_SUCCESS;
}

// Whether a conditional's scope holds THIS.
bool ScopeHoldsThis(const EFI_IFR_OP_HEADER* conditional) {
  if (!conditional || !conditional->Scope) return false;
  const EFI_IFR_OP_HEADER* end = SkipScope(conditional);
  for (auto* op = NextOpcode(conditional); op != end; op = NextOpcode(op)) {
    if (op->OpCode == EFI_IFR_THIS_OP) return true;
  }
  return false;
}

}  // namespace

EFI_STATUS GetQuestionValue(UINT16 questionId, UINT32 pageNumber, EXPRESSION_VALUE& value) {
  PAGE_RECORD* page = nullptr;
  if (EFI_ERROR(GetPageInfo(pageNumber, &page)) || !IsLivePage(*page)) return EFI_NOT_FOUND;
  const CONTROL_RECORD* question = FindQuestion(questionId, *page, true);
  if (!question) return EFI_SUCCESS;
  if (question->Opcode) return ReadQuestionNumber(*question, value);

  // THIS inside a check: the check answers for the question in front of it.
  if (!ScopeHoldsThis(question->Conditional)) return EFI_UNSUPPORTED;
  const CONTROL_RECORD* owner = nullptr;
  for (UINT32 i = 0; i < page->ControlCount; ++i) {
    const CONTROL_RECORD* control = PageControl(*page, i);
    if (control == question) break;
    if (control->ControlType != CONTROL_TYPE_INCONSISTENT && control->ControlType != CONTROL_TYPE_NO_SUBMIT) {
      owner = control;
    }
  }
  if (!owner || !owner->Opcode) return EFI_SUCCESS;
  if (owner->Opcode->OpCode != EFI_IFR_STRING_OP) {
    const UINT16 ownerId = owner->QuestionId;
    const CONTROL_RECORD* byId = FindQuestion(ownerId, *page, false);
    return byId && byId->Opcode ? ReadQuestionNumber(*byId, value) : EFI_SUCCESS;
  }
  const UINTN width = GetIfrStorageWidth(owner->Opcode);
  PoolString text = PoolString::WithRoomFor(width / 2);
  if (!text) return EFI_OUT_OF_RESOURCES;
  TRY(ReadVariableCache(owner->VariableIndex, GetIfrVarOffset(owner->Opcode), width, text.data()));
  if (text.empty()) return EFI_NOT_STARTED;
  return NewString(*owner, text.view(), value);
}

EFI_STATUS WriteReadResult(UINT16 questionId, UINT32 pageNumber, const EXPRESSION_VALUE& value) {
  PAGE_RECORD* page = nullptr;
  if (EFI_ERROR(GetPageInfo(pageNumber, &page)) || !IsLivePage(*page)) return EFI_NOT_FOUND;
  const CONTROL_RECORD* question = FindQuestion(questionId, *page, false);
  if (!question || !question->Opcode) return EFI_SUCCESS;
  const UINTN width = std::min<UINTN>(GetIfrStorageWidth(question->Opcode), 8);
  return WriteVariableCache(question->VariableIndex, GetIfrVarOffset(question->Opcode), width, value.Value);
}

EFI_STATUS FindPageByFormSetGuid(const EFI_GUID& guid, UINT32& pageNumber) {
  for (UINT32 number = 0; number < PageCount(); ++number) {
    PAGE_RECORD* page = nullptr;
    GetPageInfo(number, &page);
    const PAGE_ID_RECORD* id = GetPageIdRecord(page->PageIdIndex);
    if (id && id->FormSetGuid == guid) {
      pageNumber = number;
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

UINTN GetScopeLength(const EFI_IFR_OP_HEADER* conditional) {
  if (!conditional || !IsConditionalOpcode(conditional->OpCode)) return 0;
  const EFI_IFR_OP_HEADER* first = NextOpcode(conditional);
  return OpcodeDistance(conditional, SkipScope(first));
}

namespace {

EFI_STATUS LocateCollation() {
  if (!Collation) Collation = Locate<EFI_UNICODE_COLLATION_PROTOCOL>();
  return Collation ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// One evaluation: the opcodes from a start up to the first that is no expression opcode.
class Evaluator {
 public:
  explicit Evaluator(const CONTROL_RECORD& control) : control_(control) {}

  // Runs from the first opcode; stopper is the opcode that ended the walk.
  EFI_STATUS Run(const EFI_IFR_OP_HEADER* first, const EFI_IFR_OP_HEADER*& stopper) {
    for (const EFI_IFR_OP_HEADER* op = first;; op = NextOpcode(op)) {
      stopper = op;
      bool handled = true;
      const EFI_STATUS status = Step(op, handled);
      if (!handled) return EFI_SUCCESS;
      TRY(status);
    }
  }

  EXPRESSION_STACK& Stack() { return stack_; }

 private:
  EFI_STATUS Pop(EXPRESSION_VALUE& value) { return stack_.PopValue(value); }
  EFI_STATUS Push(const EXPRESSION_VALUE& value) { return stack_.PushValue(value); }

  EFI_STATUS PopString(EXPRESSION_VALUE& value, EFI_STATUS otherwise = EFI_UNSUPPORTED) {
    TRY(Pop(value));
    return value.Type == EFI_IFR_TYPE_STRING ? EFI_SUCCESS : otherwise;
  }

  EFI_STATUS PopIndex(UINT64& index) {
    EXPRESSION_VALUE value;
    TRY(Pop(value));
    if (!IsNumber(value, EFI_IFR_TYPE_NUM_SIZE_64)) return EFI_INVALID_PARAMETER;
    index = value.Number();
    return EFI_SUCCESS;
  }

  EFI_STATUS PopQuestionId(UINT16& id) {
    EXPRESSION_VALUE value;
    TRY(Pop(value));
    if (!IsNumber(value, EFI_IFR_TYPE_NUM_SIZE_64) || value.Number() > 0xFFFF) return EFI_NOT_FOUND;
    id = static_cast<UINT16>(value.Number());
    return EFI_SUCCESS;
  }

  EFI_STATUS PushQuestion(UINT16 id, UINT32 page) {
    EXPRESSION_VALUE value;
    TRY(QuestionValue(id, page, value));
    return Push(value);
  }

  EFI_STATUS ReadText(const EXPRESSION_VALUE& value, PoolString& text) {
    text = TextOf(control_, value);
    return text ? EFI_SUCCESS : EFI_NOT_FOUND;
  }

  // The operands of FIND, TOKEN and SPAN: a number on top of two strings, the upper one popped first.
  EFI_STATUS PopIndexAndTexts(UINT64& index, PoolString& upper, PoolString& lower) {
    EXPRESSION_VALUE upperValue, lowerValue;
    TRY(PopIndex(index));
    TRY(PopString(upperValue));
    TRY(PopString(lowerValue));
    TRY(ReadText(upperValue, upper));
    return ReadText(lowerValue, lower);
  }

  EFI_STATUS Step(const EFI_IFR_OP_HEADER* op, bool& handled);
  EFI_STATUS Compare(UINT8 code);
  EFI_STATUS Arithmetic(UINT8 code);
  EFI_STATUS Logical(UINT8 code);
  EFI_STATUS ChangeCase(UINT8 code);
  EFI_STATUS RuleReference(UINT8 ruleId);
  EFI_STATUS QuestionRef3(const EFI_IFR_OP_HEADER* op);
  EFI_STATUS IfrToString(UINT8 format);
  EFI_STATUS IfrToUint();
  EFI_STATUS IfrToBoolean();
  EFI_STATUS IfrCatenate();
  EFI_STATUS IfrMatch();
  EFI_STATUS IfrFind(UINT8 format);
  EFI_STATUS IfrMid();
  EFI_STATUS IfrToken();
  EFI_STATUS IfrSpan(UINT8 flags);

  const CONTROL_RECORD& control_;
  EXPRESSION_STACK stack_;
};

EFI_STATUS Evaluator::Step(const EFI_IFR_OP_HEADER* op, bool& handled) {
  const UINT8 code = op->OpCode;
  switch (FamilyOf(code)) {
    case OPERATOR_CONSTANT: return Push(ConstantOf(op));
    case OPERATOR_ARITHMETIC: return Arithmetic(code);
    case OPERATOR_COMPARISON: return Compare(code);
    case OPERATOR_LOGICAL: return Logical(code);
    case OPERATOR_OTHER: break;
  }
  EXPRESSION_VALUE a, b, c;
  switch (code) {
    case EFI_IFR_EQ_ID_VAL_OP:
      TRY(QuestionValue(IFR_FIELD(op, EFI_IFR_EQ_ID_VAL, QuestionId), control_.PageNumber, a));
      return Push(Boolean(a.Number() == IFR_FIELD(op, EFI_IFR_EQ_ID_VAL, Value)));
    case EFI_IFR_EQ_ID_ID_OP: {
      TRY(QuestionValue(IFR_FIELD(op, EFI_IFR_EQ_ID_ID, QuestionId1), control_.PageNumber, a));
      TRY(QuestionValue(IFR_FIELD(op, EFI_IFR_EQ_ID_ID, QuestionId2), control_.PageNumber, b));
      INTN order = 0;
      TRY(CompareValues(a, b, control_.HiiHandle, order));
      return Push(Boolean(order == 0));
    }
    case EFI_IFR_EQ_ID_VAL_LIST_OP: {
      TRY(QuestionValue(IFR_FIELD(op, EFI_IFR_EQ_ID_VAL_LIST, QuestionId), control_.PageNumber, a));
      const UINT16 count = IFR_FIELD(op, EFI_IFR_EQ_ID_VAL_LIST, ListLength);
      bool found = false;
      for (UINT16 i = 0; i < count && !found; ++i) {
        found = static_cast<UINT16>(a.Number()) ==
                ReadIfrField<UINT16>(op, sizeof(EFI_IFR_EQ_ID_VAL_LIST) + 2u * i);
      }
      return Push(Boolean(found));
    }
    case EFI_IFR_NOT_OP:
      TRY(Pop(a));
      if (!IsTruth(a)) return EFI_INVALID_PARAMETER;
      return Push(Boolean(!a.Value[0]));
    case EFI_IFR_TO_LOWER_OP:
    case EFI_IFR_TO_UPPER_OP: return ChangeCase(code);
    case EFI_IFR_VERSION_OP: return Push(Make(EFI_IFR_TYPE_NUM_SIZE_16, IFR_VERSION));
    case EFI_IFR_MATCH_OP: return IfrMatch();
    case EFI_IFR_BITWISE_NOT_OP:
      TRY(Pop(a));
      if (!IsNumber(a)) return EFI_INVALID_PARAMETER;
      return Push(Make(EFI_IFR_TYPE_NUM_SIZE_64, ~a.Number()));
    case EFI_IFR_RULE_REF_OP: return RuleReference(ReadIfrField<UINT8>(op, 2));
    case EFI_IFR_QUESTION_REF1_OP: return PushQuestion(ReadIfrField<UINT16>(op, 2), control_.PageNumber);
    case EFI_IFR_QUESTION_REF2_OP: {
      UINT16 id = 0;
      TRY(PopQuestionId(id));
      return PushQuestion(id, control_.PageNumber);
    }
    case EFI_IFR_TRUE_OP: return Push(Boolean(true));
    case EFI_IFR_FALSE_OP: return Push(Boolean(false));
    case EFI_IFR_TO_UINT_OP: return IfrToUint();
    case EFI_IFR_TO_STRING_OP: return IfrToString(ReadIfrField<UINT8>(op, 2));
    case EFI_IFR_TO_BOOLEAN_OP: return IfrToBoolean();
    case EFI_IFR_MID_OP: return IfrMid();
    case EFI_IFR_FIND_OP: return IfrFind(ReadIfrField<UINT8>(op, 2));
    case EFI_IFR_TOKEN_OP: return IfrToken();
    case EFI_IFR_STRING_REF1_OP: return Push(Make(EFI_IFR_TYPE_STRING, ReadIfrField<UINT16>(op, 2)));
    case EFI_IFR_STRING_REF2_OP: {
      UINT16 id = 0;
      TRY(PopQuestionId(id));
      if (GetHiiString(control_.HiiHandle, id)) return Push(Make(EFI_IFR_TYPE_STRING, id));
      TRY(NewString(control_, u"", a));
      return Push(a);
    }
    case EFI_IFR_CONDITIONAL_OP:
      TRY(Pop(a));
      TRY(Pop(b));
      TRY(Pop(c));
      if (!IsTruth(c)) return EFI_INVALID_PARAMETER;
      return Push(Choose(c, b, a));
    case EFI_IFR_QUESTION_REF3_OP: return QuestionRef3(op);
    case EFI_IFR_ZERO_OP: return Push(Make(EFI_IFR_TYPE_NUM_SIZE_8, 0));
    case EFI_IFR_ONE_OP: return Push(Make(EFI_IFR_TYPE_NUM_SIZE_8, 1));
    case EFI_IFR_ONES_OP: return Push(Make(EFI_IFR_TYPE_NUM_SIZE_64, ~UINT64{0}));
    case EFI_IFR_UNDEFINED_OP: return Push(Make(EFI_IFR_TYPE_OTHER));
    case EFI_IFR_LENGTH_OP: {
      TRY(PopString(a, EFI_INVALID_PARAMETER));
      const PoolString text = TextOf(control_, a);
      if (!text) return EFI_INVALID_PARAMETER;
      return Push(Make(EFI_IFR_TYPE_NUM_SIZE_64, text.size()));
    }
    case EFI_IFR_DUP_OP:
      TRY(Pop(a));
      TRY(Push(a));
      return Push(a);
    case EFI_IFR_THIS_OP: return PushQuestion(control_.QuestionId, control_.PageNumber);
    case EFI_IFR_SPAN_OP: return IfrSpan(ReadIfrField<UINT8>(op, 2));
    case EFI_IFR_CATENATE_OP: return IfrCatenate();
    default: handled = false; return EFI_SUCCESS;
  }
}

EFI_STATUS Evaluator::Compare(UINT8 code) {
  EXPRESSION_VALUE left, right;
  TRY(Pop(right));
  if (!IsComparable(right)) return EFI_INVALID_PARAMETER;
  TRY(Pop(left));
  INTN order = 0;
  TRY(CompareValues(left, right, control_.HiiHandle, order));
  return Push(Boolean(Holds(code, order)));
}

EFI_STATUS Evaluator::Arithmetic(UINT8 code) {
  EXPRESSION_VALUE left, right;
  TRY(Pop(right));
  TRY(Pop(left));
  if (!IsNumber(left) || !IsNumber(right)) return EFI_INVALID_PARAMETER;
  UINT64 result = 0;
  if (!Calculate(code, left.Number(), right.Number(), result)) return EFI_INVALID_PARAMETER;
  return Push(Make(EFI_IFR_TYPE_NUM_SIZE_64, result));
}

EFI_STATUS Evaluator::Logical(UINT8 code) {
  EXPRESSION_VALUE left, right;
  TRY(Pop(right));
  TRY(Pop(left));
  if (!IsTruth(left) || !IsTruth(right)) return EFI_INVALID_PARAMETER;
  return Push(Boolean(Combine(code, left, right)));
}

EFI_STATUS Evaluator::ChangeCase(UINT8 code) {
  EXPRESSION_VALUE value;
  TRY(PopString(value));
  PoolString text;
  TRY(ReadText(value, text));
  auto* collation = Locate<EFI_UNICODE_COLLATION_PROTOCOL>();
  if (!collation) return EFI_NOT_FOUND;
  (code == EFI_IFR_TO_LOWER_OP ? collation->StrLwr : collation->StrUpr)(collation, text.data());
  TRY(NewString(control_, text.view(), value));
  return Push(value);
}

// A rule yields the value of its expression; a rule that refers to itself, however deep, fails.
EFI_STATUS Evaluator::RuleReference(UINT8 ruleId) {
  PAGE_RECORD* page = nullptr;
  const CONTROL_RECORD* rule = nullptr;
  if (!EFI_ERROR(GetPageInfo(control_.PageNumber, &page))) {
    for (UINT32 i = 0; i < page->ControlCount && !rule; ++i) {
      const CONTROL_RECORD* candidate = PageControl(*page, i);
      if (candidate->ControlType == CONTROL_TYPE_RULE && candidate->QuestionId == ruleId) rule = candidate;
    }
  }
  if (!rule || !rule->Conditional) return Push(Make(EFI_IFR_TYPE_OTHER));
  if (std::find(ActiveRules, ActiveRules + ActiveRuleCount, ruleId) != ActiveRules + ActiveRuleCount ||
      ActiveRuleCount == MAX_RULE_NESTING) {
    return EFI_INVALID_PARAMETER;
  }
  ActiveRules[ActiveRuleCount++] = ruleId;
  ScopeExit leave([] { --ActiveRuleCount; });
  Evaluator nested(*rule);
  const EFI_IFR_OP_HEADER* stopper = nullptr;
  TRY(nested.Run(rule->Conditional, stopper));
  EXPRESSION_VALUE value;
  TRY(nested.Stack().PopValue(value));
  if (nested.Stack().Size() != 0) return EFI_INVALID_PARAMETER;
  return Push(value);
}

EFI_STATUS Evaluator::QuestionRef3(const EFI_IFR_OP_HEADER* op) {
  UINT16 id = 0;
  TRY(PopQuestionId(id));
  UINT32 page = control_.PageNumber;
  bool placed = false;
  if (op->Length >= 5) {
    const EFI_GUID formSet = IFR_FIELD(op, EFI_IFR_QUESTION_REF3_3, Guid);
    placed = formSet != EFI_GUID{} && !EFI_ERROR(FindPageByFormSetGuid(formSet, page));
  }
  if (!placed && op->Length >= 3) {
    const EFI_STRING_ID pathId = IFR_FIELD(op, EFI_IFR_QUESTION_REF3_3, DevicePath);
    const PoolString wanted = pathId ? GetHiiString(control_.HiiHandle, pathId) : PoolString{};
    UINTN matches = 0;
    for (UINT32 number = 0; !wanted.empty() && number < PageCount(); ++number) {
      PAGE_RECORD* candidate = nullptr;
      GetPageInfo(number, &candidate);
      EFI_DEVICE_PATH* path = nullptr;
      PoolString text;
      if (candidate->ParentPageNumber != 0 || !IsLivePage(*candidate) ||
          EFI_ERROR(GetHiiHandleDevicePath(candidate->HiiHandle, &path)) ||
          EFI_ERROR(GetDevicePathText(path, text)) || text.view() != wanted.view()) {
        continue;
      }
      if (++matches > 1) return NO_VALUE;
      page = number;
    }
    if (matches == 0) page = control_.PageNumber;
  }
  return PushQuestion(id, page);
}

EFI_STATUS Evaluator::IfrToString(UINT8 format) {
  EXPRESSION_VALUE value;
  TRY(Pop(value));
  PoolString text;
  if (IsNumber(value, EFI_IFR_TYPE_NUM_SIZE_64)) {
    const CHAR16* pattern = format <= EFI_IFR_STRING_SIGNED_DEC      ? u"%ld"
                            : format == EFI_IFR_STRING_LOWERCASE_HEX ? u"%lx"
                            : format == EFI_IFR_STRING_UPPERCASE_HEX ? u"%lX"
                                                                     : nullptr;
    if (!pattern) return EFI_UNSUPPORTED;
    CHAR16 buffer[MAX_NUMBER_TEXT + 1] = {};
    BufferPrint(buffer, pattern, value.Number());
    text = DuplicateString(buffer);
  } else if (value.Type == EFI_IFR_TYPE_BOOLEAN) {
    text = DuplicateString(value.Value[0] ? u"True" : u"False");
  } else if (value.Type == EFI_IFR_TYPE_STRING) {
    return Push(value);
  } else {
    return EFI_UNSUPPORTED;
  }
  if (!text) return EFI_OUT_OF_RESOURCES;
  TRY(NewString(control_, text.view(), value));
  return Push(value);
}

EFI_STATUS Evaluator::IfrToUint() {
  EXPRESSION_VALUE value;
  TRY(Pop(value));
  if (IsNumber(value)) return Push(Make(EFI_IFR_TYPE_NUM_SIZE_64, value.Number()));
  if (value.Type != EFI_IFR_TYPE_STRING) return EFI_UNSUPPORTED;
  PoolString text;
  TRY(ReadText(value, text));
  for (CHAR16* c = text.data(); c && *c; ++c) *c = ToUpper(*c);
  const StringView upper = text.view();
  const UINTN prefix = upper.find(u"0X");
  UINT64 number = 0;
  if (prefix != StringView::npos) {
    UINTN digits = 0;
    for (UINTN i = prefix + 2; i < upper.size() && digits < 16; ++i, ++digits) {
      const auto digit = HexDigitValue(upper[i]);
      if (!digit) break;
      number = number << 4 | *digit;
    }
  }
  return Push(Make(EFI_IFR_TYPE_NUM_SIZE_64, number));
}

EFI_STATUS Evaluator::IfrToBoolean() {
  EXPRESSION_VALUE value;
  TRY(Pop(value));
  if (IsNumber(value)) return Push(Boolean(value.Number() != 0));
  if (value.Type != EFI_IFR_TYPE_STRING) return Push(value);
  const PoolString text = TextOf(control_, value);
  if (!text) return EFI_INVALID_PARAMETER;
  if (text.view() == u"true") return Push(Boolean(true));
  if (text.view() == u"false") return Push(Boolean(false));
  return Push(Make(EFI_IFR_TYPE_OTHER));
}

EFI_STATUS Evaluator::IfrCatenate() {
  EXPRESSION_VALUE first, second;
  TRY(PopString(first));
  TRY(PopString(second));
  PoolString left, right;
  TRY(ReadText(second, left));
  TRY(ReadText(first, right));
  TRY(left.Append(right.view()));
  TRY(NewString(control_, left.view(), first));
  return Push(first);
}

EFI_STATUS Evaluator::IfrMatch() {
  EXPRESSION_VALUE first, second;
  TRY(PopString(first));
  TRY(PopString(second));
  PoolString text, pattern;
  TRY(ReadText(first, text));
  TRY(ReadText(second, pattern));
  TRY(LocateCollation());
  return Push(Boolean(Collation->MetaiMatch(Collation, text.c_str(), pattern.c_str())));
}

EFI_STATUS Evaluator::IfrFind(UINT8 format) {
  if (format != EFI_IFR_FF_CASE_SENSITIVE && format != EFI_IFR_FF_CASE_INSENSITIVE) return EFI_UNSUPPORTED;
  UINT64 start = 0;
  PoolString wanted, searched;
  TRY(PopIndexAndTexts(start, wanted, searched));
  if (format == EFI_IFR_FF_CASE_INSENSITIVE) {
    for (CHAR16* c = wanted.data(); c && *c; ++c) *c = ToUpper(*c);
    for (CHAR16* c = searched.data(); c && *c; ++c) *c = ToUpper(*c);
  }
  UINT64 position = ~UINT64{0};
  if (!wanted.empty() && !searched.empty() && start < searched.size()) {
    const UINTN found = searched.view().find(wanted.view(), start);
    if (found != StringView::npos) position = found;
  }
  return Push(Make(EFI_IFR_TYPE_NUM_SIZE_64, position));
}

EFI_STATUS Evaluator::IfrMid() {
  UINT64 length = 0, start = 0;
  EXPRESSION_VALUE value;
  TRY(PopIndex(length));
  TRY(PopIndex(start));
  TRY(PopString(value));
  PoolString text;
  TRY(ReadText(value, text));
  StringView piece;
  if (length != 0 && start < text.size()) piece = text.view().substr(start, length);
  TRY(NewString(control_, piece, value));
  return Push(value);
}

EFI_STATUS Evaluator::IfrToken() {
  UINT64 index = 0;
  PoolString delimiter, text;
  TRY(PopIndexAndTexts(index, delimiter, text));
  StringView rest = text.view(), token;
  bool found = false;
  for (UINT64 n = 0; !found; ++n) {
    const UINTN end = delimiter.empty() ? StringView::npos : rest.find(delimiter.view());
    token = rest.substr(0, end);
    if (n == index) {
      found = true;
    } else if (end == StringView::npos) {
      break;
    } else {
      rest.remove_prefix(end + delimiter.size());
    }
  }
  EXPRESSION_VALUE value;
  TRY(NewString(control_, found ? token : StringView{}, value));
  return Push(value);
}

EFI_STATUS Evaluator::IfrSpan(UINT8 flags) {
  UINT64 start = 0;
  PoolString ranges, text;
  TRY(PopIndexAndTexts(start, ranges, text));
  if (text.empty() || start >= text.size()) return EFI_UNSUPPORTED;
  const StringView pairs = ranges.view();
  UINT64 position = text.size();
  for (UINTN i = start; i < text.size() && position == text.size(); ++i) {
    const CHAR16 c = text.view()[i];
    for (UINTN p = 0; p + 1 < pairs.size(); p += 2) {
      const bool inside = c >= pairs[p] && c <= pairs[p + 1];
      if ((flags == EFI_IFR_FLAGS_FIRST_MATCHING && inside) ||
          (flags == EFI_IFR_FLAGS_FIRST_NON_MATCHING && !inside)) {
        position = i;
        break;
      }
    }
  }
  return Push(Make(EFI_IFR_TYPE_NUM_SIZE_64, position));
}

bool OpensEvaluation(UINT8 code) { return IsConditionalOpcode(code) || code == EFI_IFR_VALUE_OP; }

}  // namespace

EFI_STATUS CompareIfrValues(const EXPRESSION_VALUE& left, const EXPRESSION_VALUE& right,
                            EFI_HII_HANDLE handle, INTN& result) {
  return CompareValues(left, right, handle, result);
}

EFI_STATUS EvaluateExpression(const CONTROL_RECORD& control, EXPRESSION_VALUE& result, UINTN& endOffset) {
  result = Make(EFI_IFR_TYPE_OTHER);
  endOffset = 0;
  const EFI_IFR_OP_HEADER* first = control.Conditional;
  if (!first || !OpensEvaluation(first->OpCode)) return EFI_SUCCESS;

  const bool check = first->OpCode == EFI_IFR_INCONSISTENT_IF_OP || first->OpCode == EFI_IFR_NO_SUBMIT_IF_OP;
  ScopedValue remembered(ActiveCheck, check ? first : nullptr);
  Evaluator evaluator(control);
  const EFI_IFR_OP_HEADER* stopper = nullptr;
  const EFI_STATUS status = evaluator.Run(NextOpcode(first), stopper);
  endOffset = OpcodeDistance(first, stopper);
  if (status == NO_VALUE) return EFI_SUCCESS;
  TRY(status);
  if (stopper->OpCode == EFI_IFR_END_OP) endOffset += stopper->Length;
  TRY(evaluator.Stack().PopValue(result));
  return evaluator.Stack().Size() != 0 ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

namespace {

constexpr UINT8 UNDEFINED = EFI_IFR_TYPE_UNDEFINED;

class SimpleEvaluator {
 public:
  explicit SimpleEvaluator(const CONTROL_RECORD& control) : control_(control) {}

  void Run(const EFI_IFR_OP_HEADER* first, EXPRESSION_VALUE& result) {
    UINTN depth = 0;
    for (const EFI_IFR_OP_HEADER* op = first;;) {
      if (op->OpCode == EFI_IFR_UNDEFINED_OP) {
        result = Make(UNDEFINED);
        return;
      }
      const EFI_IFR_OP_HEADER* next = NextOpcode(op);
      if (op->OpCode == EFI_IFR_MAP_OP) {
        Map(op);
        next = SkipScope(op);
      } else {
        Step(op);
        if (op->OpCode == EFI_IFR_END_OP) {
          if (depth != 0) --depth;
        } else if (op->Scope) {
          ++depth;
        }
      }
      if (depth == 0) break;
      op = next;
    }
    result = Make(UNDEFINED);
    stack_.PopValue(result);
  }

 private:
  void Push(const EXPRESSION_VALUE& value) { stack_.PushValue(value); }
  bool Pop(EXPRESSION_VALUE& value) { return !EFI_ERROR(stack_.PopValue(value)); }

  void Step(const EFI_IFR_OP_HEADER* op) {
    const UINT8 code = op->OpCode;
    switch (FamilyOf(code)) {
      case OPERATOR_CONSTANT: Push(ConstantOf(op)); return;
      case OPERATOR_ARITHMETIC: Push(EvaluateSimpleOperator(code)); return;
      case OPERATOR_COMPARISON: Compare(code); return;
      case OPERATOR_LOGICAL: Push(Logical(code)); return;
      case OPERATOR_OTHER: break;
    }
    EXPRESSION_VALUE a, b, c;
    switch (code) {
      case EFI_IFR_BITWISE_NOT_OP: Push(Make(UNDEFINED)); return;
      case EFI_IFR_NOT_OP:
        if (Pop(a) && IsTruth(a)) Push(Boolean(!a.Value[0]));
        return;
      case EFI_IFR_CONDITIONAL_OP:
        if (Pop(a) && Pop(b) && Pop(c)) Push(Choose(c, b, a));
        return;
      case EFI_IFR_THIS_OP:
        QuestionValue(control_.QuestionId, control_.PageNumber, a);
        Push(a);
        return;
      case EFI_IFR_GET_OP:
      case EFI_IFR_SET_OP: Storage(op); return;
      default: return;
    }
  }

  EXPRESSION_VALUE EvaluateSimpleOperator(UINT8 code) {
    if (code == EFI_IFR_MODULO_OP) return Make(UNDEFINED);
    EXPRESSION_VALUE left, right;
    if (!Pop(right) || !Pop(left) || !IsNumber(left) || !IsNumber(right))
      return Make(EFI_IFR_TYPE_NUM_SIZE_8, 0);
    UINT64 result = 0;
    if (!Calculate(code, left.Number(), right.Number(), result)) return Make(UNDEFINED);
    return Make(EFI_IFR_TYPE_NUM_SIZE_64, result);
  }

  // A comparison that cannot be made leaves nothing on the stack.
  void Compare(UINT8 code) {
    EXPRESSION_VALUE left, right;
    if (!Pop(right) || !Pop(left) || !IsComparable(right)) return;
    INTN order = 0;
    if (EFI_ERROR(CompareValues(left, right, nullptr, order))) return;
    Push(Make(EFI_IFR_TYPE_NUM_SIZE_8, Holds(code, order)));
  }

  EXPRESSION_VALUE Logical(UINT8 code) {
    EXPRESSION_VALUE left, right;
    const bool popped = Pop(right) && Pop(left);
    if (!popped || !IsTruth(left) || !IsTruth(right)) return Make(EFI_IFR_TYPE_NUM_SIZE_8, 0);
    return Make(EFI_IFR_TYPE_NUM_SIZE_8, Combine(code, left, right));
  }

  void Storage(const EFI_IFR_OP_HEADER* op) {
    UINT32 index = 0;
    const UINT8 type = IFR_FIELD(op, EFI_IFR_GET, VarStoreType);
    const UINTN width = std::min<UINTN>(std::max<UINTN>(IfrValueWidth(type), 1), 8);
    const UINT16 offset = IFR_FIELD(op, EFI_IFR_GET, VarOffset);
    const bool found =
        !EFI_ERROR(FindVarStoreIndex(IFR_FIELD(op, EFI_IFR_GET, VarStoreId), control_.HiiHandle, index));
    if (op->OpCode == EFI_IFR_GET_OP) {
      EXPRESSION_VALUE value = Make(type);
      if (found) ReadVariableCache(index, offset, width, value.Value);
      Push(value);
      return;
    }
    EXPRESSION_VALUE value;
    if (!Pop(value)) return;
    if (found && value.Type != UNDEFINED) WriteVariableCache(index, offset, width, value.Value);
    Push(value);
  }

  // Evaluates one opcode (a constant or an operator) on the stack and takes its value off it.
  EXPRESSION_VALUE Single(const EFI_IFR_OP_HEADER* op) {
    Step(op);
    EXPRESSION_VALUE value = Make(UNDEFINED);
    Pop(value);
    return value;
  }

  // MAP: the value is looked up among pairs of key and result; no match leaves the last key.
  void Map(const EFI_IFR_OP_HEADER* map) {
    const EFI_IFR_OP_HEADER* end = SkipScope(map);
    EXPRESSION_VALUE value = Make(UNDEFINED), key = Make(UNDEFINED);
    Pop(value);
    for (auto* op = map->Scope ? NextOpcode(map) : end; op != end && op->OpCode != EFI_IFR_END_OP;) {
      key = Single(op);
      op = NextOpcode(op);
      if (op == end || op->OpCode == EFI_IFR_END_OP) break;
      INTN order = 1;
      if (!EFI_ERROR(CompareValues(key, value, nullptr, order)) && order == 0) {
        Push(Single(op));
        return;
      }
      op = NextOpcode(op);
    }
    Push(key);
  }

  const CONTROL_RECORD& control_;
  EXPRESSION_STACK stack_;
};

}  // namespace

void EvaluateSimpleExpression(const EFI_IFR_OP_HEADER* first, const CONTROL_RECORD& control,
                              EXPRESSION_VALUE& result) {
  result = Make(UNDEFINED);
  if (!first) return;
  SimpleEvaluator(control).Run(first, result);
}
