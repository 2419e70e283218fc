// Package notifications: drivers add, remove and replace forms packages while setup data exists, often
// from inside a callback. Reports are queued, the ones a later report makes pointless are dropped, and
// the rest change the live setup data; a replaced form set's new pages take the slots of its old ones,
// so that the page numbers the screen holds stay valid.
#include <algorithm>

#include "forms/engine.h"
#include "forms/upcalls.h"
#include "support/hii_string.h"
#include "support/scope.h"

constinit bool PackageNotificationsPending = false;
constinit bool FormSetRemovalPending = false;

namespace {

struct PACKAGE_NOTIFICATION {
  EFI_HII_HANDLE HiiHandle;
  EFI_HII_DATABASE_NOTIFY_TYPE Type;
  PoolBuffer Package;  // NEW_PACK and ADD_PACK: the forms package, which passes to the form-set record
  UINT64 ExportSize;
};

constinit PoolArray<PACKAGE_NOTIFICATION> Queue;  // oldest first
constinit bool Processing = false;
constinit EFI_HII_HANDLE RemovedFormSetHandle = nullptr;
constinit EFI_HANDLE NotifyHandles[3] = {};
// Packages of removed form sets, freed once their pages are retired.
constinit PoolArray<PoolBuffer> RetiredPackages;

constexpr EFI_HII_DATABASE_NOTIFY_TYPE NOTIFY_TYPES[] = {
    EFI_HII_DATABASE_NOTIFY_NEW_PACK, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK, EFI_HII_DATABASE_NOTIFY_ADD_PACK};

bool SetupDataBuilt() { return FormSetCount != 0; }

// The form set of the handle, the root excluded.
FORM_SET_RECORD* KnownFormSet(EFI_HII_HANDLE handle) {
  for (UINT32 i = 0; i + 1 < FormSetCount; ++i) {
    if (FormSetTable[i].HiiHandle == handle) return &FormSetTable[i];
  }
  return nullptr;
}

template <class Predicate>
void RemovePackageNotifications(Predicate predicate) {
  Queue.EraseIf(predicate);
}

void CoalescePackageNotifications() {
  // The newest REMOVE_PACK or ADD_PACK of a handle stands for all of that kind.
  for (UINTN i = Queue.size(); i-- != 0;) {
    if (i >= Queue.size()) continue;
    const auto [handle, type] = std::pair{Queue[i].HiiHandle, Queue[i].Type};
    if (type == EFI_HII_DATABASE_NOTIFY_NEW_PACK) continue;
    UINTN removedBefore = 0;
    for (UINTN j = 0; j < i; ++j) removedBefore += Queue[j].HiiHandle == handle && Queue[j].Type == type;
    UINTN index = 0;
    RemovePackageNotifications([&](const PACKAGE_NOTIFICATION& node) {
      const bool drop = index != i && node.HiiHandle == handle && node.Type == type;
      ++index;
      return drop;
    });
    i -= removedBefore;
  }

  for (UINTN i = Queue.size(); i-- != 0;) {
    if (i >= Queue.size()) continue;
    const PACKAGE_NOTIFICATION& node = Queue[i];
    const EFI_HII_HANDLE handle = node.HiiHandle;
    const bool known = KnownFormSet(handle) != nullptr;
    const auto olderOf = [&](EFI_HII_DATABASE_NOTIFY_TYPE type) {
      for (UINTN j = i; j-- != 0;) {
        if (Queue[j].HiiHandle == handle && Queue[j].Type == type) return j;
      }
      return ~UINTN{0};
    };
    if (node.Type == EFI_HII_DATABASE_NOTIFY_REMOVE_PACK) {
      if (olderOf(EFI_HII_DATABASE_NOTIFY_NEW_PACK) != ~UINTN{0}) {
        // Added and removed again before anything saw it.
        RemovePackageNotifications([handle](const PACKAGE_NOTIFICATION& n) { return n.HiiHandle == handle; });
        i = Queue.size();
        continue;
      }
      if (!known) {
        Queue.Erase(i);
        continue;
      }
      UINTN index = 0, before = 0;
      RemovePackageNotifications([&](const PACKAGE_NOTIFICATION& n) {
        const bool drop = index != i && n.HiiHandle == handle;
        before += drop && index < i;
        ++index;
        return drop;
      });
      i -= before;
    } else if (node.Type == EFI_HII_DATABASE_NOTIFY_ADD_PACK) {
      if (!known) {
        Queue.Erase(i);
        continue;
      }
      if (FormSetRemovalPending) {
        const EFI_HII_HANDLE pending = RemovedFormSetHandle;
        UINTN index = 0, before = 0;
        RemovePackageNotifications([&](const PACKAGE_NOTIFICATION& n) {
          const bool drop = index != i && n.HiiHandle == pending;
          before += drop && index < i;
          ++index;
          return drop;
        });
        i -= before;
      } else if (const UINTN remove = olderOf(EFI_HII_DATABASE_NOTIFY_REMOVE_PACK); remove != ~UINTN{0}) {
        i = remove;
      }
    }
  }
}

void RetirePackage(FORM_SET_RECORD& formSet) {
  if (formSet.FormsPackage && EFI_ERROR(RetiredPackages.Append(std::move(formSet.FormsPackage)))) {
    // Without room to keep it, the package stays with its record until the setup data is freed.
    return;
  }
  formSet.FormsPackage.Reset();
}

EFI_STATUS AddFormSet(EFI_HII_HANDLE handle, PoolBuffer package, UINT64 exportSize) {
  if (!SetupDataBuilt()) return EFI_SUCCESS;
  if (!package) package = GetFormsPackage(handle, exportSize);
  if (!package) return EFI_SUCCESS;
  const UINT32 at = FormSetCount - 1;
  TRY(FormSetHandles.Insert(at, handle));
  FORM_SET_RECORD record;
  record.FormsPackage = std::move(package);
  record.HiiHandle = handle;
  record.ExportSize = exportSize;
  TRY(FormSetTable.Insert(at, std::move(record)));
  ++FormSetCount;
  FORM_SET_RECORD& added = FormSetTable[at];
  ScanFormSetClass(added);
  const UINT32 variables = VariableCount();
  TRY(ReparseFormSet(added));
  RefreshScreenPages(handle, variables);
  ++DynamicPageCount;
  WriteDynamicPageCount();
  return EFI_SUCCESS;
}

EFI_STATUS RemoveFormSet(EFI_HII_HANDLE handle) {
  if (!SetupDataBuilt()) return EFI_SUCCESS;
  ++FormsGeneration;
  CloseRefreshEventsOf(handle);
  for (UINT32 number = 0; number < PageCount(); ++number) {
    PAGE_RECORD* page = nullptr;
    GetPageInfo(number, &page);
    if (page->HiiHandle != handle) continue;
    for (UINT32 i = 0; i < page->ControlCount; ++i) PageControl(*page, i)->HiiHandle = nullptr;
    page->HiiHandle = REMOVED_FORM_SET_HANDLE;
  }
  if (DynamicPageCount != 0) {
    --DynamicPageCount;
    WriteDynamicPageCount();
  }
  if (FORM_SET_RECORD* formSet = KnownFormSet(handle)) {
    formSet->Class = formSet->Subclass = 0;
    formSet->ExportSize = 0;
    formSet->Parsed = false;
    RetirePackage(*formSet);
  }
  return EFI_SUCCESS;
}

EFI_STATUS UpdateFormSet(EFI_HII_HANDLE handle, PoolBuffer package, UINT64 exportSize) {
  if (!SetupDataBuilt()) return EFI_SUCCESS;
  FORM_SET_RECORD* formSet = KnownFormSet(handle);
  if (!package) package = GetFormsPackage(handle, exportSize);
  if (!package) return EFI_SUCCESS;
  if (!formSet) return AddFormSet(handle, std::move(package), exportSize);
  RetirePackage(*formSet);
  formSet->FormsPackage = std::move(package);
  formSet->ExportSize = exportSize;
  formSet->Parsed = false;
  ScanFormSetClass(*formSet);
  const UINT32 variables = VariableCount();
  TRY(ReparseFormSet(*formSet));
  RefreshScreenPages(handle, variables);
  ++DynamicPageCount;
  WriteDynamicPageCount();
  return EFI_SUCCESS;
}

EFI_STATUS PackageNotify(UINT8, const EFI_GUID*, const EFI_HII_PACKAGE_HEADER* package, EFI_HII_HANDLE handle,
                         EFI_HII_DATABASE_NOTIFY_TYPE type) {
  PACKAGE_NOTIFICATION node{handle, type, {}, 0};
  if (type == EFI_HII_DATABASE_NOTIFY_NEW_PACK || type == EFI_HII_DATABASE_NOTIFY_ADD_PACK) {
    node.Package = GetFormsPackage(handle, node.ExportSize);
    // While the database is still adding the list, the package it reports is the one to take.
    if (!node.Package && package && package->Length >= sizeof(*package)) {
      PoolBuffer copy = PoolBuffer::CopyOf(ByteView(package, package->Length));
      if (copy && FormSetGuidOf(copy) && !EFI_ERROR(ValidateFormsPackage(copy)))
        node.Package = std::move(copy);
    }
  }
  TRY(Queue.Append(std::move(node)));
  PackageNotificationsPending = true;
  if (ConfigCallActive && !Processing) {
    ScopedValue processing(Processing, true);
    return ProcessPackageNotifications();
  }
  return EFI_SUCCESS;
}

// The page numbers of a handle's pages and gotos after a re-parsed form took an old page's slot.
void RenumberPages(EFI_HII_HANDLE handle, UINT16 formPage, UINT16 kept, UINT16 discarded) {
  const auto visit = [&](PoolBuffer& buffer) {
    PAGE_RECORD& page = AsPage(buffer);
    const bool own = page.HiiHandle == handle;
    if (own && page.ParentPageNumber == discarded) page.ParentPageNumber = kept;
    if (own && page.ParentPageNumber > discarded) --page.ParentPageNumber;
    for (UINT32 i = 0; i < page.ControlCount; ++i) {
      CONTROL_RECORD& control = *ControlAt(page.ControlOffset(i));
      if (control.HiiHandle != handle) continue;
      if (control.DestinationPage == formPage) control.DestinationPage = kept;
      if (control.DestinationPage > discarded && control.DestinationPage < NO_DESTINATION_PAGE)
        --control.DestinationPage;
    }
  };
  if (Lists.RootPage) visit(Lists.RootPage);
  for (PoolBuffer& page : Lists.Pages) visit(page);
}

}  // namespace

