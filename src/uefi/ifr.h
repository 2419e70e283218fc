// Internal Forms Representation: the opcodes of a forms package and the layouts of those the driver reads.
//
// Every opcode starts with EFI_IFR_OP_HEADER. Fields are read through forms/ifr_walk.h, which checks them
// against the opcode's own length; the structs below only name the offsets.
#pragma once

#include "uefi/hii.h"

enum EFI_IFR_OPCODE : UINT8 {
  EFI_IFR_FORM_OP = 0x01,
  EFI_IFR_SUBTITLE_OP = 0x02,
  EFI_IFR_TEXT_OP = 0x03,
  EFI_IFR_IMAGE_OP = 0x04,
  EFI_IFR_ONE_OF_OP = 0x05,
  EFI_IFR_CHECKBOX_OP = 0x06,
  EFI_IFR_NUMERIC_OP = 0x07,
  EFI_IFR_PASSWORD_OP = 0x08,
  EFI_IFR_ONE_OF_OPTION_OP = 0x09,
  EFI_IFR_SUPPRESS_IF_OP = 0x0A,
  EFI_IFR_LOCKED_OP = 0x0B,
  EFI_IFR_ACTION_OP = 0x0C,
  EFI_IFR_RESET_BUTTON_OP = 0x0D,
  EFI_IFR_FORM_SET_OP = 0x0E,
  EFI_IFR_REF_OP = 0x0F,
  EFI_IFR_NO_SUBMIT_IF_OP = 0x10,
  EFI_IFR_INCONSISTENT_IF_OP = 0x11,
  EFI_IFR_EQ_ID_VAL_OP = 0x12,
  EFI_IFR_EQ_ID_ID_OP = 0x13,
  EFI_IFR_EQ_ID_VAL_LIST_OP = 0x14,
  EFI_IFR_AND_OP = 0x15,
  EFI_IFR_OR_OP = 0x16,
  EFI_IFR_NOT_OP = 0x17,
  EFI_IFR_RULE_OP = 0x18,
  EFI_IFR_GRAY_OUT_IF_OP = 0x19,
  EFI_IFR_DATE_OP = 0x1A,
  EFI_IFR_TIME_OP = 0x1B,
  EFI_IFR_STRING_OP = 0x1C,
  EFI_IFR_REFRESH_OP = 0x1D,
  EFI_IFR_DISABLE_IF_OP = 0x1E,
  EFI_IFR_ANIMATION_OP = 0x1F,
  EFI_IFR_TO_LOWER_OP = 0x20,
  EFI_IFR_TO_UPPER_OP = 0x21,
  EFI_IFR_MAP_OP = 0x22,
  EFI_IFR_ORDERED_LIST_OP = 0x23,
  EFI_IFR_VARSTORE_OP = 0x24,
  EFI_IFR_VARSTORE_NAME_VALUE_OP = 0x25,
  EFI_IFR_VARSTORE_EFI_OP = 0x26,
  EFI_IFR_VARSTORE_DEVICE_OP = 0x27,
  EFI_IFR_VERSION_OP = 0x28,
  EFI_IFR_END_OP = 0x29,
  EFI_IFR_MATCH_OP = 0x2A,
  EFI_IFR_GET_OP = 0x2B,
  EFI_IFR_SET_OP = 0x2C,
  EFI_IFR_READ_OP = 0x2D,
  EFI_IFR_WRITE_OP = 0x2E,
  EFI_IFR_EQUAL_OP = 0x2F,
  EFI_IFR_NOT_EQUAL_OP = 0x30,
  EFI_IFR_GREATER_THAN_OP = 0x31,
  EFI_IFR_GREATER_EQUAL_OP = 0x32,
  EFI_IFR_LESS_THAN_OP = 0x33,
  EFI_IFR_LESS_EQUAL_OP = 0x34,
  EFI_IFR_BITWISE_AND_OP = 0x35,
  EFI_IFR_BITWISE_OR_OP = 0x36,
  EFI_IFR_BITWISE_NOT_OP = 0x37,
  EFI_IFR_SHIFT_LEFT_OP = 0x38,
  EFI_IFR_SHIFT_RIGHT_OP = 0x39,
  EFI_IFR_ADD_OP = 0x3A,
  EFI_IFR_SUBTRACT_OP = 0x3B,
  EFI_IFR_MULTIPLY_OP = 0x3C,
  EFI_IFR_DIVIDE_OP = 0x3D,
  EFI_IFR_MODULO_OP = 0x3E,
  EFI_IFR_RULE_REF_OP = 0x3F,
  EFI_IFR_QUESTION_REF1_OP = 0x40,
  EFI_IFR_QUESTION_REF2_OP = 0x41,
  EFI_IFR_UINT8_OP = 0x42,
  EFI_IFR_UINT16_OP = 0x43,
  EFI_IFR_UINT32_OP = 0x44,
  EFI_IFR_UINT64_OP = 0x45,
  EFI_IFR_TRUE_OP = 0x46,
  EFI_IFR_FALSE_OP = 0x47,
  EFI_IFR_TO_UINT_OP = 0x48,
  EFI_IFR_TO_STRING_OP = 0x49,
  EFI_IFR_TO_BOOLEAN_OP = 0x4A,
  EFI_IFR_MID_OP = 0x4B,
  EFI_IFR_FIND_OP = 0x4C,
  EFI_IFR_TOKEN_OP = 0x4D,
  EFI_IFR_STRING_REF1_OP = 0x4E,
  EFI_IFR_STRING_REF2_OP = 0x4F,
  EFI_IFR_CONDITIONAL_OP = 0x50,
  EFI_IFR_QUESTION_REF3_OP = 0x51,
  EFI_IFR_ZERO_OP = 0x52,
  EFI_IFR_ONE_OP = 0x53,
  EFI_IFR_ONES_OP = 0x54,
  EFI_IFR_UNDEFINED_OP = 0x55,
  EFI_IFR_LENGTH_OP = 0x56,
  EFI_IFR_DUP_OP = 0x57,
  EFI_IFR_THIS_OP = 0x58,
  EFI_IFR_SPAN_OP = 0x59,
  EFI_IFR_VALUE_OP = 0x5A,
  EFI_IFR_DEFAULT_OP = 0x5B,
  EFI_IFR_DEFAULTSTORE_OP = 0x5C,
  EFI_IFR_FORM_MAP_OP = 0x5D,
  EFI_IFR_CATENATE_OP = 0x5E,
  EFI_IFR_GUID_OP = 0x5F,
  EFI_IFR_SECURITY_OP = 0x60,
  EFI_IFR_MODAL_TAG_OP = 0x61,
  EFI_IFR_REFRESH_ID_OP = 0x62,
  EFI_IFR_WARNING_IF_OP = 0x63,
  EFI_IFR_MATCH2_OP = 0x64,
};

