#include "browser/driver_health.h"

#include "browser/upcalls.h"
#include "browser/variable_cache.h"
#include "generated/foyer_strings.h"
#include "support/device_path.h"
#include "support/hii_string.h"
#include "support/language.h"
#include "support/print.h"
#include "support/protocol.h"
#include "uefi/oem/post_services.h"

constinit PoolArray<DRIVER_HEALTH_CONTROLLER> DriverHealthControllers;

namespace {

struct HEALTH_DRIVER {
  EFI_HANDLE Handle = nullptr;
  EFI_DRIVER_HEALTH_PROTOCOL* Protocol = nullptr;
};

// The driver chosen last on the first page.
constinit HEALTH_DRIVER SelectedDriver;

constexpr const CHAR16* StatusTexts[] = {u"Healthy", u"Repair Required",    u"Configuration Required",
                                         u"Failed",  u"Reconnect Required", u"Reboot Required"};

const CHAR16* StatusText(EFI_DRIVER_HEALTH_STATUS status) {
  return status < std::size(StatusTexts) ? StatusTexts[status] : u"";
}

constexpr const CHAR16* NameSeparator = u"     ";

// The n-th handle whose Driver Health protocol opens, counting from 0.
HEALTH_DRIVER FindHealthDriver(UINTN n) {
  for (const EFI_HANDLE handle : HandlesWith<EFI_DRIVER_HEALTH_PROTOCOL>()) {
    auto* protocol = ProtocolOn<EFI_DRIVER_HEALTH_PROTOCOL>(handle);
    if (!protocol) continue;
    if (n-- == 0) return {handle, protocol};
  }
  return {};
}

// The first language that a Component Name 2 protocol lists.
struct FIRST_LANGUAGE {
  explicit FIRST_LANGUAGE(const CHAR8* supported) {
    AsciiView list = supported ? AsciiView(supported) : AsciiView();
    CopyAsciiString(Text, TakeNextLanguage(list));
  }
  CHAR8 Text[40] = {};
};

PoolString GetDriverName(EFI_HANDLE driver) {
  auto* names = ProtocolOn<EFI_COMPONENT_NAME2_PROTOCOL>(driver);
  if (!names) return {};
  CHAR16* name = nullptr;
  if (EFI_ERROR(names->GetDriverName(names, FIRST_LANGUAGE(names->SupportedLanguages).Text, &name)) ||
      !name) {
    return {};
  }
  return DuplicateString(name);  // the driver keeps its own copy
}

PoolString GetControllerName(const DRIVER_HEALTH_CONTROLLER& entry) {
  auto* names = ProtocolOn<EFI_COMPONENT_NAME2_PROTOCOL>(SelectedDriver.Handle);
  if (!names) return {};
  CHAR16* name = nullptr;
  const FIRST_LANGUAGE language(names->SupportedLanguages);
  if (EFI_ERROR(names->GetControllerName(names, entry.Controller, entry.Child, language.Text, &name)) ||
      !name) {
    return {};
  }
  return DuplicateString(name);
}

EFI_STATUS QueryHealth(const HEALTH_DRIVER& driver, EFI_HANDLE controller, EFI_HANDLE child,
                       EFI_DRIVER_HEALTH_STATUS& status, EFI_DRIVER_HEALTH_HII_MESSAGE** messages = nullptr,
                       EFI_HII_HANDLE* form = nullptr) {
  if (!driver.Protocol) return EFI_NOT_FOUND;
  return driver.Protocol->GetHealthStatus(driver.Protocol, controller, child, &status, messages, form);
}

// The driver's message list, freed with the scope.
struct MESSAGE_LIST {
  ~MESSAGE_LIST() { FreeBootPool(Messages); }
  EFI_DRIVER_HEALTH_HII_MESSAGE* Messages = nullptr;
};

void ShowEntryMessages(const DRIVER_HEALTH_CONTROLLER& entry) {
  EFI_DRIVER_HEALTH_STATUS status{};
  MESSAGE_LIST list;
  if (EFI_ERROR(QueryHealth(SelectedDriver, entry.Controller, entry.Child, status, &list.Messages))) return;
  ShowDriverHealthMessages(list.Messages);
}

UINT8 RunBox(const CHAR16* message, UINT8 type) {
  auto* post = Locate<POST_SERVICES_PROTOCOL>();
  if (!post) return 255;
  const PoolString title = GetOwnPackageString(STR_DRIVER_HEALTH);
  UINT8 selection = 255;
  if (EFI_ERROR(post->ShowMessageBox(title.c_str(), message, type, &selection))) return 255;
  return selection;
}

bool ConfirmedInBox(EFI_STRING_ID message) {
  return RunBox(GetOwnPackageString(message).c_str(), BOX_BUTTONS_OK_CANCEL) == BOX_ANSWER_YES;
}

// The driver's configuration form opens from the controller's item, as a page under the item's page.
void LinkConfigurationForm(CONTROL_RECORD& control, const DRIVER_HEALTH_CONTROLLER& entry) {
  EFI_DRIVER_HEALTH_STATUS status{};
  MESSAGE_LIST list;
  EFI_HII_HANDLE form = nullptr;
  if (EFI_ERROR(QueryHealth(SelectedDriver, entry.Controller, entry.Child, status, &list.Messages, &form)))
    return;
  ShowDriverHealthMessages(list.Messages);
  if (!form) return;
  for (UINT32 number = 0; number < PageCount(); ++number) {
    PAGE_RECORD* page = nullptr;
    if (EFI_ERROR(GetPageInfo(number, &page)) || page->HiiHandle != form) continue;
    control.DestinationPage = static_cast<UINT16>(number);
    page->Flags &= ~PAGE_FLAG_NO_TAB;
    page->ParentPageNumber = control.PageNumber;
    RebuildSetupPageObject(number);
    return;
  }
}

EFI_STATUS Repair(const DRIVER_HEALTH_CONTROLLER& entry) {
  if (!SelectedDriver.Protocol) return EFI_NOT_FOUND;
  return SelectedDriver.Protocol->Repair(SelectedDriver.Protocol, entry.Controller, entry.Child, nullptr);
}

void WriteCount(const VARIABLE_ID& id, UINT64 count) { WriteVariable(id, VARIABLE_BS_RT, BytesOf(count)); }

}  // namespace

