// The setup data: pages, controls, variables and page ids, as the compiled blob stores them and as the IFR
// parser produces them at run time. Every subsystem that looks at a page, a control or a variable reads
// these records.
//
// Tables are OFFSET_TABLEs: a u32 count, count u32 offsets, then the records. The page table's offsets
// count from SetupData; the others' from the table's own first byte.
#pragma once

#include <optional>
#include <span>

#include "boot/upcalls.h"  // what the boot manager calls here: LocateSetupData, FreeSetupData...
#include "support/text.h"
#include "uefi/hii.h"
#include "uefi/ifr.h"

// The blob

// The freeform section of the driver's own file that holds the blob starts with this GUID.
inline constexpr EFI_GUID SETUP_DATA_SECTION_GUID = "FE612B72-203C-47B1-8560-A66D946EB371"_guid;

struct [[gnu::packed]] SETUP_DATA_HEADER {
  UINT8 Reserved[20];
  EFI_GUID RootFormSetGuid;  // the synthetic form set whose page 0 lists the top-level pages
  UINT32 Reserved36;
  UINT32 ScreenStringsOffset;
  UINT32 PageTableOffset;
  UINT32 ControlAreaOffset;
  UINT32 VariableTableOffset;
  UINT32 PackageLengthOffset;  // the package-length table ends where the GUID list starts
  UINT32 GuidListOffset;
  UINT32 PageIdTableOffset;
};
static_assert(sizeof(SETUP_DATA_HEADER) == 68);

struct [[gnu::packed]] SCREEN_STRINGS_RECORD {
  UINT8 Reserved[8];
  EFI_STRING_ID TitleId;    // of the program's own package
  EFI_STRING_ID VersionId;  // the version line
};
static_assert(sizeof(SCREEN_STRINGS_RECORD) == 12);

// Entry k belongs to page-id record k + 1: the forms package's length when the blob was built.
struct [[gnu::packed]] PACKAGE_LENGTH_ENTRY {
  UINT32 PackageLength;
  UINT32 Reserved;
};
static_assert(sizeof(PACKAGE_LENGTH_ENTRY) == 8);

struct [[gnu::packed]] OFFSET_TABLE {
  UINT32 Count;
  // Count u32 offsets follow, then the records.

  UINT32 Offset(UINT32 index) const;
  void SetOffset(UINT32 index, UINT32 offset);
  // The size of the count and the offsets.
  static constexpr UINTN HeadSize(UINT32 count) { return sizeof(UINT32) * (UINTN{count} + 1); }
};
static_assert(sizeof(OFFSET_TABLE) == 4);

// Pages

inline constexpr UINT32 PAGE_FLAG_NO_TAB = 0x01;  // a top-level page that is no tab of the page tab bar
inline constexpr UINT32 PAGE_FLAG_MODAL = 0x10;   // the form held a MODAL_TAG
inline constexpr UINT32 PAGE_FLAG_LINK =
    0x20;  // top-level page of a parsed form set, reached by a link of its own
inline constexpr UINT32 PAGE_FLAG_STANDARD_MAP = 0x40;  // a FORM_MAP that lists the standard form method

// Marks, in PAGE_RECORD::HiiHandle, the pages of a form set whose removal awaits the end of a package
// notification. A macro for the same reason as OWN_HII_PACKAGE.
#define REMOVED_FORM_SET_HANDLE (reinterpret_cast<EFI_HII_HANDLE>(UINTN{0xFFFF}))

struct [[gnu::packed]] PAGE_RECORD {
  EFI_HII_HANDLE HiiHandle;  // null: no live form set (the root page, dead pages)
  UINT16 PageIdIndex;
  UINT16 FormId;
  EFI_STRING_ID TitleFrameId;  // 0: the title frame shows the setup title
  EFI_STRING_ID TitleId;
  UINT16 PageNumber;
  UINT16 ParentPageNumber;  // 0 for a top-level page of its form set
  UINT32 Flags;
  UINT32 Reserved;
  UINT32 ControlCount;
  UINT32 ControlOffsets[1];  // ControlCount offsets into ControlData, in display order

