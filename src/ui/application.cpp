#include "ui/application.h"

#include "boot/keys.h"
#include "ui/upcalls.h"

constinit APPLICATION_METHODS ApplicationClass = {
    {CreateApplication, DestroyApplication, InitializeApplication, ReturnZero, HandleApplicationInput,
     CallObjectSetNotify},
    AddApplicationPage,
};

constinit OBJECT_METHODS HotKeyClass = {
    CreateHotKey, DestroyHotKey, InitializeHotKey, ReturnZero, HandleHotKeyInput, CallObjectSetNotify,
};

constinit OBJECT_METHODS ClickAreaClass = {
    CreateClickArea, DestroyHotKey,        InitializeClickArea,
    ReturnZero,      HandleClickAreaInput, CallObjectSetNotify,
};

constinit UI_APPLICATION* SetupApplication = nullptr;

namespace {

// The system gives the screen no click area that does anything.
constinit CLICK_AREA_ENTRY ApplicationClickAreas[1] = {};

void ReleaseApplication(UI_APPLICATION& application) {
  DestroyInputReader(std::exchange(application.Reader, nullptr), true);
  ActiveInputReader = nullptr;
  for (UI_PAGE*& page : application.Pages) DestroyAndClear(page);
  application.Pages.Reset();
  for (HOT_KEY*& key : application.HotKeys) DestroyAndClear(key);
  application.HotKeys.Reset();
  for (CLICK_AREA*& area : application.ClickAreas) DestroyAndClear(area);
  application.ClickAreas.Reset();
}

bool KeyMatches(const KEY_CODE_DATA& key, UINT16 scanCode, CHAR16 character, UINT32 pattern) {
  return key.ScanCode == scanCode && key.UnicodeChar == character && MatchShiftState(key.ShiftState, pattern);
}

}  // namespace

EFI_STATUS CreateApplication(UI_OBJECT** object) {
  TRY(CreateOfClass<UI_APPLICATION>(object, &UiObjectClass, ApplicationClass));
  static_cast<UI_APPLICATION*>(*object)->Redraw = 1;
  return EFI_SUCCESS;
}

EFI_STATUS DestroyApplication(UI_OBJECT* object, BOOLEAN freeObject) {
  return DestroyOfClass<UI_APPLICATION>(object, freeObject, &UiObjectClass, ReleaseApplication);
}

EFI_STATUS InitializeApplication(UI_OBJECT* object, const void*) {
  auto& application = *static_cast<UI_APPLICATION*>(object);
  const EFI_STATUS readerStatus = CreateInputReader(&application.Reader);
  TRY(readerStatus);
  if (PageCount() == 0) return EFI_OUT_OF_RESOURCES;

  for (UINT32 index = 0; index < PageCount(); ++index) {
    PAGE_RECORD* record = nullptr;
    if (EFI_ERROR(GetPageInfo(index, &record))) continue;
    // The objects built for the page see their own page as the current one.
    application.CurrentPage = index;
    application.AddPage(record);
  }

  if (EFI_ERROR(application.HotKeys.Reserve(SETUP_HOT_KEY_COUNT)) ||
      EFI_ERROR(application.ClickAreas.Reserve(std::size(ApplicationClickAreas)))) {
    return EFI_SUCCESS;  // a screen without hot keys still works
  }
  for (const HOT_KEY_ENTRY& entry : SetupHotKeys) {
    HOT_KEY* key = nullptr;
    if (EFI_ERROR(CreateThrough(HotKeyClass, key))) continue;
    key->Initialize(&entry);
    key->SetNotify(&application, entry.Notify, nullptr);
    application.HotKeys.Append(key);
  }
  for (const CLICK_AREA_ENTRY& entry : ApplicationClickAreas) {
    CLICK_AREA* area = nullptr;
    if (EFI_ERROR(CreateThrough(ClickAreaClass, area))) continue;
    area->Initialize(&entry);
    area->SetNotify(&application, entry.Notify, nullptr);
    application.ClickAreas.Append(area);
  }
  return readerStatus;
}