void UpdateDriverHealthCount() {
  const UINT64 count = HandlesWith<EFI_DRIVER_HEALTH_PROTOCOL>().size();
  WriteCount(DRIVER_HEALTH_COUNT_VARIABLE, count);
  ReloadCachedVariable(UINT32{VARIABLE_INDEX_DRIVER_HEALTH_COUNT});
  WriteCount(DRIVER_HEALTH_ENABLE_VARIABLE, count != 0 ? 1 : 0);
  ReloadCachedVariable(UINT32{VARIABLE_INDEX_DRIVER_HEALTH_ENABLE});
}

void RefreshDriverHealthCount() { UpdateDriverHealthCount(); }

PoolString GetDriverHealthItemText(UINTN n) {
  const HEALTH_DRIVER driver = FindHealthDriver(n);
  if (!driver.Handle) return {};
  EFI_DRIVER_HEALTH_STATUS status{};
  const bool known = !EFI_ERROR(QueryHealth(driver, nullptr, nullptr, status));

  PoolString name = GetDriverName(driver.Handle);
  if (!name) {
    const ByteView path = GetHandleDevicePath(driver.Handle);
    if (path.empty()) return Format(u"Driver At Handle %lx", driver.Handle);
    name = GetDevicePathShortText(path);
  }
  if (!known) return name;
  return Format(u"%s%s%s", name, NameSeparator, StatusText(status));
}

void AddDriverHealthController(EFI_HANDLE controller, EFI_HANDLE child, EFI_DRIVER_HEALTH_STATUS status) {
  DriverHealthControllers.Append({controller, child, status});
}

