// The object model of every screen object: plain structs whose first field is their class's method table.
//
// A class is its table and its struct. A derived struct begins with its parent's, and a derived table
// repeats the parent's slots in the same order before its own. The tables are writable: the platform
// stores its own drawing and key handling into some slots at start-up. That is why every call goes
// through the object's table, and why a class reaches its parent through the parent's table at run time.
#pragma once

#include <array>
#include <new>

#include "forms/setup_data.h"
#include "support/pool.h"
#include "support/system.h"
#include "ui/input.h"

struct UI_OBJECT;
struct UI_CONTROL;
struct PAGE_FRAME;

// What an object reports to its owner: notify(container, object, data). Most objects hand over a
// NOTIFY_DATA record; a popup list hands over a pointer to the chosen item's index, or null on Esc.
using UI_NOTIFY = void (*)(void* container, UI_OBJECT* object, void* data);

enum FRAME_TYPE : UINT32 {
  FRAME_MAIN = 0,
  FRAME_TITLE = 1,
  FRAME_HELP = 2,
  FRAME_NAVIGATION = 3,
  FRAME_SUBTITLE = 4,
  FRAME_STATUS = 5,
};

// Slots 0 to 5, which every class has.
struct OBJECT_METHODS {
  // Allocates a zeroed object of the class when *object is null, runs the parent's Create, stores the table.
  EFI_STATUS (*Create)(UI_OBJECT** object);
  // Releases what the object owns, runs the parent's Destroy without freeing, frees the object when asked.
  EFI_STATUS (*Destroy)(UI_OBJECT* object, BOOLEAN freeObject);
  EFI_STATUS (*Initialize)(UI_OBJECT* object, const void* data);
  EFI_STATUS (*Draw)(UI_OBJECT* object);
  // EFI_SUCCESS when the object took the pending input, EFI_UNSUPPORTED when it did not.
  EFI_STATUS (*HandleInput)(UI_OBJECT* object, INPUT_READER* reader);
  EFI_STATUS (*SetNotify)(UI_OBJECT* object, void* container, UI_NOTIFY notify, void* data);
};

// Slots 6 to 9, added by UI_CONTROL.
struct CONTROL_BASE_METHODS : OBJECT_METHODS {
  EFI_STATUS (*SetFocus)(UI_CONTROL* control, BOOLEAN focus);
  EFI_STATUS (*SetPosition)(UI_CONTROL* control, UINT16 column, UINT16 row);
  EFI_STATUS (*SetSize)(UI_CONTROL* control, UINT16 width, UINT16 height);
  EFI_STATUS (*SetColors)(UI_CONTROL* control, UINT8 foreground, UINT8 background);  // 0 keeps a colour
};

// Slot 10, which every class derived from UI_CONTROL has.
struct CONTROL_METHODS : CONTROL_BASE_METHODS {
  EFI_STATUS (*MeasureHeight)(UI_CONTROL* control, PAGE_FRAME* frame, UINT16* rows);
};

struct UI_OBJECT {
  OBJECT_METHODS* Methods;
  UI_NOTIFY Notify;
  void* NotifyContainer;
  void* NotifyData;

  EFI_STATUS Destroy(bool freeObject = true) { return Methods->Destroy(this, freeObject); }
  EFI_STATUS Initialize(const void* data) { return Methods->Initialize(this, data); }
  EFI_STATUS Draw() { return Methods->Draw(this); }
  EFI_STATUS HandleInput(INPUT_READER* reader) { return Methods->HandleInput(this, reader); }
  EFI_STATUS SetNotify(void* container, UI_NOTIFY notify, void* data) {
    return Methods->SetNotify(this, container, notify, data);
  }
  void Report(void* data) {
    if (Notify) Notify(NotifyContainer, this, data);
  }
};

// A control's Draw returns this when it drew the control greyed.
inline constexpr EFI_STATUS CONTROL_DRAWN_GRAYED = static_cast<EFI_STATUS>(3);

struct UI_CONTROL : UI_OBJECT {
  CONTROL_RECORD Record;  // the 64-byte head of the control's record
  UINT16 Column;
  UINT16 Row;
  UINT16 Width;
  UINT16 Height;  // frames lay their controls out by it
  UINT8 Foreground;
  UINT8 Background;
  UINT8 Focused;
  UINT8 Editing;  // while it edits in place its frame draws only this control
  FRAME_TYPE FrameType;