struct [[gnu::packed]] EFI_IFR_OP_HEADER {
  UINT8 OpCode;
  UINT8 Length : 7;
  UINT8 Scope : 1;
};
static_assert(sizeof(EFI_IFR_OP_HEADER) == 2);

// Question header flags (byte +12 of every question).
inline constexpr UINT8 EFI_IFR_FLAG_READ_ONLY = 0x01;
inline constexpr UINT8 EFI_IFR_FLAG_CALLBACK = 0x04;
inline constexpr UINT8 EFI_IFR_FLAG_RESET_REQUIRED = 0x10;

// ONE_OF and NUMERIC flags (+13).
inline constexpr UINT8 EFI_IFR_NUMERIC_SIZE = 0x03;

// CHECKBOX flags (+13).
inline constexpr UINT8 EFI_IFR_CHECKBOX_DEFAULT = 0x01;
inline constexpr UINT8 EFI_IFR_CHECKBOX_DEFAULT_MFG = 0x02;

// ONE_OF_OPTION flags (+4).
inline constexpr UINT8 EFI_IFR_OPTION_DEFAULT = 0x10;
inline constexpr UINT8 EFI_IFR_OPTION_DEFAULT_MFG = 0x20;

// DATE and TIME flags (+13): where the value lives.
inline constexpr UINT8 QF_DATE_STORAGE = 0x30;
inline constexpr UINT8 QF_DATE_STORAGE_NORMAL = 0x00;
inline constexpr UINT8 QF_DATE_STORAGE_TIME = 0x10;
inline constexpr UINT8 QF_DATE_STORAGE_WAKEUP = 0x20;

// TO_STRING formats and FIND formats.
inline constexpr UINT8 EFI_IFR_STRING_UNSIGNED_DEC = 0;
inline constexpr UINT8 EFI_IFR_STRING_SIGNED_DEC = 1;
inline constexpr UINT8 EFI_IFR_STRING_LOWERCASE_HEX = 2;
inline constexpr UINT8 EFI_IFR_STRING_UPPERCASE_HEX = 3;
inline constexpr UINT8 EFI_IFR_FF_CASE_SENSITIVE = 0;
inline constexpr UINT8 EFI_IFR_FF_CASE_INSENSITIVE = 1;
inline constexpr UINT8 EFI_IFR_FLAGS_FIRST_MATCHING = 0;
inline constexpr UINT8 EFI_IFR_FLAGS_FIRST_NON_MATCHING = 1;