UINT16 CollectDriverHealthControllers(UINTN n) {
  SelectedDriver = FindHealthDriver(n);
  if (!SelectedDriver.Protocol) return 0;
  const auto handles = EveryHandle();
  UINT16 count = 0;
  for (const EFI_HANDLE controller : handles) {
    EFI_DRIVER_HEALTH_STATUS status{};
    if (EFI_ERROR(QueryHealth(SelectedDriver, controller, nullptr, status))) continue;
    AddDriverHealthController(controller, nullptr, status);
    ++count;
    for (const EFI_HANDLE child : handles) {
      if (EFI_ERROR(QueryHealth(SelectedDriver, controller, child, status))) continue;
      AddDriverHealthController(controller, child, status);
      ++count;
    }
  }
  return count;
}

void SelectDriverHealthDriver(UINTN n) {
  DriverHealthControllers.Reset();
  const UINT16 count = CollectDriverHealthControllers(n);
  WriteCount(DRIVER_HEALTH_CONTROLLER_COUNT_VARIABLE, count);
  // The controllers' page repeats its item by the cached count, which must be this driver's.
  ReloadCachedVariable(UINT32{VARIABLE_INDEX_DRIVER_HEALTH_CONTROLLER_COUNT});
}

PoolString GetControllerItemText(DRIVER_HEALTH_CONTROLLER& entry) {
  if (EFI_ERROR(QueryHealth(SelectedDriver, entry.Controller, entry.Child, entry.Status))) return {};
  PoolString name = GetControllerName(entry);
  if (!name) name = Format(u"Controller %lx Child %lx", entry.Controller, entry.Child);
  return Format(u"%s%s%s", name, NameSeparator, StatusText(entry.Status));
}

void RunDriverHealthAction(CONTROL_RECORD& control, UINTN n) {
  DRIVER_HEALTH_CONTROLLER* entry = DriverHealthControllers.At(n);
  if (!entry) return;
  switch (entry->Status) {
    case EfiDriverHealthStatusHealthy:
    case EfiDriverHealthStatusFailed: ShowEntryMessages(*entry); break;
    case EfiDriverHealthStatusRepairRequired: {
      if (EFI_ERROR(Repair(*entry))) break;
      EFI_DRIVER_HEALTH_STATUS status{};
      MESSAGE_LIST list;
      if (EFI_ERROR(QueryHealth(SelectedDriver, entry->Controller, entry->Child, status, &list.Messages)))
        break;
      entry->Status = status;
      ShowDriverHealthMessages(list.Messages);
      if (status == EfiDriverHealthStatusConfigurationRequired) LinkConfigurationForm(control, *entry);
      break;
    }
    case EfiDriverHealthStatusConfigurationRequired: LinkConfigurationForm(control, *entry); break;
    case EfiDriverHealthStatusReconnectRequired:
      if (!ConfirmedInBox(STR_PROCEED_WITH_RECONNECT)) break;
      ProgramBootServices->DisconnectController(entry->Controller, nullptr, nullptr);
      ProgramBootServices->ConnectController(entry->Controller, nullptr, nullptr, true);
      break;
    case EfiDriverHealthStatusRebootRequired:
      if (!ConfirmedInBox(STR_PROCEED_WITH_REBOOT)) break;
      for (const DRIVER_HEALTH_CONTROLLER& other : DriverHealthControllers) {
        if (other.Status == EfiDriverHealthStatusRepairRequired) Repair(other);
      }
      DriverHealthControllers.Reset();
      ResetCold();
      break;
  }
}

void ShowDriverHealthMessages(const EFI_DRIVER_HEALTH_HII_MESSAGE* messages) {
  if (!messages) return;
  constexpr UINTN MaxMessages = 15;
  PoolString text = DuplicateString(u"");
  for (UINTN i = 0; i < MaxMessages && messages[i].HiiHandle; ++i) {
    if (messages[i].StringId >= INVALID_STRING_ID) continue;
    const PoolString message = GetHiiString(messages[i].HiiHandle, messages[i].StringId);
    if (EFI_ERROR(text.Append(message)) || EFI_ERROR(text.Append(u"\n"))) return;
  }
  if (!text.empty()) RunBox(text.c_str(), BOX_BUTTONS_OK);
}