  CONTROL_BASE_METHODS& ControlMethods() const { return *static_cast<CONTROL_BASE_METHODS*>(Methods); }
  EFI_STATUS SetFocus(bool focus) { return ControlMethods().SetFocus(this, focus); }
  EFI_STATUS SetPosition(UINT16 column, UINT16 row) {
    return ControlMethods().SetPosition(this, column, row);
  }
  EFI_STATUS SetSize(UINT16 width, UINT16 height) { return ControlMethods().SetSize(this, width, height); }
  EFI_STATUS SetColors(UINT8 foreground, UINT8 background) {
    return ControlMethods().SetColors(this, foreground, background);
  }
  UINT8 Attribute() const { return Foreground | Background; }
  UINT8 Condition() const { return GetControlCondition(Record); }
};

// A class's table, seen through the type that names its own slots.
template <class Methods>
Methods& MethodsOf(const UI_OBJECT* object) {
  return *static_cast<Methods*>(object->Methods);
}

// Creates an object through a class's table: on success the pointer holds the object.
template <class Object>
EFI_STATUS CreateThrough(const OBJECT_METHODS& methods, Object*& object) {
  UI_OBJECT* created = object;
  const EFI_STATUS status = methods.Create(&created);
  object = static_cast<Object*>(created);
  return status;
}

// Destroys and clears a pointer to an object; a null pointer is left alone.
template <class Object>
void DestroyAndClear(Object*& object) {
  if (object) std::exchange(object, nullptr)->Destroy(true);
}

// The life cycle that all classes share, written once: every class's Create and Destroy are these two
// with the class's struct, its parent's table and, for Destroy, what it releases of its own.

template <class Object>
EFI_STATUS CreateOfClass(UI_OBJECT** object, const OBJECT_METHODS* parent, OBJECT_METHODS& own) {
  bool allocated = false;
  if (!*object) {
    void* block = AllocateClearedPool(sizeof(Object));
    if (!block) return EFI_OUT_OF_RESOURCES;
    *object = new (block) Object();
    allocated = true;
  }
  if (parent) {
    const EFI_STATUS status = parent->Create(object);
    if (EFI_ERROR(status)) {
      // Its table was never stored, so nobody could destroy it through one.
      if (allocated) FreeBootPool(std::exchange(*object, nullptr));
      return status;
    }
  }
  (*object)->Methods = &own;
  return EFI_SUCCESS;
}

template <class Object>
EFI_STATUS DestroyOfClass(UI_OBJECT* object, BOOLEAN freeObject, const OBJECT_METHODS* parent,
                          void (*release)(Object& self) = nullptr) {
  if (!object) return EFI_SUCCESS;
  if (release) release(*static_cast<Object*>(object));
  if (parent) parent->Destroy(object, false);
  if (freeObject) FreeBootPool(object);
  return EFI_SUCCESS;
}

// NOTIFY_DATA: what controls report to their frame. One static template per kind is shared by every
// control of a type: a control fills it just before it calls its notify function.

enum NOTIFY_KIND : UINT32 {
  NOTIFY_GOTO_PAGE = 1,
  NOTIFY_VALUE = 2,
  NOTIFY_SELECTION = 3,
  NOTIFY_PASSWORD = 7,
  NOTIFY_PAGE_TAB = 8,
};

struct NOTIFY_DATA {
  NOTIFY_KIND Kind;
  UINT32 Size;  // of the whole record
};

struct NOTIFY_PAGE_DATA : NOTIFY_DATA {  // NOTIFY_GOTO_PAGE and NOTIFY_PAGE_TAB
  UINT32 Page;
};
static_assert(sizeof(NOTIFY_PAGE_DATA) == 12);

struct NOTIFY_VALUE_DATA : NOTIFY_DATA {  // NOTIFY_VALUE; NOTIFY_PASSWORD, whose value is the typed text
  UINT32 VariableIndex;
  UINT32 Offset;
  UINT32 Width;
  const void* Value;
};
static_assert(sizeof(NOTIFY_VALUE_DATA) == 32);

struct NOTIFY_PASSWORD_DATA : NOTIFY_VALUE_DATA {
  UINT64 Reserved;
};
static_assert(sizeof(NOTIFY_PASSWORD_DATA) == 40);

struct NOTIFY_SELECTION_DATA : NOTIFY_DATA {
  UINT8 Selection;  // the chosen button or item
  UINT8 Reserved[7];
};
static_assert(sizeof(NOTIFY_SELECTION_DATA) == 16);

// The templates.
extern constinit NOTIFY_PAGE_DATA GotoPageNotifyData;
extern constinit NOTIFY_PAGE_DATA PageTabNotifyData;
extern constinit NOTIFY_VALUE_DATA ValueNotifyData;
extern constinit NOTIFY_PASSWORD_DATA PasswordNotifyData;
extern constinit NOTIFY_SELECTION_DATA SelectionNotifyData;

