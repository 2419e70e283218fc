#include "ui/controls/page_tab.h"

#include "boot/keys.h"
#include "ui/application.h"
#include "ui/controls/date_time.h"

// Draw is stored by the platform's look at start-up.
constinit PAGE_TAB_METHODS PageTabControlClass = {
    ControlClassMethods({.Create = CreatePageTabControl,
                         .Destroy = DestroyTimeOrTabControl,
                         .Initialize = InitializePageTabControl,
                         .Draw = ReturnUnsupported,
                         .HandleInput = HandlePageTabControlInput,
                         .SetFocus = SetPageTabControlFocus,
                         .SetSize = SetPageTabControlSize,
                         .MeasureHeight = ReturnUnsupported}),
    SetPageTabWidth,
};

namespace {

// A page's head, from the setup data or else from the application's page object.
const PAGE_RECORD* PageHead(UINT32 number) {
  PAGE_RECORD* record = nullptr;
  if (number < PageCount() && !EFI_ERROR(GetPageInfo(number, &record))) return record;
  if (SetupApplication && number < SetupApplication->PageCount() && SetupApplication->Pages[number]) {
    return &SetupApplication->Pages[number]->Info;
  }
  return nullptr;
}

bool IsLivePage(const PAGE_RECORD& page) {
  return page.HiiHandle && page.HiiHandle != REMOVED_FORM_SET_HANDLE && page.PageNumber != 0;
}

}  // namespace

void ReleasePageTabs(PAGE_TAB_CONTROL& tab) { tab.Tabs.Reset(); }

EFI_STATUS CreatePageTabControl(UI_OBJECT** object) {
  return CreateOfClass<PAGE_TAB_CONTROL>(object, &UiControlClass, PageTabControlClass);
}

EFI_STATUS InitializePageTabControl(UI_OBJECT* object, const void* record) {
  const EFI_STATUS status = record ? UiControlClass.Initialize(object, record) : EFI_UNSUPPORTED;
  if (record) TRY(status);
  auto& tab = *static_cast<PAGE_TAB_CONTROL*>(object);
  tab.Tabs.Reset();
  tab.TabCount = tab.CurrentTab = 0;
  tab.SubPage = 0;

  const UINT32 pages = std::max(PageCount(), SetupApplication ? SetupApplication->PageCount() : 0);
  TRY(tab.Tabs.Reserve(std::max<UINT32>(pages, 1)));
  const UINT32 own = tab.Record.PageNumber;
  std::optional<UINT32> topLevelOfOwn;
  for (UINT32 number = 0; number < pages; ++number) {
    const PAGE_RECORD* page = PageHead(number);
    if (!page || !IsLivePage(*page)) continue;
    if (page->ParentPageNumber == 0) {
      if (page->Flags & PAGE_FLAG_NO_TAB) continue;
      if (number == own) tab.CurrentTab = static_cast<UINT16>(tab.Tabs.size());
      tab.Tabs.Append({page->HiiHandle, page->PageNumber, page->TitleId});
    } else if (number == own) {
      // A sub-page shows the tab of its top-level ancestor; the walk ends however the parents are linked.
      tab.SubPage = 1;
      UINT32 ancestor = number;
      for (UINT32 steps = 0; steps < pages; ++steps) {
        const PAGE_RECORD* head = PageHead(ancestor);
        if (!head || head->ParentPageNumber == 0) break;
        ancestor = head->ParentPageNumber;
      }
      topLevelOfOwn = ancestor;
    }
  }
  tab.TabCount = static_cast<UINT16>(tab.Tabs.size());
  if (topLevelOfOwn) {
    for (UINT16 index = 0; index < tab.TabCount; ++index) {
      if (tab.Tabs[index].PageNumber == *topLevelOfOwn) tab.CurrentTab = index;
    }
  }
  tab.Record.HelpId = GetIfrHelp(tab.Record.Opcode);
  tab.Focused = 0;
  const COLOR_SCHEME scheme = ReadColorScheme();
  tab.CurrentForeground = scheme[2];
  tab.CurrentBackground = scheme[3];
  tab.Foreground = scheme[13];
  tab.Background = scheme[14];
  return status;
}

EFI_STATUS HandlePageTabControlInput(UI_OBJECT* object, INPUT_READER* reader) {
  auto& tab = *static_cast<PAGE_TAB_CONTROL*>(object);
  if (reader->HasTicks() || !SetupApplication || !SetupApplication->Current()) return EFI_UNSUPPORTED;
  if (SetupApplication->Current()->Info.Flags & PAGE_FLAG_MODAL) return EFI_UNSUPPORTED;
  if (!reader->HasKey()) return EFI_UNSUPPORTED;
  switch (MapKeyToAction(&reader->Pending.Key)) {
    case UI_CMD_LEFT:
      if (!tab.SubPage && tab.TabCount != 0) {
        NotifyPageTabChoice(&tab, tab.CurrentTab == 0 ? tab.TabCount - 1 : tab.CurrentTab - 1);
      }
      return EFI_SUCCESS;
    case UI_CMD_RIGHT:
      if (!tab.SubPage && tab.TabCount != 0) {
        NotifyPageTabChoice(&tab, tab.CurrentTab + 1u >= tab.TabCount ? 0 : tab.CurrentTab + 1);
      }
      return EFI_SUCCESS;
    default: return EFI_UNSUPPORTED;
  }
}

EFI_STATUS SetPageTabControlFocus(UI_CONTROL* control, BOOLEAN focus) {
  control->Focused = focus;
  return EFI_SUCCESS;
}

EFI_STATUS SetPageTabControlSize(UI_CONTROL* control, UINT16 width, UINT16 height) {
  static_cast<PAGE_TAB_CONTROL*>(control)->UsableWidth = static_cast<UINT8>(width - 2);
  return UiControlClass.SetSize(control, width - 2, height);
}

EFI_STATUS SetPageTabWidth(PAGE_TAB_CONTROL* tab, UINT8 width) {
  tab->UsableWidth = static_cast<UINT8>(width - 2);
  return EFI_SUCCESS;
}

void NotifyPageTabChoice(PAGE_TAB_CONTROL* tab, UINT16 index) {
  auto* data = NotifyDataOf<NOTIFY_PAGE_DATA>(tab, NOTIFY_PAGE_TAB);
  if (!tab->Notify || !data || index >= tab->TabCount) return;
  data->Page = tab->Tabs[index].PageNumber;
  tab->Report(data);
}
