#include "forms/ifr_walk.h"

#include <array>

namespace {

// The shortest length of each opcode whose fields the engine reads. Variable parts (names, values of a
// typed option, lists) are checked where they are read.
constexpr std::array<UINT8, 0x100> MinimumOpcodeLengths = [] {
  std::array<UINT8, 0x100> lengths{};
  lengths.fill(2);
  lengths[EFI_IFR_FORM_OP] = sizeof(EFI_IFR_FORM);
  lengths[EFI_IFR_SUBTITLE_OP] = 6;
  lengths[EFI_IFR_TEXT_OP] = 6;
  lengths[EFI_IFR_ONE_OF_OP] = sizeof(EFI_IFR_NUMERIC);
  lengths[EFI_IFR_CHECKBOX_OP] = sizeof(EFI_IFR_CHECKBOX);
  lengths[EFI_IFR_NUMERIC_OP] = sizeof(EFI_IFR_NUMERIC);
  lengths[EFI_IFR_PASSWORD_OP] = sizeof(EFI_IFR_PASSWORD);
  lengths[EFI_IFR_ONE_OF_OPTION_OP] = sizeof(EFI_IFR_ONE_OF_OPTION);
  lengths[EFI_IFR_ACTION_OP] = 13;
  lengths[EFI_IFR_RESET_BUTTON_OP] = sizeof(EFI_IFR_RESET_BUTTON);
  lengths[EFI_IFR_FORM_SET_OP] = sizeof(EFI_IFR_FORM_SET);
  lengths[EFI_IFR_REF_OP] = EFI_IFR_REF5_SIZE;
  lengths[EFI_IFR_NO_SUBMIT_IF_OP] = sizeof(EFI_IFR_INCONSISTENT_IF);
  lengths[EFI_IFR_INCONSISTENT_IF_OP] = sizeof(EFI_IFR_INCONSISTENT_IF);
  lengths[EFI_IFR_EQ_ID_VAL_OP] = sizeof(EFI_IFR_EQ_ID_VAL);
  lengths[EFI_IFR_EQ_ID_ID_OP] = sizeof(EFI_IFR_EQ_ID_ID);
  lengths[EFI_IFR_EQ_ID_VAL_LIST_OP] = sizeof(EFI_IFR_EQ_ID_VAL_LIST);
  lengths[EFI_IFR_RULE_OP] = sizeof(EFI_IFR_RULE);
  lengths[EFI_IFR_DATE_OP] = sizeof(EFI_IFR_DATE);
  lengths[EFI_IFR_TIME_OP] = sizeof(EFI_IFR_DATE);
  lengths[EFI_IFR_STRING_OP] = sizeof(EFI_IFR_STRING);
  lengths[EFI_IFR_REFRESH_OP] = 3;
  lengths[EFI_IFR_ORDERED_LIST_OP] = sizeof(EFI_IFR_ORDERED_LIST);
  lengths[EFI_IFR_VARSTORE_OP] = sizeof(EFI_IFR_VARSTORE);
  lengths[EFI_IFR_VARSTORE_NAME_VALUE_OP] = sizeof(EFI_IFR_VARSTORE_NAME_VALUE);
  lengths[EFI_IFR_VARSTORE_EFI_OP] = sizeof(EFI_IFR_VARSTORE_EFI);
  lengths[EFI_IFR_VARSTORE_DEVICE_OP] = sizeof(EFI_IFR_VARSTORE_DEVICE);
  lengths[EFI_IFR_GET_OP] = sizeof(EFI_IFR_GET);
  lengths[EFI_IFR_SET_OP] = sizeof(EFI_IFR_GET);
  lengths[EFI_IFR_RULE_REF_OP] = 3;
  lengths[EFI_IFR_QUESTION_REF1_OP] = 4;
  lengths[EFI_IFR_UINT8_OP] = 3;
  lengths[EFI_IFR_UINT16_OP] = 4;
  lengths[EFI_IFR_UINT32_OP] = 6;
  lengths[EFI_IFR_UINT64_OP] = 10;
  lengths[EFI_IFR_TO_STRING_OP] = 3;
  lengths[EFI_IFR_FIND_OP] = 3;
  lengths[EFI_IFR_STRING_REF1_OP] = 4;
  lengths[EFI_IFR_SPAN_OP] = 3;
  lengths[EFI_IFR_DEFAULT_OP] = sizeof(EFI_IFR_DEFAULT);
  lengths[EFI_IFR_DEFAULTSTORE_OP] = sizeof(EFI_IFR_DEFAULTSTORE);
  lengths[EFI_IFR_FORM_MAP_OP] = sizeof(EFI_IFR_FORM_MAP);
  lengths[EFI_IFR_GUID_OP] = 18;
  lengths[EFI_IFR_REFRESH_ID_OP] = sizeof(EFI_IFR_REFRESH_ID);
  return lengths;
}();

}  // namespace

EFI_STATUS ValidateFormsPackage(ByteView package) {
  constexpr UINTN header = 4;
  if (package.size() < header + sizeof(EFI_IFR_FORM_SET)) return EFI_INVALID_PARAMETER;
  UINTN depth = 0;
  bool formSetOutermost = false;
  UINTN offset = header;
  while (offset < package.size()) {
    const auto head = package.Read<EFI_IFR_OP_HEADER>(offset);
    if (!head) return EFI_INVALID_PARAMETER;  // one byte left over
    if (head->Length < MinimumOpcodeLengths[head->OpCode] || !package.Holds(offset, head->Length)) {
      return EFI_INVALID_PARAMETER;
    }
    if (head->OpCode == EFI_IFR_EQ_ID_VAL_LIST_OP) {
      const UINT16 count =
          package.Read<UINT16>(offset + offsetof(EFI_IFR_EQ_ID_VAL_LIST, ListLength)).value_or(0);
      if (head->Length < sizeof(EFI_IFR_EQ_ID_VAL_LIST) + 2u * count) return EFI_INVALID_PARAMETER;
    }
    if (head->Scope && depth++ == 0) formSetOutermost = head->OpCode == EFI_IFR_FORM_SET_OP;
    if (head->OpCode == EFI_IFR_END_OP) {
      // An END without an open scope is tolerated. The END of the form set ends the walk, as it ends the
      // parser's; after any other outermost scope the parser reads on, so the check does too.
      if (depth != 0 && --depth == 0 && formSetOutermost) return EFI_SUCCESS;
    }
    offset += head->Length;
  }
  return depth == 0 ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

const EFI_IFR_OP_HEADER* SkipScope(const EFI_IFR_OP_HEADER* opcode) {
  UINTN depth = 0;
  for (const EFI_IFR_OP_HEADER* op = opcode;; op = NextOpcode(op)) {
    if (op->OpCode == EFI_IFR_END_OP && depth != 0) {
      if (--depth == 0) return NextOpcode(op);
    } else if (op->Scope) {
      ++depth;
    }
    if (depth == 0) return NextOpcode(op);
  }
}