EFI_STATUS AddApplicationPage(UI_APPLICATION* application, const PAGE_RECORD* record) {
  TRY(application->Pages.Reserve(application->Pages.size() + 1));
  if (!record->HiiHandle) return application->Pages.Append(nullptr);

  UI_PAGE* page = nullptr;
  EFI_STATUS status = CreateThrough(PageClass, page);
  if (!EFI_ERROR(status)) status = page->Initialize(record);
  if (EFI_ERROR(status)) {
    DestroyAndClear(page);
    return status;
  }
  return application->Pages.Append(page);
}

EFI_STATUS HandleApplicationInput(UI_OBJECT* object, INPUT_READER* reader) {
  auto& application = *static_cast<UI_APPLICATION*>(object);
  for (HOT_KEY* key : application.HotKeys) {
    if (key && !EFI_ERROR(key->HandleInput(reader))) return EFI_SUCCESS;
  }
  for (CLICK_AREA* area : application.ClickAreas) {
    if (!area) continue;
    const EFI_STATUS status = area->HandleInput(reader);
    if (!EFI_ERROR(status)) return status;
  }
  if (!reader->HasKey()) return EFI_UNSUPPORTED;
  // Lock keys and key records without a key do nothing, and nobody else should see them.
  const KEY_CODE_DATA& key = reader->Pending.Key;
  if (IsLockKey(key) || (key.ScanCode == 0 && key.UnicodeChar == 0)) return EFI_SUCCESS;
  return EFI_UNSUPPORTED;
}

EFI_STATUS CreateHotKey(UI_OBJECT** object) {
  return CreateOfClass<HOT_KEY>(object, &UiObjectClass, HotKeyClass);
}

EFI_STATUS DestroyHotKey(UI_OBJECT* object, BOOLEAN freeObject) {
  return UiObjectClass.Destroy(object, freeObject);
}

EFI_STATUS InitializeHotKey(UI_OBJECT* object, const void* data) {
  auto& key = *static_cast<HOT_KEY*>(object);
  const auto& entry = *static_cast<const HOT_KEY_ENTRY*>(data);
  key.ScanCode = entry.ScanCode;
  key.UnicodeChar = entry.UnicodeChar;
  key.ShiftPattern = entry.ShiftPattern;
  key.Flag = static_cast<UINT32>(entry.Flag);
  return EFI_SUCCESS;
}

EFI_STATUS HandleHotKeyInput(UI_OBJECT* object, INPUT_READER* reader) {
  auto& key = *static_cast<HOT_KEY*>(object);
  if (!reader->HasKey() ||
      !KeyMatches(reader->Pending.Key, key.ScanCode, key.UnicodeChar, key.ShiftPattern)) {
    return EFI_UNSUPPORTED;
  }
  key.Report(key.NotifyData);
  reader->Clear();
  return EFI_SUCCESS;
}

EFI_STATUS CreateClickArea(UI_OBJECT** object) {
  return CreateOfClass<CLICK_AREA>(object, &UiObjectClass, ClickAreaClass);
}

EFI_STATUS InitializeClickArea(UI_OBJECT* object, const void* data) {
  auto& area = *static_cast<CLICK_AREA*>(object);
  const auto& entry = *static_cast<const CLICK_AREA_ENTRY*>(data);
  area.Left = entry.Left;
  area.Top = entry.Top;
  area.Right = entry.Right;
  area.Bottom = entry.Bottom;
  area.Flag = entry.Flag;
  return EFI_SUCCESS;
}

EFI_STATUS HandleClickAreaInput(UI_OBJECT* object, INPUT_READER* reader) {
  auto& area = *static_cast<CLICK_AREA*>(object);
  if (reader->Pending.Kind != INPUT_MOUSE || !SetupApplication || !SetupApplication->Current() ||
      IsPageModal(SetupApplication->CurrentPage)) {
    return EFI_UNSUPPORTED;
  }
  const POINTER_INPUT& pointer = reader->Pending.Pointer;
  if (pointer.Column < area.Left || pointer.Column > area.Right || pointer.Row < area.Top ||
      pointer.Row > area.Bottom) {
    return EFI_UNSUPPORTED;
  }
  area.Report(area.NotifyData);
  reader->Clear();
  return EFI_SUCCESS;
}

bool IsApplicationHotKey(const KEY_CODE_DATA* key) {
  for (const HOT_KEY_ENTRY& entry : SetupHotKeys) {
    if (KeyMatches(*key, entry.ScanCode, entry.UnicodeChar, entry.ShiftPattern)) return true;
  }
  return false;
}
