// The one walker of IFR opcodes. A forms package is checked whole before anything reads it in place:
// every opcode fits the package and holds the fields that are read from it, and every scope closes. After
// that, opcodes can be stepped over and scopes skipped without running off the package.
#pragma once

#include <cstddef>
#include <cstring>
#include <utility>

#include "support/bytes.h"
#include "uefi/ifr.h"

// EFI_SUCCESS, or EFI_INVALID_PARAMETER for a package that may not be walked. The package includes its
// 4-byte header.
EFI_STATUS ValidateFormsPackage(ByteView package);

inline const EFI_IFR_OP_HEADER* NextOpcode(const EFI_IFR_OP_HEADER* opcode) {
  return reinterpret_cast<const EFI_IFR_OP_HEADER*>(reinterpret_cast<const UINT8*>(opcode) + opcode->Length);
}

inline const EFI_IFR_OP_HEADER* OpcodeAt(const void* base, UINTN offset) {
  return reinterpret_cast<const EFI_IFR_OP_HEADER*>(static_cast<const UINT8*>(base) + offset);
}

inline UINTN OpcodeDistance(const EFI_IFR_OP_HEADER* from, const EFI_IFR_OP_HEADER* to) {
  return static_cast<UINTN>(reinterpret_cast<const UINT8*>(to) - reinterpret_cast<const UINT8*>(from));
}

// The opcode behind the END that closes this one's scope; the next opcode when it opens none.
const EFI_IFR_OP_HEADER* SkipScope(const EFI_IFR_OP_HEADER* opcode);

// A field of an opcode; 0 when the opcode is too short to hold it.
template <class T>
T ReadIfrField(const EFI_IFR_OP_HEADER* opcode, UINTN offset) {
  T value{};
  if (opcode && offset + sizeof(T) <= opcode->Length) {
    std::memcpy(&value, reinterpret_cast<const UINT8*>(opcode) + offset, sizeof(T));
  }
  return value;
}

#define IFR_FIELD(opcode, Struct, field) \
  ReadIfrField<decltype(std::declval<Struct>().field)>(opcode, offsetof(Struct, field))

// The fields of the question header that every question opcode starts with.
inline UINT16 IfrQuestionId(const EFI_IFR_OP_HEADER* opcode) {
  return IFR_FIELD(opcode, EFI_IFR_NUMERIC, Question.QuestionId);
}
inline UINT16 IfrVarStoreId(const EFI_IFR_OP_HEADER* opcode) {
  return IFR_FIELD(opcode, EFI_IFR_NUMERIC, Question.VarStoreId);
}
inline UINT16 IfrQuestionVarOffset(const EFI_IFR_OP_HEADER* opcode) {
  return IFR_FIELD(opcode, EFI_IFR_NUMERIC, Question.VarOffset);
}
inline UINT8 IfrQuestionFlags(const EFI_IFR_OP_HEADER* opcode) {
  return IFR_FIELD(opcode, EFI_IFR_NUMERIC, Question.Flags);
}
inline EFI_STRING_ID IfrStatementPrompt(const EFI_IFR_OP_HEADER* opcode) {
  return IFR_FIELD(opcode, EFI_IFR_TEXT, Statement.Prompt);
}
inline EFI_STRING_ID IfrStatementHelp(const EFI_IFR_OP_HEADER* opcode) {
  return IFR_FIELD(opcode, EFI_IFR_TEXT, Statement.Help);
}
// Byte 13 of ONE_OF, NUMERIC, CHECKBOX, DATE and TIME.
inline UINT8 IfrOpcodeFlags(const EFI_IFR_OP_HEADER* opcode) {
  return IFR_FIELD(opcode, EFI_IFR_NUMERIC, Flags);
}

// The fields of a GUID opcode and a REF's form-set GUID.
inline EFI_GUID IfrGuidAt(const EFI_IFR_OP_HEADER* opcode, UINTN offset) {
  return ReadIfrField<EFI_GUID>(opcode, offset);
}

constexpr bool IsConditionalOpcode(UINT8 op) {
  return op == EFI_IFR_SUPPRESS_IF_OP || op == EFI_IFR_GRAY_OUT_IF_OP || op == EFI_IFR_DISABLE_IF_OP ||
         op == EFI_IFR_INCONSISTENT_IF_OP || op == EFI_IFR_NO_SUBMIT_IF_OP;
}

// The width of a value of the type, for the types that have a fixed one; 0 for the others.
constexpr UINT8 IfrValueWidth(UINT8 type) {
  switch (type) {
    case EFI_IFR_TYPE_NUM_SIZE_8: return 1;
    case EFI_IFR_TYPE_NUM_SIZE_16: return 2;
    case EFI_IFR_TYPE_NUM_SIZE_32: return 4;
    case EFI_IFR_TYPE_NUM_SIZE_64: return 8;
    case EFI_IFR_TYPE_BOOLEAN: return 1;
    case EFI_IFR_TYPE_TIME: return 3;
    case EFI_IFR_TYPE_DATE: return 4;
    case EFI_IFR_TYPE_STRING: return 2;
    default: return 0;
  }
}