namespace {

// The text of one node of a short path; nothing for the nodes that it leaves out.
PoolString NodeShortText(const EFI_DEVICE_PATH& node) {
  const ByteView bytes = NodeBytes(node);
  const auto u8 = [&](UINTN offset) { return bytes.Read<UINT8>(offset).value_or(0); };
  const auto u16 = [&](UINTN offset) { return bytes.Read<UINT16>(offset).value_or(0); };
  const auto u32 = [&](UINTN offset) { return bytes.Read<UINT32>(offset).value_or(0); };
  const auto guid = [&](UINTN offset) { return bytes.Read<EFI_GUID>(offset).value_or(EFI_GUID{}); };

  if (node.Type == 0xFF && !node.IsEnd()) return DuplicateString(u"|");
  switch (node.Kind()) {
    case HARDWARE_DEVICE_PATH:
      if (node.SubType == HW_PCI_DP) return Format(u"PCI(%X|%X)\\", u8(5), u8(4));
      if (node.SubType == HW_PCCARD_DP) return Format(u"Pccard(Socket %x)\\", u8(4));
      if (node.SubType == HW_VENDOR_DP) return Format(u"VenHw(%g)\\", guid(4));
      break;
    case ACPI_DEVICE_PATH: return DuplicateString(u"");
    case MESSAGING_DEVICE_PATH:
      if (node.SubType == MSG_ATAPI_DP) {
        return Format(u"ATA(%s,%s)\\", u8(4) ? u"Sec" : u"Pri", u8(5) ? u"Sl" : u"Ma");
      }
      if (node.SubType == MSG_SCSI_DP) return Format(u"SCSI(%x,%x)\\", u16(4), u16(6));
      if (node.SubType == MSG_USB_DP) return Format(u"USB(%x,%x)\\", u8(4), u8(5));
      if (node.SubType == MSG_VENDOR_DP) return Format(u"VenMsg(%g)\\", guid(4));
      break;
    case MEDIA_DEVICE_PATH:
      if (node.SubType == MEDIA_HARDDRIVE_DP) {
        const UINT32 partition = u32(4);
        const UINT8 signatureType = u8(41);
        if (signatureType == 1) return Format(u"HD(Part%d,Sig%08X)", partition, u32(24));
        if (signatureType == 2) return Format(u"HD(Part%d,Sig%g)", partition, guid(24));
        return Format(u"HD(Part%d,MBRType=%02x,SigType=%02x)", partition, u8(40), signatureType);
      }
      if (node.SubType == MEDIA_CDROM_DP) return Format(u"CDROM(Entry%x)\\", u32(4));
      if (node.SubType == MEDIA_VENDOR_DP) return Format(u"VenMedia(%g)\\", guid(4));
      if (node.SubType == MEDIA_FILEPATH_DP) {
        const PoolString name = StringFromBytes(bytes.Clip(sizeof(EFI_DEVICE_PATH)));
        return Format(u"%s\\", name);
      }
      break;
    case END_DEVICE_PATH_TYPE: return DuplicateString(u"");
    default: break;
  }
  return Format(u"DevicePath(Type %x, SubType %x)", node.Type, node.SubType);
}

}  // namespace

PoolString GetDevicePathShortText(ByteView path) {
  constexpr UINTN MaxCharacters = 511;
  PoolString text = DuplicateString(u"");
  for (const EFI_DEVICE_PATH& node : Nodes(path)) {
    const PoolString piece = NodeShortText(node);
    if (!piece || EFI_ERROR(text.Append(piece))) return {};
    if (text.size() >= MaxCharacters) {
      text.Truncate(MaxCharacters);
      break;
    }
  }
  return text;
}