EFI_STATUS RegisterPackageNotifications() {
  if (!HiiDatabaseProtocol) TRY(LocateHiiProtocols());
  for (UINTN i = 0; i < std::size(NOTIFY_TYPES); ++i) {
    if (NotifyHandles[i]) continue;
    TRY(HiiDatabaseProtocol->RegisterPackageNotify(HiiDatabaseProtocol, EFI_HII_PACKAGE_FORMS, nullptr,
                                                   PackageNotify, NOTIFY_TYPES[i], &NotifyHandles[i]));
  }
  return EFI_SUCCESS;
}

void UnregisterPackageNotifications() {
  for (EFI_HANDLE& handle : NotifyHandles) {
    if (handle && HiiDatabaseProtocol)
      HiiDatabaseProtocol->UnregisterPackageNotify(HiiDatabaseProtocol, handle);
    handle = nullptr;
  }
}

EFI_STATUS ProcessPackageNotifications() {
  ScopeExit cleared([] { PackageNotificationsPending = false; });
  if (Queue.empty()) return EFI_NOT_FOUND;
  CoalescePackageNotifications();
  EFI_STATUS status = EFI_SUCCESS;
  while (!Queue.empty()) {
    PACKAGE_NOTIFICATION node = std::move(Queue[0]);
    Queue.Erase(0);
    switch (node.Type) {
      case EFI_HII_DATABASE_NOTIFY_NEW_PACK:
        // The same handle coming back replaces the form set whose removal is pending.
        if (FormSetRemovalPending && RemovedFormSetHandle == node.HiiHandle) {
          status = UpdateFormSet(node.HiiHandle, std::move(node.Package), node.ExportSize);
          FormSetRemovalPending = false;
          FinalizeRemovedFormSets();
          break;
        }
        if (FormSetRemovalPending) FinalizeRemovedFormSets();
        status = AddFormSet(node.HiiHandle, std::move(node.Package), node.ExportSize);
        break;
      case EFI_HII_DATABASE_NOTIFY_REMOVE_PACK:
        if (FormSetRemovalPending) FinalizeRemovedFormSets();
        status = RemoveFormSet(node.HiiHandle);
        FormSetRemovalPending = true;
        RemovedFormSetHandle = node.HiiHandle;
        break;
      default:
        status = UpdateFormSet(node.HiiHandle, std::move(node.Package), node.ExportSize);
        FormSetRemovalPending = false;
        FinalizeRemovedFormSets();
        break;
    }
  }
  return status;
}