  UINT32 ControlOffset(UINT32 index) const;
  void SetControlOffset(UINT32 index, UINT32 offset);
};
static_assert(sizeof(PAGE_RECORD) == 36);

// A page record with n controls; one without any takes room for one.
constexpr UINTN PageRecordSize(UINT32 controlCount) {
  return 36 + 4 * UINTN{controlCount == 0 ? 1 : controlCount};
}
static_assert(PageRecordSize(0) == 40 && PageRecordSize(1) == 40 && PageRecordSize(5) == 56);

// Controls: records lie at 8-byte aligned offsets, so they are read in place.

enum CONTROL_TYPE : UINT16 {
  CONTROL_TYPE_NONE = 0,  // LOCKED and MODAL_TAG
  CONTROL_TYPE_REF = 1,
  CONTROL_TYPE_LABEL = 2,
  CONTROL_TYPE_TEXT = 3,
  CONTROL_TYPE_DATE = 4,
  CONTROL_TYPE_TIME = 5,
  CONTROL_TYPE_ONE_OF = 6,
  CONTROL_TYPE_SUBTITLE = 8,
  CONTROL_TYPE_INCONSISTENT = 9,
  CONTROL_TYPE_ONE_OF_ALT = 10,
  CONTROL_TYPE_NUMERIC = 11,
  CONTROL_TYPE_PASSWORD = 13,
  CONTROL_TYPE_PAGE_TABS = 14,
  CONTROL_TYPE_ORDERED_LIST = 15,
  CONTROL_TYPE_STRING = 19,
  CONTROL_TYPE_NO_SUBMIT = 22,
  CONTROL_TYPE_ACTION = 27,
  CONTROL_TYPE_RESET_BUTTON = 28,
  CONTROL_TYPE_RULE = 29,
  CONTROL_TYPE_MARKED_CHECKBOX = 31,
};

inline constexpr UINT32 CONTROL_FLAG_VALID = 0x01;
inline constexpr UINT32 CONTROL_ACCESS_LEVEL = 0x06;  // bits 1-2
inline constexpr UINT32 CONTROL_FLAG_RESET_REQUIRED = 0x08;
inline constexpr UINT32 CONTROL_FLAG_READ_ONLY = 0x10;
inline constexpr UINT32 CONTROL_FLAG_CALLBACK = 0x20;
inline constexpr UINT32 CONTROL_FLAG_DEFAULT_EXPRESSION = 0x40;
inline constexpr UINT32 CONTROL_REFRESH_INTERVAL = 0xFF00;  // bits 8-15, in ticks
inline constexpr UINT32 CONTROL_FLAG_REFRESH_ID = 0x10000;
inline constexpr UINT32 CONTROL_FLAG_EXPRESSIONS = 0x20000;
inline constexpr UINT32 CONTROL_ACCESS_LEVEL_SHIFT = 1;
inline constexpr UINT32 CONTROL_REFRESH_INTERVAL_SHIFT = 8;

inline constexpr UINT16 NO_DESTINATION_PAGE = 0xFFFF;

// The 64-byte head of a control; its defaults follow: the manufacturing default and the standard default
// (DefaultWidth bytes each), then DefaultCount entries {u16 default id, DefaultWidth value bytes}.
//
// In the compiled blob, a non-zero Opcode is an offset into the form set's package, and a non-zero
// Conditional a distance from the opcode (or, without an opcode, an offset into the package).
struct CONTROL_RECORD {
  EFI_HII_HANDLE HiiHandle;
  UINT32 VariableIndex;
  UINT16 QuestionId;  // the rule id of a RULE record
  EFI_STRING_ID DevicePathId;
  UINT8 DefaultCount;
  UINT8 Reserved17;
  UINT16 FocusQuestionId;
  UINT16 ControlType;
  UINT16 PageNumber;
  UINT16 DestinationPage;
  UINT16 Reserved26;
  UINT32 Flags;
  EFI_STRING_ID HelpId;
  UINT16 Reserved34;
  UINT16 SkippedOpcodeCount;  // opcodes stepped over inside question scopes of the form before this one
  UINT16 Reserved38;
  const EFI_IFR_OP_HEADER* Opcode;       // in the form set's package copy
  const EFI_IFR_OP_HEADER* Conditional;  // the outermost enclosing conditional
  UINT16 DefaultWidth;
  UINT16 DefaultWidthCopy;
  EFI_STRING_ID PromptId;
  UINT16 Reserved62;