// Extended opcodes of the GUID opcode (+18) that a form set uses for its class and subclass.
inline constexpr UINT8 EFI_IFR_EXTEND_OP_CLASS = 3;
inline constexpr UINT8 EFI_IFR_EXTEND_OP_SUBCLASS = 4;

inline constexpr EFI_GUID EFI_HII_STANDARD_FORM_GUID = "3BD2F4EC-E524-46E4-A9D8-510117425562"_guid;

struct [[gnu::packed]] EFI_IFR_STATEMENT_HEADER {
  EFI_STRING_ID Prompt;
  EFI_STRING_ID Help;
};

struct [[gnu::packed]] EFI_IFR_QUESTION_HEADER {
  EFI_IFR_STATEMENT_HEADER Header;
  UINT16 QuestionId;
  UINT16 VarStoreId;
  UINT16 VarOffset;  // or the string id of a name/value question's name
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_QUESTION_HEADER) == 11);

struct [[gnu::packed]] EFI_IFR_FORM_SET {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  EFI_STRING_ID FormSetTitle;
  EFI_STRING_ID Help;
  UINT8 Flags;  // number of class GUIDs that follow, in bits 0-1
};
static_assert(sizeof(EFI_IFR_FORM_SET) == 23);

struct [[gnu::packed]] EFI_IFR_FORM {
  EFI_IFR_OP_HEADER Header;
  UINT16 FormId;
  EFI_STRING_ID FormTitle;
};
static_assert(sizeof(EFI_IFR_FORM) == 6);

struct [[gnu::packed]] EFI_IFR_FORM_MAP_METHOD {
  EFI_STRING_ID MethodTitle;
  EFI_GUID MethodIdentifier;
};
static_assert(sizeof(EFI_IFR_FORM_MAP_METHOD) == 18);

struct [[gnu::packed]] EFI_IFR_FORM_MAP {
  EFI_IFR_OP_HEADER Header;
  UINT16 FormId;
  EFI_IFR_FORM_MAP_METHOD Methods[1];
};
static_assert(sizeof(EFI_IFR_FORM_MAP) == 22);

struct [[gnu::packed]] EFI_IFR_SUBTITLE {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_SUBTITLE) == 7);

struct [[gnu::packed]] EFI_IFR_TEXT {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  EFI_STRING_ID TextTwo;
};
static_assert(sizeof(EFI_IFR_TEXT) == 8);

// ONE_OF and NUMERIC share this head; minimum, maximum and step follow in the width of the size bits.
struct [[gnu::packed]] EFI_IFR_NUMERIC {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_NUMERIC) == 14);

struct [[gnu::packed]] EFI_IFR_CHECKBOX {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_CHECKBOX) == 14);

struct [[gnu::packed]] EFI_IFR_PASSWORD {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT16 MinSize;
  UINT16 MaxSize;
};
static_assert(sizeof(EFI_IFR_PASSWORD) == 17);

struct [[gnu::packed]] EFI_IFR_STRING {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 MinSize;
  UINT8 MaxSize;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_STRING) == 16);

struct [[gnu::packed]] EFI_IFR_ORDERED_LIST {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 MaxContainers;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_ORDERED_LIST) == 15);

// DATE and TIME.
struct [[gnu::packed]] EFI_IFR_DATE {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_DATE) == 14);

struct [[gnu::packed]] EFI_IFR_ACTION {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_STRING_ID QuestionConfig;
};
static_assert(sizeof(EFI_IFR_ACTION) == 15);

struct [[gnu::packed]] EFI_IFR_RESET_BUTTON {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  UINT16 DefaultId;
};
static_assert(sizeof(EFI_IFR_RESET_BUTTON) == 8);

// REF of every generation: 13 bytes (REF5), 15 (REF), 17 (REF2), 33 (REF3), 35 (REF4).
struct [[gnu::packed]] EFI_IFR_REF4 {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT16 FormId;
  UINT16 QuestionId;
  EFI_GUID FormSetId;
  EFI_STRING_ID DevicePath;
};
static_assert(sizeof(EFI_IFR_REF4) == 35);
inline constexpr UINT8 EFI_IFR_REF5_SIZE = 13;
inline constexpr UINT8 EFI_IFR_REF_SIZE = 15;
inline constexpr UINT8 EFI_IFR_REF2_SIZE = 17;
inline constexpr UINT8 EFI_IFR_REF3_SIZE = 33;