void ReleasePackageNotifications() {
  Queue.Reset();
  PackageNotificationsPending = false;
  FormSetRemovalPending = false;
  RemovedFormSetHandle = nullptr;
  RetiredPackages.Reset();
}

EFI_STATUS FinalizeRemovedFormSets() {
  if (!SetupDataBuilt() || FormSetCount < 2) return EFI_UNSUPPORTED;
  if (FormSetRemovalPending && RemovedFormSetHandle) {
    RefreshScreenPages(RemovedFormSetHandle, VariableCount());
    FormSetRemovalPending = false;
    RemovedFormSetHandle = nullptr;
  }
  for (UINT32 number = 0; number < PageCount(); ++number) {
    PAGE_RECORD* page = nullptr;
    GetPageInfo(number, &page);
    if (page->HiiHandle != REMOVED_FORM_SET_HANDLE) continue;
    page->HiiHandle = nullptr;
    // The package these controls pointed into is freed below.
    for (UINT32 i = 0; i < page->ControlCount; ++i) {
      CONTROL_RECORD& control = *PageControl(*page, i);
      control.Opcode = nullptr;
      control.Conditional = nullptr;
    }
  }
  if (!FormSetRemovalPending) RetiredPackages.Reset();
  return EFI_SUCCESS;
}