  UINT8 AccessLevel() const {
    return static_cast<UINT8>((Flags & CONTROL_ACCESS_LEVEL) >> CONTROL_ACCESS_LEVEL_SHIFT);
  }
  UINT8 RefreshInterval() const {
    return static_cast<UINT8>((Flags & CONTROL_REFRESH_INTERVAL) >> CONTROL_REFRESH_INTERVAL_SHIFT);
  }
  UINT8* Defaults() { return reinterpret_cast<UINT8*>(this) + sizeof(CONTROL_RECORD); }
  const UINT8* Defaults() const { return reinterpret_cast<const UINT8*>(this) + sizeof(CONTROL_RECORD); }
  UINT8* ManufacturingDefault() { return Defaults(); }
  UINT8* StandardDefault() { return Defaults() + DefaultWidth; }
  const UINT8* ManufacturingDefault() const { return Defaults(); }
  const UINT8* StandardDefault() const { return Defaults() + DefaultWidth; }
};
static_assert(sizeof(CONTROL_RECORD) == 64);

constexpr UINTN ControlRecordSize(UINT16 defaultWidth, UINT8 defaultCount) {
  return 64 + 2 * UINTN{defaultWidth} + UINTN{defaultCount} * (defaultWidth + 2u);
}
static_assert(ControlRecordSize(0, 0) == 64 && ControlRecordSize(2, 3) == 80);

inline UINTN ControlRecordSize(const CONTROL_RECORD& control) {
  return ControlRecordSize(control.DefaultWidth, control.DefaultCount);
}

// Variables

inline constexpr UINT32 VARIABLE_FLAG_NO_WRITE = 0x02;
inline constexpr UINT32 VARIABLE_FLAG_CACHE_ONLY = 0x04;
inline constexpr UINT32 VARIABLE_FLAG_EFI_VARSTORE = 0x1000;
inline constexpr UINT32 VARIABLE_FLAG_NAME_VALUE = 0x2000;

inline constexpr UINTN VARIABLE_NAME_LENGTH = 40;  // characters, the terminator included

struct VARIABLE_RECORD {
  EFI_GUID Guid;
  CHAR16 Name[VARIABLE_NAME_LENGTH];
  UINT32 Attributes;
  UINT32 VarStoreId;
  UINT32 Flags;
  EFI_STRING_ID NameId;  // of a name/value question's variable
  UINT16 Reserved110;
  EFI_HII_HANDLE HiiHandle;  // of the form set that declared it
  UINT16 Size;
  UINT8 Reserved122[6];
};
static_assert(sizeof(VARIABLE_RECORD) == 128);

// The fixed positions of the browser's own variables in the variable table.
enum VARIABLE_INDEX : UINT32 {
  VARIABLE_INDEX_SETUP = 0,
  VARIABLE_INDEX_LANGUAGE = 1,
  VARIABLE_INDEX_USER_DEFAULTS = 3,
  VARIABLE_INDEX_SPECIAL_PAGES = 4,
  VARIABLE_INDEX_SETUP_PASSWORD = 5,
  VARIABLE_INDEX_DRIVE_SECURITY = 6,
  VARIABLE_INDEX_BOOT_ORDER = 7,
  VARIABLE_INDEX_LEGACY_DEV_ORDER = 8,
  VARIABLE_INDEX_BBS_DEVICE_COUNT = 15,
  VARIABLE_INDEX_DRIVER_HEALTH_CONTROLLER_COUNT = 17,  // "DrvHealthCtrlCnt"
  VARIABLE_INDEX_DYNAMIC_PAGE_COUNT = 18,
  VARIABLE_INDEX_DRIVER_HEALTH_ENABLE = 19,
  VARIABLE_INDEX_DRIVER_HEALTH_COUNT = 20,
  VARIABLE_INDEX_DRIVER_ORDER = 23,
};