struct [[gnu::packed]] EFI_IFR_ONE_OF_OPTION {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID Option;
  UINT8 Flags;
  UINT8 Type;
  // the value, in the width of its type
};
static_assert(sizeof(EFI_IFR_ONE_OF_OPTION) == 6);

// INCONSISTENT_IF, NO_SUBMIT_IF.
struct [[gnu::packed]] EFI_IFR_INCONSISTENT_IF {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID Error;
};
static_assert(sizeof(EFI_IFR_INCONSISTENT_IF) == 4);

struct [[gnu::packed]] EFI_IFR_EQ_ID_VAL {
  EFI_IFR_OP_HEADER Header;
  UINT16 QuestionId;
  UINT16 Value;
};
static_assert(sizeof(EFI_IFR_EQ_ID_VAL) == 6);

struct [[gnu::packed]] EFI_IFR_EQ_ID_ID {
  EFI_IFR_OP_HEADER Header;
  UINT16 QuestionId1;
  UINT16 QuestionId2;
};

struct [[gnu::packed]] EFI_IFR_EQ_ID_VAL_LIST {
  EFI_IFR_OP_HEADER Header;
  UINT16 QuestionId;
  UINT16 ListLength;
  // ListLength u16 values
};
static_assert(sizeof(EFI_IFR_EQ_ID_VAL_LIST) == 6);

// RULE, RULE_REF, REFRESH, TO_STRING, FIND, SPAN: one byte behind the header.
struct [[gnu::packed]] EFI_IFR_RULE {
  EFI_IFR_OP_HEADER Header;
  UINT8 RuleId;
};
static_assert(sizeof(EFI_IFR_RULE) == 3);

struct [[gnu::packed]] EFI_IFR_REFRESH_ID {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID RefreshEventGroupId;
};
static_assert(sizeof(EFI_IFR_REFRESH_ID) == 18);

struct [[gnu::packed]] EFI_IFR_VARSTORE {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  UINT16 VarStoreId;
  UINT16 Size;
  // the ASCII name, terminated
};
static_assert(sizeof(EFI_IFR_VARSTORE) == 22);

struct [[gnu::packed]] EFI_IFR_VARSTORE_NAME_VALUE {
  EFI_IFR_OP_HEADER Header;
  UINT16 VarStoreId;
  EFI_GUID Guid;
};
static_assert(sizeof(EFI_IFR_VARSTORE_NAME_VALUE) == 20);

struct [[gnu::packed]] EFI_IFR_VARSTORE_EFI {
  EFI_IFR_OP_HEADER Header;
  UINT16 VarStoreId;
  EFI_GUID Guid;
  UINT32 Attributes;
  UINT16 Size;
  // the ASCII name, terminated
};
static_assert(sizeof(EFI_IFR_VARSTORE_EFI) == 26);

struct [[gnu::packed]] EFI_IFR_VARSTORE_DEVICE {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID DevicePath;
};

// GUID opcode with a one-byte extended opcode, as the class and subclass use it.
struct [[gnu::packed]] EFI_IFR_GUID_CLASS {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  UINT8 ExtendOpCode;
  UINT16 Class;
};
static_assert(sizeof(EFI_IFR_GUID_CLASS) == 21);

struct [[gnu::packed]] EFI_IFR_DEFAULT {
  EFI_IFR_OP_HEADER Header;
  UINT16 DefaultId;
  UINT8 Type;
  // the value, in the width of its type
};
static_assert(sizeof(EFI_IFR_DEFAULT) == 5);

struct [[gnu::packed]] EFI_IFR_DEFAULTSTORE {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID DefaultName;
  UINT16 DefaultId;
};

// GET and SET.
struct [[gnu::packed]] EFI_IFR_GET {
  EFI_IFR_OP_HEADER Header;
  UINT16 VarStoreId;
  UINT16 VarOffset;
  UINT8 VarStoreType;
};
static_assert(sizeof(EFI_IFR_GET) == 7);

struct [[gnu::packed]] EFI_IFR_QUESTION_REF3_3 {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID DevicePath;
  EFI_GUID Guid;
};
static_assert(sizeof(EFI_IFR_QUESTION_REF3_3) == 20);

// Default store ids.
inline constexpr UINT16 EFI_HII_DEFAULT_CLASS_STANDARD = 0x0000;
inline constexpr UINT16 EFI_HII_DEFAULT_CLASS_MANUFACTURING = 0x0001;
