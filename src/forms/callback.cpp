// Driver callbacks: a question flagged CALLBACK lets its driver see, veto or adjust a change through its
// configuration-access protocol; REFRESH_ID questions re-read their value when the driver signals.
#include <algorithm>

#include "boot/passwords.h"
#include "forms/engine.h"
#include "forms/upcalls.h"
#include "screen/text_screen.h"
#include "support/event.h"
#include "support/hii_string.h"
#include "support/protocol.h"
#include "support/system.h"
#include "uefi/console.h"

constinit CALLBACK_QUESTION_CONTEXT CallbackQuestion{};
constinit bool PageReloaded = false;
constinit EFI_GUID PendingRefreshGuid{};

namespace {

struct REFRESH_EVENT_ENTRY {
  Event Signal;
  PoolPtr<CONTROL_RECORD> Control;  // a copy of the control's head
};

constinit PoolArray<REFRESH_EVENT_ENTRY> RefreshEvents;
constinit PoolBuffer SavedValue;
constinit PoolString PendingPassword;

// The value of a callback question as the driver receives it: its type and bytes.
struct CALLBACK_VALUE {
  UINT8 Type = EFI_IFR_TYPE_UNDEFINED;
  PoolBuffer Bytes;      // at least an EFI_IFR_TYPE_VALUE
  UINTN Width = 0;       // the bytes of the question in the cache
  bool Carried = false;  // a string was made to carry the text
  EFI_IFR_TYPE_VALUE* Value() { return reinterpret_cast<EFI_IFR_TYPE_VALUE*>(Bytes.data()); }
};

bool IsCallbackQuestionOpcode(UINT8 op) {
  switch (op) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_CHECKBOX_OP:
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_ACTION_OP:
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
    case EFI_IFR_STRING_OP:
    case EFI_IFR_ORDERED_LIST_OP: return true;
    default: return false;
  }
}

bool IsKnownAction(EFI_BROWSER_ACTION action) {
  return action <= EFI_BROWSER_ACTION_FORM_CLOSE || action == EFI_BROWSER_ACTION_DEFAULT_STANDARD ||
         action == EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING;
}

// The type and cache width of the question's value; false for an opcode that gets no call.
bool DescribeValue(const CONTROL_RECORD& control, UINT8& type, UINTN& width) {
  const EFI_IFR_OP_HEADER* op = control.Opcode;
  if (!op) return false;
  switch (op->OpCode) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_NUMERIC_OP:
      type = IfrOpcodeFlags(op) & EFI_IFR_NUMERIC_SIZE;
      width = GetIfrStorageWidth(op);
      return true;
    case EFI_IFR_CHECKBOX_OP: type = EFI_IFR_TYPE_BOOLEAN, width = 1; return true;
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_STRING_OP: type = EFI_IFR_TYPE_STRING, width = GetIfrStorageWidth(op); return true;
    case EFI_IFR_DATE_OP: type = EFI_IFR_TYPE_DATE, width = 4; return true;
    case EFI_IFR_TIME_OP: type = EFI_IFR_TYPE_TIME, width = 3; return true;
    case EFI_IFR_ORDERED_LIST_OP: {
      UINT8 itemType = EFI_IFR_TYPE_NUM_SIZE_8, itemSize = 1;
      GetOptionValueType(control, itemType, itemSize);
      type = EFI_IFR_TYPE_BUFFER;
      width = UINTN{itemSize} * GetOrderedListItemCount();
      return true;
    }
    case EFI_IFR_ACTION_OP: type = EFI_IFR_TYPE_OTHER, width = 0; return true;
    case EFI_IFR_REF_OP: type = EFI_IFR_TYPE_REF, width = 0; return true;
    default: return false;
  }
}

EFI_STATUS ReadQuestionBytes(const CONTROL_RECORD& control, UINTN width, MutableBytes bytes) {
  if (width == 0) return EFI_SUCCESS;
  return ReadVariableCache(control.VariableIndex, GetIfrVarOffset(control.Opcode),
                           std::min(width, bytes.size()), bytes.data());
}