// Page ids: one per form set (GUID, class, subclass); pages name theirs by index.
struct [[gnu::packed]] PAGE_ID_RECORD {
  EFI_GUID FormSetGuid;
  UINT16 Class;
  UINT16 Subclass;
};
static_assert(sizeof(PAGE_ID_RECORD) == 20);

// An entry of the GUID list: a variable whose questions mark the special items of a page.
struct SPECIAL_GUID_ENTRY {
  EFI_GUID Guid;
  CHAR16 Text[40];  // '|'-separated file paths of launch items
  UINT32 Flags;
  UINT32 Kind;
};
static_assert(sizeof(SPECIAL_GUID_ENTRY) == 104);

// One row of the built-in table of compiled pages that get a goto on the root page.
struct MAIN_PAGE_ROW {
  EFI_GUID FormSetGuid;
  UINT16 FormId;
  UINT8 Reserved[6];
  EFI_HII_HANDLE HiiHandle;  // null: any
};
static_assert(sizeof(MAIN_PAGE_ROW) == 32);

// A form set of the HII database, or the synthetic root form set (the last record).
struct FORM_SET_RECORD {
  PoolBuffer FormsPackage;  // the forms package, header included; empty after removal
  EFI_HII_HANDLE HiiHandle = nullptr;
  UINT16 Class = 0;
  UINT64 ExportSize = 0;
  bool Parsed = false;
  UINT16 Subclass = 0;
};

// One copy of one variable, as the variable cache and the default sets hold it. Empty holds nothing.
struct VARIABLE_BUFFER {
  PoolBuffer Data;
  // The store may hold a value that could not be read: Data is no copy of it and must not replace it.
  bool Unread = false;
  UINTN Size() const { return Data.size(); }
};
using VARIABLE_ARRAY = PoolArray<VARIABLE_BUFFER>;

// The tables in force

// The page table's base: the compiled header until a build, then the merged page table.
extern constinit UINT8* SetupData;
extern constinit OFFSET_TABLE* PageTable;
extern constinit UINT8* ControlData;
extern constinit OFFSET_TABLE* VariableTable;
extern constinit OFFSET_TABLE* PageIdTable;
extern constinit SCREEN_STRINGS_RECORD* ScreenStrings;
extern constinit OFFSET_TABLE* SpecialGuidList;

// Accessors. Each answers null or 0 where the table or the record is missing.
UINT32 PageCount();
UINT32 VariableCount();
UINT32 PageIdCount();
VARIABLE_RECORD* GetVariableRecord(UINT32 index);
PAGE_ID_RECORD* GetPageIdRecord(UINT32 index);
SPECIAL_GUID_ENTRY* FindSpecialGuidEntry(const EFI_GUID& variableGuid);
CONTROL_RECORD* ControlAt(UINT32 offset);
CONTROL_RECORD* PageControl(const PAGE_RECORD& page, UINT32 index);

// Checks a blob (the bytes behind the GUID) and makes it the compiled setup data. EFI_NOT_FOUND, and
// nothing changes, when an offset or count passes its end.
EFI_STATUS AdoptSetupData(PoolBuffer blob, UINTN headerOffset);

EFI_STATUS GetPageInfo(UINT32 pageNumber, PAGE_RECORD** page);
bool IsPageModal(UINT32 pageNumber);

// Building

extern constinit UINT32 FormSetCount;  // form sets + 1 for the root; 0 when nothing is built
extern constinit UINT64 DynamicPageCount;
inline constexpr EFI_GUID DYNAMIC_PAGE_COUNT_GUID = "B63BF800-F267-4F55-9217-E97FB3B69846"_guid;