// The control's notify data as a kind of record, or null when it has none of that kind.
template <class Data>
Data* NotifyDataOf(const UI_OBJECT* object, NOTIFY_KIND kind) {
  auto* data = static_cast<Data*>(object->NotifyData);
  return data && data->Kind == kind ? data : nullptr;
}

// Fills the shared value record and reports it.
void ReportValue(UI_CONTROL* control, UINT32 offset, UINT32 width, const void* value);

// A line of spaces, such as frames and text areas blank their rows with.
PoolString MakeBlankLine(UINTN width);

// The fifteen outputs of the colour scheme (the colour-scheme hook).
using COLOR_SCHEME = std::array<UINT8, 15>;
COLOR_SCHEME ReadColorScheme();

// The base classes.
extern constinit OBJECT_METHODS UiObjectClass;
extern constinit CONTROL_BASE_METHODS UiControlClass;

EFI_STATUS CreateUiObject(UI_OBJECT** object);
EFI_STATUS DestroyUiObject(UI_OBJECT* object, BOOLEAN freeObject);
EFI_STATUS SetUiObjectNotify(UI_OBJECT* object, void* container, UI_NOTIFY notify, void* data);

EFI_STATUS CreateUiControl(UI_OBJECT** object);
EFI_STATUS DestroyUiControl(UI_OBJECT* object, BOOLEAN freeObject);
EFI_STATUS InitializeUiControl(UI_OBJECT* object, const void* record);
EFI_STATUS SetUiControlPosition(UI_CONTROL* control, UINT16 column, UINT16 row);
EFI_STATUS SetUiControlSize(UI_CONTROL* control, UINT16 width, UINT16 height);
EFI_STATUS SetUiControlColors(UI_CONTROL* control, UINT8 foreground, UINT8 background);

// Shared slot bodies.
EFI_STATUS MeasureOneRow(UI_CONTROL* control, PAGE_FRAME* frame, UINT16* rows);
EFI_STATUS SetFocusFlag(UI_CONTROL* control, BOOLEAN focus);
EFI_STATUS SetControlFocus(UI_CONTROL* control, BOOLEAN focus);  // refused unless COND_NORMAL

// Forwarders: they call the parent table's slot as it is at the time of the call.
EFI_STATUS CallObjectSetNotify(UI_OBJECT* object, void* container, UI_NOTIFY notify, void* data);
EFI_STATUS CallControlSetNotify(UI_OBJECT* object, void* container, UI_NOTIFY notify, void* data);
EFI_STATUS CallControlSetPosition(UI_CONTROL* control, UINT16 column, UINT16 row);
EFI_STATUS CallControlSetSize(UI_CONTROL* control, UINT16 width, UINT16 height);
EFI_STATUS CallControlSetColors(UI_CONTROL* control, UINT8 foreground, UINT8 background);

// A control class's table from the slots it names. Left out, SetFocus is SetControlFocus, SetNotify,
// SetPosition, SetSize and SetColors forward to UI_CONTROL's slots, and the control is one row high.
struct CONTROL_CLASS_SLOTS {
  decltype(OBJECT_METHODS::Create) Create;
  decltype(OBJECT_METHODS::Destroy) Destroy;
  decltype(OBJECT_METHODS::Initialize) Initialize;
  decltype(OBJECT_METHODS::Draw) Draw;
  decltype(OBJECT_METHODS::HandleInput) HandleInput;
  decltype(OBJECT_METHODS::SetNotify) SetNotify = CallControlSetNotify;
  decltype(CONTROL_BASE_METHODS::SetFocus) SetFocus = SetControlFocus;
  decltype(CONTROL_BASE_METHODS::SetPosition) SetPosition = CallControlSetPosition;
  decltype(CONTROL_BASE_METHODS::SetSize) SetSize = CallControlSetSize;
  decltype(CONTROL_BASE_METHODS::SetColors) SetColors = CallControlSetColors;
  decltype(CONTROL_METHODS::MeasureHeight) MeasureHeight = MeasureOneRow;
};

constexpr CONTROL_METHODS ControlClassMethods(const CONTROL_CLASS_SLOTS& slots) {
  return {{{slots.Create, slots.Destroy, slots.Initialize, slots.Draw, slots.HandleInput, slots.SetNotify},
           slots.SetFocus,
           slots.SetPosition,
           slots.SetSize,
           slots.SetColors},
          slots.MeasureHeight};
}

// One row of the control registry: which class makes the objects of a control type.
struct CONTROL_REGISTRY_ENTRY {
  UINT64 ControlType;  // 0 ends the table
  OBJECT_METHODS* Class;
  UINT64 HasNotify;
  UI_NOTIFY Notify;
  void* NotifyTemplate;
};

extern constinit CONTROL_REGISTRY_ENTRY ControlRegistry[15];