EFI_STATUS BuildValue(const CONTROL_RECORD& control, EFI_BROWSER_ACTION action, CALLBACK_VALUE& value) {
  if (!DescribeValue(control, value.Type, value.Width)) return EFI_UNSUPPORTED;
  const bool text = value.Type == EFI_IFR_TYPE_STRING;
  value.Bytes = PoolBuffer::Zeroed(std::max<UINTN>(sizeof(EFI_IFR_TYPE_VALUE), value.Width + (text ? 2 : 0)));
  if (!value.Bytes) return EFI_OUT_OF_RESOURCES;
  if (action == EFI_BROWSER_ACTION_FORM_OPEN) {
    value.Type = EFI_IFR_TYPE_UNDEFINED;
    return EFI_SUCCESS;
  }
  if (control.Opcode->OpCode == EFI_IFR_ACTION_OP) {
    value.Value()->string = IFR_FIELD(control.Opcode, EFI_IFR_ACTION, QuestionConfig);
    return EFI_SUCCESS;
  }
  // The driver decides on the new value while the cache still holds the one from before the edit.
  const auto restoreSaved = [&] {
    if (!SavedValue) return;
    WriteVariableCache(control.VariableIndex, GetIfrVarOffset(control.Opcode),
                       std::min(value.Width, SavedValue.size()), SavedValue.data());
  };
  if (!text) {
    TRY(ReadQuestionBytes(control, value.Width, {value.Bytes.data(), value.Bytes.size()}));
    restoreSaved();
    return EFI_SUCCESS;
  }

  PoolString stored = PoolString::WithRoomFor(value.Width / 2);
  if (!stored) return EFI_OUT_OF_RESOURCES;
  TRY(ReadQuestionBytes(control, value.Width, {reinterpret_cast<UINT8*>(stored.data()), value.Width}));
  restoreSaved();
  const bool password = control.Opcode->OpCode == EFI_IFR_PASSWORD_OP;
  const CHAR16* carried = password && PendingPassword ? PendingPassword.c_str() : stored.c_str();
  const EFI_STRING_ID id = AddStringInAllLanguages(control.HiiHandle, carried);
  if (password) WipeAndFreeString(stored);
  if (id == INVALID_STRING_ID) return EFI_OUT_OF_RESOURCES;
  value.Value()->string = id;
  value.Carried = true;
  return EFI_SUCCESS;
}

// What a callback needs of its question after the call, when the driver may have replaced its forms.
struct QUESTION_FACTS {
  EFI_HII_HANDLE HiiHandle;
  UINT32 VariableIndex;
  UINT16 Offset;
  UINT8 Opcode;
  bool Encoded;
};

// Writes what the driver left in the value back into the cache.
void StoreValue(const QUESTION_FACTS& question, CALLBACK_VALUE& value) {
  if (value.Type != EFI_IFR_TYPE_STRING) {
    WriteVariableCache(question.VariableIndex, question.Offset, value.Width, value.Bytes.data());
    return;
  }
  const bool password = question.Opcode == EFI_IFR_PASSWORD_OP;
  PoolString text = GetHiiString(question.HiiHandle, value.Value()->string);
  PoolString field = PoolString::WithRoomFor(value.Width / 2);
  if (field) {
    CopyString({field.data(), value.Width / 2 + 1}, text.view().substr(0, value.Width / 2));
    if (password && question.Encoded) {
      PoolString encoded = EncodePasswordCopy(field.view(), value.Width);
      if (encoded) WriteVariableCache(question.VariableIndex, question.Offset, value.Width, encoded.data());
      WipeAndFreeString(encoded);
    } else {
      WriteVariableCache(question.VariableIndex, question.Offset, value.Width, field.data());
    }
  }
  if (password) {
    WipeAndFreeString(text);
    WipeAndFreeString(field);
  }
}

// The HII database can be exported, so a string that carried a password to the driver is emptied.
void EmptyCarriedPassword(const QUESTION_FACTS& question, CALLBACK_VALUE& value) {
  if (!value.Carried || question.Opcode != EFI_IFR_PASSWORD_OP || !HiiStringProtocol) return;
  const PoolAsciiString languages = ListPackageLanguages(question.HiiHandle);
  for (AsciiView rest = languages.view(); !rest.empty();) {
    const PoolAsciiString language = DuplicateAsciiString(TakeUntil(rest, ';'));
    if (language.empty()) continue;
    HiiStringProtocol->SetString(HiiStringProtocol, question.HiiHandle, value.Value()->string,
                                 language.c_str(), u"", nullptr);
  }
}

void ForgetEditState() {
  if (SavedValue) Wipe(SavedValue.data(), SavedValue.size());
  SavedValue.Reset();
  WipeAndFreeString(PendingPassword);
}