EFI_STATUS BuildSetupData();
// The form-set record of the index, the root (FormSetCount - 1) included.
FORM_SET_RECORD* GetFormSetRecord(UINT32 index);
EFI_STATUS FindPageByFormSet(const EFI_GUID& formSet, UINT16 formId, UINT32* pageNumber);
EFI_STATUS GetHiiHandleDevicePath(EFI_HII_HANDLE handle, EFI_DEVICE_PATH** path);
EFI_STATUS GetDevicePathText(const EFI_DEVICE_PATH* path, PoolString& text);
// The first forms package of the handle's package list, header included.
PoolBuffer GetFormsPackage(EFI_HII_HANDLE handle, UINT64& exportSize);

// Expressions

enum CONDITION_CODE : UINT8 {
  COND_NORMAL = 0,
  COND_HIDDEN = 1,
  COND_GRAYED = 3,
  COND_INCONSISTENT = 4,
  COND_NO_SUBMIT = 5,
};

// A value of the expression stack: an IFR value type and 22 value bytes, little-endian.
struct [[gnu::packed]] EXPRESSION_VALUE {
  UINT8 Type;
  UINT8 Value[22];

  UINT64 Number() const;
  void SetNumber(UINT8 type, UINT64 number);
  EFI_STRING_ID StringId() const { return static_cast<EFI_STRING_ID>(Number()); }
};
static_assert(sizeof(EXPRESSION_VALUE) == 23);

EFI_STATUS EvaluateExpression(const CONTROL_RECORD& control, EXPRESSION_VALUE& result, UINTN& endOffset);
void EvaluateSimpleExpression(const EFI_IFR_OP_HEADER* first, const CONTROL_RECORD& control,
                              EXPRESSION_VALUE& result);
EFI_STATUS GetQuestionValue(UINT16 questionId, UINT32 pageNumber, EXPRESSION_VALUE& value);
EFI_STATUS WriteReadResult(UINT16 questionId, UINT32 pageNumber, const EXPRESSION_VALUE& value);
EFI_STATUS FindPageByFormSetGuid(const EFI_GUID& guid, UINT32& pageNumber);
// The order of two values, in result: 0, positive or negative.
EFI_STATUS CompareIfrValues(const EXPRESSION_VALUE& left, const EXPRESSION_VALUE& right,
                            EFI_HII_HANDLE handle, INTN& result);
UINTN GetScopeLength(const EFI_IFR_OP_HEADER* conditional);

// Conditions

UINT8 GetControlCondition(const CONTROL_RECORD& control);
UINT8 GetOptionCondition(const CONTROL_RECORD& control, const EFI_IFR_OP_HEADER* conditional,
                         const EFI_IFR_OP_HEADER* option);
bool CheckPageInconsistency(const PAGE_RECORD& page);
bool CheckNoSubmit();
bool ShowConditionError(const CONTROL_RECORD& control, EFI_STRING_ID title, EFI_STRING_ID message);
UINT16 GetExpressionDefault(const CONTROL_RECORD& control, MutableBytes buffer);

// Question accessors

EFI_STRING_ID GetIfrHelp(const EFI_IFR_OP_HEADER* opcode);
EFI_STRING_ID GetIfrPrompt(const EFI_IFR_OP_HEADER* opcode);
UINT16 GetIfrQuestionId(const EFI_IFR_OP_HEADER* opcode);
EFI_STRING_ID GetIfrTitle(const EFI_IFR_OP_HEADER* opcode);
UINT64 GetIfrMinimum(const EFI_IFR_OP_HEADER* opcode);
UINT64 GetIfrMaximum(const EFI_IFR_OP_HEADER* opcode);
UINT16 GetIfrStorageWidth(const EFI_IFR_OP_HEADER* opcode);
UINT16 GetIfrVarOffset(const EFI_IFR_OP_HEADER* opcode);
UINT16 GetControlStorageWidth(const CONTROL_RECORD& control);
bool IsDirectVariable(UINT32 index, const VARIABLE_RECORD& variable);
bool IsEncodedPasswordQuestion(const CONTROL_RECORD& control);
// Copies the control's conditionals and opcode, with room for more options behind them, and points the
// record at the copy, which the caller keeps for as long as the record is used.
PoolBuffer CloneControlOpcodes(UINTN extraOptions, CONTROL_RECORD& control);