bool ReuseControlSlot(const CONTROL_RECORD& record, UINTN size, UINT32& offset) {
  // Only the slots of the removed pages' controls are free: any other record may still be shown.
  for (PoolBuffer& buffer : Lists.Pages) {
    PAGE_RECORD& page = AsPage(buffer);
    if (page.HiiHandle != REMOVED_FORM_SET_HANDLE) continue;
    for (UINT32 i = 0; i < page.ControlCount; ++i) {
      const UINT32 at = page.ControlOffset(i);
      CONTROL_RECORD& slot = *ControlAt(at);
      if (at == 0 || slot.HiiHandle || ControlRecordSize(slot) != size) continue;
      ByteView(&record, size).CopyTo({reinterpret_cast<UINT8*>(&slot), size});
      page.SetControlOffset(i, 0);  // the removed page no longer owns the slot
      offset = at;
      return true;
    }
  }
  return false;
}

namespace {

// Gotos of the handle that led to the old page lead to the new one; the old page stays removed.
void RetargetPageGotos(const PAGE_RECORD& old, const PAGE_RECORD& fresh) {
  for (PoolBuffer& page : Lists.Pages) {
    for (UINT32 i = 0; i < AsPage(page).ControlCount; ++i) {
      CONTROL_RECORD& control = *ControlAt(AsPage(page).ControlOffset(i));
      if (control.HiiHandle == fresh.HiiHandle && control.DestinationPage == old.PageNumber) {
        control.DestinationPage = fresh.PageNumber;
      }
    }
  }
}

// The new page takes the old page's slot and number; the numbers behind the new one close up.
void ReplacePageControls(PoolBuffer& oldBuffer, PoolBuffer& buffer) {
  PAGE_RECORD& fresh = AsPage(buffer);
  const UINT16 kept = AsPage(oldBuffer).PageNumber, discarded = fresh.PageNumber;
  for (UINT32 i = 0; i < fresh.ControlCount; ++i) {
    CONTROL_RECORD& control = *ControlAt(fresh.ControlOffset(i));
    if (control.DestinationPage == discarded) {
      control.DestinationPage = kept;
    } else if (control.DestinationPage > discarded && control.DestinationPage < NO_DESTINATION_PAGE) {
      --control.DestinationPage;
    }
    control.PageNumber = kept;
  }
  RenumberPages(fresh.HiiHandle, discarded, kept, discarded);
  fresh.PageNumber = kept;
  if (fresh.ParentPageNumber == discarded) fresh.ParentPageNumber = kept;
  if (fresh.ParentPageNumber > discarded) --fresh.ParentPageNumber;
  const UINT16 formId = fresh.FormId;
  oldBuffer = std::move(buffer);
  CloseFormPageGap(formId, kept, discarded);
}

}  // namespace

bool ReusePage(PoolBuffer& buffer) {
  const PAGE_RECORD& fresh = AsPage(buffer);
  for (UINT32 number = 1; number < ListPageCount(); ++number) {
    PoolBuffer& oldBuffer = *ListPage(number);
    const PAGE_RECORD& old = AsPage(oldBuffer);
    if (old.HiiHandle != REMOVED_FORM_SET_HANDLE || old.FormId != fresh.FormId) continue;
    if (old.ControlCount != fresh.ControlCount) {
      RetargetPageGotos(old, fresh);
      return false;
    }
    ReplacePageControls(oldBuffer, buffer);
    return true;
  }
  return false;
}