// A driver may draw on the console from its callback (a dialog, or a browser of its own). That moves the
// console's cursor or changes its colours, and the console then no longer shows what the shown-screen copy
// says: the next flush sends every row again.
class ConsoleDrawingWatch {
 public:
  ConsoleDrawingWatch() : before_(Now()) {}
  ~ConsoleDrawingWatch() {
    if (Now() == before_ || !ShownScreen) return;
    ClearShownScreen();
    MarkAllRowsDirty();
  }
  ConsoleDrawingWatch(const ConsoleDrawingWatch&) = delete;
  ConsoleDrawingWatch& operator=(const ConsoleDrawingWatch&) = delete;

 private:
  struct STATE {
    INT32 Mode = 0, Attribute = 0, Column = 0, Row = 0;
    bool operator==(const STATE&) const = default;
  };
  static STATE Now() {
    const EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = ProgramSystemTable ? ConOut() : nullptr;
    const SIMPLE_TEXT_OUTPUT_MODE* mode = out ? out->Mode : nullptr;
    if (!mode) return {};
    return {mode->Mode, mode->Attribute, mode->CursorColumn, mode->CursorRow};
  }
  STATE before_;
};

void RefreshEventNotify(EFI_EVENT, void* context) {
  const auto& control = *static_cast<const CONTROL_RECORD*>(context);
  EFI_STATUS status = RefreshQuestionValue(control);
  if (control.Flags & CONTROL_FLAG_CALLBACK) {
    SaveCallbackValue(&control);
    status = RunControlCallback(control, control.QuestionId, 0, EFI_BROWSER_ACTION_CHANGED);
  }
  if (!EFI_ERROR(status)) RequestPageRedraw(control.PageNumber);
}

}  // namespace

EFI_STATUS InvokeConfigAccessCallback(EFI_HII_HANDLE handle, UINT16 questionId, UINT8 type,
                                      EFI_IFR_TYPE_VALUE* value, EFI_BROWSER_ACTION action) {
  if (!HiiDatabaseProtocol) return EFI_NOT_READY;
  EFI_HANDLE driver = nullptr;
  TRY(HiiDatabaseProtocol->GetPackageListHandle(HiiDatabaseProtocol, handle, &driver));
  auto* access = ProtocolOn<EFI_HII_CONFIG_ACCESS_PROTOCOL>(driver);
  if (!access) return EFI_UNSUPPORTED;
  EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
  EFI_STATUS status;
  {
    ConsoleDrawingWatch drawing;
    ScopedValue calling(ConfigCallActive, true);
    ScopedValue browsing(BrowserDataActive, true);
    status = access->Callback(access, action, questionId, type, value, &request);
  }
  BrowserDataActive = false;
  if (EFI_ERROR(status)) return status;
  status = FinalizeRemovedFormSets();
  if (status == EFI_UNSUPPORTED) status = EFI_SUCCESS;  // nothing was removed
  if (request != EFI_BROWSER_ACTION_REQUEST_NONE) return ProcessBrowserActionRequest(request);
  return status;
}

EFI_STATUS RunControlCallback(const CONTROL_RECORD& control, UINT16 questionId, UINTN,
                              EFI_BROWSER_ACTION action) {
  ScopeExit forget([] { ForgetEditState(); });
  if (!IsKnownAction(action)) return EFI_UNSUPPORTED;
  const EFI_BROWSER_ACTION driverAction =
      action == EFI_BROWSER_ACTION_CHANGED ? EFI_BROWSER_ACTION_CHANGING : action;
  CALLBACK_VALUE value;
  const EFI_STATUS built = BuildValue(control, action, value);
  if (built == EFI_UNSUPPORTED) return EFI_SUCCESS;
  TRY(built);

  // The record may not outlive the call: a driver that replaces its forms frees the opcodes behind it.
  const QUESTION_FACTS question{control.HiiHandle, control.VariableIndex, GetIfrVarOffset(control.Opcode),
                                control.Opcode->OpCode, IsEncodedPasswordQuestion(control)};
  const bool isRef = control.ControlType == CONTROL_TYPE_REF;
  const UINT64 generation = FormsGeneration;

  CallbackQuestion = {question.HiiHandle, question.VariableIndex};
  PageReloaded = false;
  EFI_STATUS status =
      InvokeConfigAccessCallback(question.HiiHandle, questionId, value.Type, value.Value(), driverAction);
  CallbackQuestion = {};
  const bool formsReplaced = FormsGeneration != generation;
  // A driver that does not handle CHANGING has no say in the change: it stands, and CHANGED follows.
  if (driverAction == EFI_BROWSER_ACTION_CHANGING && status == EFI_UNSUPPORTED) status = EFI_SUCCESS;

  const UINT8 code = question.Opcode;
  if (!isRef && !EFI_ERROR(status) && code != EFI_IFR_ACTION_OP && code != EFI_IFR_REF_OP && !PageReloaded &&
      !formsReplaced && driverAction != EFI_BROWSER_ACTION_FORM_OPEN) {
    StoreValue(question, value);
  }
  PageReloaded = false;
  if (driverAction == EFI_BROWSER_ACTION_CHANGING && !EFI_ERROR(status) && IsCallbackQuestionOpcode(code)) {
    CallbackQuestion = {question.HiiHandle, question.VariableIndex};
    InvokeConfigAccessCallback(question.HiiHandle, questionId, value.Type, value.Value(),
                               EFI_BROWSER_ACTION_CHANGED);
    CallbackQuestion = {};
    status = EFI_SUCCESS;
  }
  EmptyCarriedPassword(question, value);
  return status;
}