// The page whose HII handle GetIfrVarOffset goes by when no setup screen is shown.
extern constinit UINT32 AccessorCurrentPage;

struct OPTION_LIST {
  EFI_HII_HANDLE HiiHandle = nullptr;
  PoolArray<EFI_STRING_ID> StringIds;
  PoolArray<UINT64> Values;
  bool Callback = false;
  UINT16 QuestionId = 0;
  UINTN Count() const { return StringIds.size(); }
};
EFI_STATUS GetOptionList(const CONTROL_RECORD& control, OPTION_LIST& list);
void GetOptionValueType(const CONTROL_RECORD& control, UINT8& type, UINT8& size);

INT16 GetSuppressIfValue(const EFI_IFR_OP_HEADER* conditional, const EFI_IFR_OP_HEADER* question);
// The value that marks an action button refreshed every tick, which prompts its driver at each refresh.
inline constexpr INT16 SUPPRESS_VALUE_PROMPTED_ACTION = 11;
UINT32 GetConditionVariable(const CONTROL_RECORD& control);
const EFI_IFR_OP_HEADER* FindConditionCompare(const CONTROL_RECORD& control, UINT32& variableIndex,
                                              SPECIAL_GUID_ENTRY** entry);
UINT16 GetConditionCompareValue(const CONTROL_RECORD& control, SPECIAL_GUID_ENTRY** entry);
inline constexpr UINT16 NOT_SPECIAL_CONTROL = 0xFFFE;

EFI_STATUS GetDateTimeValue(const CONTROL_RECORD& control, EFI_TIME& time);
EFI_STATUS SetDateTimeValue(const CONTROL_RECORD& control, const EFI_TIME& time);
EFI_STATUS RefreshQuestionValue(const CONTROL_RECORD& control);
EFI_STATUS SendActionConfig(const CONTROL_RECORD* control);

// Driver callbacks

EFI_STATUS InvokeConfigAccessCallback(EFI_HII_HANDLE handle, UINT16 questionId, UINT8 type,
                                      EFI_IFR_TYPE_VALUE* value, EFI_BROWSER_ACTION action);
EFI_STATUS RunControlCallback(const CONTROL_RECORD& control, UINT16 questionId, UINTN reserved,
                              EFI_BROWSER_ACTION action);
EFI_STATUS SendPromptCallback(const CONTROL_RECORD& control, UINT16 questionId);
void SendChangedCallback(EFI_HII_HANDLE handle, UINT16 questionId, UINT64 value);
void SaveCallbackValue(const CONTROL_RECORD* control);
// The password that the password dialog took, for the next RunControlCallback; wiped after it.
EFI_STATUS SetPendingPasswordText(StringView text);

// The question whose callback runs, for BrowserCallback; null handle when none.
struct CALLBACK_QUESTION_CONTEXT {
  EFI_HII_HANDLE HiiHandle;
  UINT32 VariableIndex;
};
extern constinit CALLBACK_QUESTION_CONTEXT CallbackQuestion;
extern constinit bool PageReloaded;

// Default buffers

extern constinit VARIABLE_ARRAY StandardDefaults;
extern constinit VARIABLE_ARRAY ManufacturingDefaults;
inline constexpr EFI_GUID DEFAULTS_STORE_GUID = "4599D26F-1A11-49B8-B91F-858745CFF824"_guid;

EFI_STATUS BuildDefaultBuffers();
// One set from the controls' own defaults: flags EFI_IFR_OPTION_DEFAULT_MFG for the manufacturing set,
// EFI_IFR_OPTION_DEFAULT for the standard one.
EFI_STATUS WriteControlDefaults(VARIABLE_ARRAY& array, UINT32 flags);
// Grows both default sets to the count; new entries are empty.
EFI_STATUS GrowDefaultBuffers(UINTN count);
void FreeDefaultBuffers();

// Package notifications

extern constinit bool PackageNotificationsPending;

EFI_STATUS ProcessPackageNotifications();
// Drops every queued report and the queue itself.
void ReleasePackageNotifications();
EFI_STATUS FinalizeRemovedFormSets();