void SaveCallbackValue(const CONTROL_RECORD* control) {
  ForgetEditState();
  UINT8 type = 0;
  UINTN width = 0;
  if (!control || !(control->Flags & CONTROL_FLAG_CALLBACK) || !DescribeValue(*control, type, width) ||
      width == 0) {
    return;
  }
  SavedValue = PoolBuffer::Zeroed(width);
  if (SavedValue) ReadQuestionBytes(*control, width, {SavedValue.data(), SavedValue.size()});
}

EFI_STATUS SetPendingPasswordText(StringView text) {
  WipeAndFreeString(PendingPassword);
  PendingPassword = DuplicateString(text);
  return PendingPassword ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

void RunAllControlCallbacks(EFI_BROWSER_ACTION action) {
  BrowserDataActive = true;
  for (UINT32 number = 0; number < PageCount(); ++number) {
    PAGE_RECORD* page = nullptr;
    GetPageInfo(number, &page);
    if (!page->HiiHandle || page->HiiHandle == REMOVED_FORM_SET_HANDLE) continue;
    for (UINT32 i = 0; i < page->ControlCount; ++i) {
      const CONTROL_RECORD& control = *PageControl(*page, i);
      if (!(control.Flags & CONTROL_FLAG_CALLBACK) || !control.Opcode) continue;
      SaveCallbackValue(nullptr);
      RunControlCallback(control, control.QuestionId, 0, action);
    }
  }
  BrowserDataActive = false;
}

EFI_STATUS SendPromptCallback(const CONTROL_RECORD& control, UINT16 questionId) {
  EFI_IFR_TYPE_VALUE value{};
  value.u16 = IfrStatementPrompt(control.Opcode);
  CallbackQuestion = {control.HiiHandle, control.VariableIndex};
  const EFI_STATUS status = InvokeConfigAccessCallback(control.HiiHandle, questionId, EFI_IFR_TYPE_OTHER,
                                                       &value, EFI_BROWSER_ACTION_CHANGING);
  CallbackQuestion = {};
  return status;
}

void SendChangedCallback(EFI_HII_HANDLE handle, UINT16 questionId, UINT64 number) {
  if (!HiiDatabaseProtocol) return;
  EFI_HANDLE driver = nullptr;
  if (EFI_ERROR(HiiDatabaseProtocol->GetPackageListHandle(HiiDatabaseProtocol, handle, &driver))) return;
  auto* access = ProtocolOn<EFI_HII_CONFIG_ACCESS_PROTOCOL>(driver);
  if (!access) return;
  EFI_IFR_TYPE_VALUE value{};
  value.u64 = number;
  EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
  {
    ConsoleDrawingWatch drawing;
    ScopedValue calling(ConfigCallActive, true);
    access->Callback(access, EFI_BROWSER_ACTION_CHANGED, questionId, EFI_IFR_TYPE_NUM_SIZE_64, &value,
                     &request);
  }
  FinalizeRemovedFormSets();
}

EFI_STATUS CreateRefreshEvent(const CONTROL_RECORD& control) {
  auto copy = MakePool<CONTROL_RECORD>(control);
  if (!copy) return EFI_OUT_OF_RESOURCES;
  REFRESH_EVENT_ENTRY entry{};
  ProgramBootServices->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RefreshEventNotify, copy.get(),
                                     &PendingRefreshGuid, entry.Signal.Receive());
  if (!entry.Signal) return EFI_UNSUPPORTED;
  entry.Control = std::move(copy);
  return RefreshEvents.Append(std::move(entry));
}

void CloseRefreshEventsOf(EFI_HII_HANDLE handle) {
  RefreshEvents.EraseIf(
      [handle](const REFRESH_EVENT_ENTRY& entry) { return entry.Control->HiiHandle == handle; });
}

void FreeRefreshEvents() { RefreshEvents.Reset(); }
