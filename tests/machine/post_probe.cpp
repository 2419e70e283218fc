// An outside application that the boot manager starts from a disk, and that uses the driver the way
// other firmware code does: through its POST services and its form browser. Its first key chooses:
//   b  the POST-services boxes in turn, over POST lines of its own, each followed by a wait for a key so
//      that the screen under the box can be looked at;
//   f  a form of its own, published under its own HII handle and shown with SendForm;
//   r  the configuration routing of a form that another driver published: what the driver and the
//      firmware's routing answer to its own header and to the header that the browser builds.
// It reports what it got back on the console, and then waits for a key.
#include <array>

#include "browser/routing.h"
#include "forms/engine.h"
#include "forms/ifr_walk.h"
#include "forms/setup_data.h"
#include "support/config_string.h"
#include "support/hii_string.h"
#include "support/pool.h"
#include "support/print.h"
#include "support/protocol.h"
#include "support/system.h"
#include "support/variable.h"
#include "tools/ifr/ifr_builder.h"
#include "uefi/console.h"
#include "uefi/device_path.h"
#include "uefi/hii.h"
#include "ui/popup_services.h"

namespace {

constexpr EFI_GUID PROBE_GUID = "5B0D3C52-8E0C-4C8B-9E3A-6F1E2D7C4B19"_guid;
constexpr VARIABLE_ID PROBE_SETTING{u"ProbeColour", PROBE_GUID};
constexpr UINT16 PROBE_VARSTORE_ID = 1;
constexpr UINT16 PROBE_FORM_ID = 1;
constexpr UINT16 PROBE_SETTINGS_FORM_ID = 2;
constexpr UINT16 PROBE_QUESTION_ID = 0x100;
constexpr UINT16 PROBE_LINK_ID = 0x101;
constexpr UINT16 POST_LINES = 6;

enum PROBE_STRING : EFI_STRING_ID {
  STR_LANGUAGE = 1,
  STR_FORM_TITLE,
  STR_FORM_HELP,
  STR_COLOUR,
  STR_COLOUR_HELP,
  STR_RED,
  STR_GREEN,
  STR_BLUE,
  STR_INPUT_TITLE,
  STR_INPUT_LABEL,
  STR_MENU_TITLE,
  STR_MENU_LEGEND,
  STR_MENU_FIRST,
  STR_MENU_SECOND,
  STR_MENU_THIRD,
  STR_SETTINGS,
  STR_SETTINGS_HELP,
};

constexpr auto Strings = BuildStringPackage<1024>(
    "en-US",
    {u"English", u"Probe Form", u"A form of the probe's own", u"Colour", u"The probe's colour", u"Red",
     u"Green", u"Blue", u"Probe Input", u"Name", u"Probe Menu", u"Enter chooses", u"First item",
     u"Second item", u"Third item", u"Probe Settings", u"Opens the probe's settings"});
static_assert(Strings.Size != 0);

constexpr auto Forms = BuildFormsPackage<512>([](IfrBuilder& ifr) {
  ifr.FormSet(PROBE_GUID, STR_FORM_TITLE, STR_FORM_HELP);
  ifr.VarStoreEfi(PROBE_VARSTORE_ID, PROBE_GUID, VARIABLE_NV_BS_RT, 1, "ProbeColour");
  // A menu with one link, like the firmware's own tabs; the link opens the page of the setting.
  ifr.Form(PROBE_FORM_ID, STR_FORM_TITLE);
  ifr.Ref({STR_SETTINGS, STR_SETTINGS_HELP, PROBE_LINK_ID, 0, 0}, PROBE_SETTINGS_FORM_ID);
  ifr.End();
  ifr.Form(PROBE_SETTINGS_FORM_ID, STR_SETTINGS);
  ifr.OneOf({STR_COLOUR, STR_COLOUR_HELP, PROBE_QUESTION_ID, PROBE_VARSTORE_ID, 0}, EFI_IFR_TYPE_NUM_SIZE_8);
  ifr.Option(STR_RED, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 0);
  ifr.Option(STR_GREEN, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1);
  ifr.Option(STR_BLUE, 0, EFI_IFR_TYPE_NUM_SIZE_8, 2);
  ifr.End();
  ifr.End();  // form
  ifr.End();  // form set
});
static_assert(Forms.Size != 0);

struct [[gnu::packed]] PROBE_DEVICE_PATH {
  GUID_DEVICE_PATH<HARDWARE_DEVICE_PATH, HW_VENDOR_DP> Vendor;
  EFI_DEVICE_PATH End;
};
constinit PROBE_DEVICE_PATH ProbeDevicePath{
    {{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, sizeof(GUID_DEVICE_PATH<HARDWARE_DEVICE_PATH, HW_VENDOR_DP>)},
     PROBE_GUID},
    END_OF_DEVICE_PATH};

template <class... Arguments>
void Report(const CHAR16* format, const Arguments&... arguments) {
  const PoolString line = Format(format, arguments...);
  if (ConOut()) ConOut()->OutputString(ConOut(), line ? line.c_str() : u"Probe: out of memory.\r\n");
}

EFI_INPUT_KEY WaitForKey() {
  EFI_INPUT_KEY key{};
  for (;;) {
    UINTN index = 0;
    ProgramBootServices->WaitForEvent(1, &ConIn()->WaitForKey, &index);
    if (!EFI_ERROR(ConIn()->ReadKeyStroke(ConIn(), &key))) return key;
  }
}

// The package list of the probe's strings and form, under a handle of its own with a device path.
EFI_HII_HANDLE PublishPackages() {
  auto* database = Locate<EFI_HII_DATABASE_PROTOCOL>();
  if (!database) return nullptr;
  const UINTN size = WritePackageList(PROBE_GUID, {Forms.Span(), Strings.Span()}, {});
  PoolBuffer list = PoolBuffer::Zeroed(size);
  if (!list) return nullptr;
  WritePackageList(PROBE_GUID, {Forms.Span(), Strings.Span()}, {list.data(), list.size()});
  EFI_HANDLE driver = nullptr;
  if (EFI_ERROR(ProgramBootServices->InstallProtocolInterface(&driver, &EFI_DEVICE_PATH::Guid,
                                                              EFI_NATIVE_INTERFACE, &ProbeDevicePath))) {
    return nullptr;
  }
  EFI_HII_HANDLE handle = nullptr;
  const EFI_STATUS status = database->NewPackageList(
      database, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()), driver, &handle);
  return EFI_ERROR(status) ? nullptr : handle;
}

// Each box in turn over the probe's POST lines; after each one the probe waits for a key.
void ShowBoxes(POST_SERVICES_PROTOCOL& post, EFI_HII_HANDLE package) {
  for (UINT16 line = 1; line <= POST_LINES; ++line) {
    const PoolString text = Format(u"Probe: POST line %d, under the boxes", line);
    post.AddPostLine(text.c_str());
  }
  WaitForKey();

  UINT8 answer = 0xFF;
  const EFI_STATUS message =
      post.ShowMessageBox(u"Probe Message", u"Is this a message box?", MESSAGE_BOX_YES_NO, &answer);
  WaitForKey();

  const MESSAGE_BOX_HOT_KEY keys[] = {{SCAN_F1, 0, 0}};
  MESSAGE_BOX_HOT_KEY pressed{};
  const EFI_STATUS extended = post.ShowMessageBoxEx(u"Probe Extended", u"An extended box", u"F1 ends it", 2,
                                                    0, nullptr, 0, keys, 1, nullptr, &pressed);
  WaitForKey();

  void* box = nullptr;
  const EFI_STATUS progress =
      post.ShowProgressBox(PROGRESS_BOX_CREATE, u"Probe Progress", u"Half way", nullptr, 0, &box, nullptr);
  post.ShowProgressBox(PROGRESS_BOX_UPDATE, nullptr, nullptr, nullptr, 50, &box, nullptr);
  WaitForKey();
  post.ShowProgressBox(PROGRESS_BOX_CLOSE, nullptr, nullptr, nullptr, 0, &box, nullptr);
  WaitForKey();

  EFI_EVENT infoEvent = nullptr;
  const EFI_STATUS info = post.ShowInfoBox(u"Probe Information", u"Gone in two seconds", 2, &infoEvent);
  WaitForKey();

  std::array<CHAR16, 11> name{};
  TEXT_INPUT_ITEM items[] = {{STR_INPUT_LABEL, 10, 0, 0, {}, name.data()}};
  const EFI_STATUS input = post.ShowTextInputBox(package, STR_INPUT_TITLE, items, 1, nullptr);
  WaitForKey();

  std::array<POPUP_LIST_ITEM, 3> menu{};
  menu[0].StringId = STR_MENU_FIRST;
  menu[1].StringId = STR_MENU_SECOND;
  menu[2].StringId = STR_MENU_THIRD;
  UINT16 chosen = 0xFFFF;
  const EFI_STATUS postMenu =
      post.ShowPostMenu(package, STR_MENU_TITLE, STR_MENU_LEGEND, menu.data(), menu.size(), &chosen);
  WaitForKey();

  Report(u"\r\nProbe: message %r answer %d; extended %r key %x; progress %r; info %r.\r\n", message, answer,
         extended, pressed.ScanCode, progress, info);
  Report(u"Probe: input %r \"%s\"; menu %r item %d.\r\n", input, name.data(), postMenu, chosen);
}

// The probe's own form through the browser that the driver installed next to its POST services.
void ShowOwnForm(EFI_HANDLE driver, EFI_HII_HANDLE package) {
  auto* browser = ProtocolOn<EFI_FORM_BROWSER2_PROTOCOL>(driver);
  if (!browser) return Report(u"Probe: the driver has no form browser.\r\n");
  EFI_BROWSER_ACTION_REQUEST request = 0xFF;
  const EFI_STATUS status = browser->SendForm(browser, &package, 1, nullptr, 0, nullptr, &request);
  const auto colour = ReadVariableAs<UINT8>(PROBE_SETTING);
  Report(u"\r\nProbe: SendForm returned %r, action request %d, colour %d.\r\n", status, request,
         colour ? *colour : 0xFF);
}

// Another driver's form set, found by its title, and the buffer stores that it declares.
constexpr StringView ROUTED_FORM_TITLE = u"OVMF Platform Configuration";

struct ROUTED_STORE {
  EFI_GUID Guid;
  UINT16 Id;
  UINT16 Size;
  PoolString Name;
};

// A question of the form, with the flags that tell whether the driver's callback runs for it.
struct ROUTED_QUESTION {
  UINT8 OpCode;
  UINT16 Id;
  UINT16 VarStoreId;
  UINT16 VarOffset;
  UINT8 Flags;
};

struct ROUTED_FORM {
  EFI_HII_HANDLE Package = nullptr;
  PoolArray<ROUTED_STORE> Stores;
  PoolArray<ROUTED_QUESTION> Questions;
};

bool IsQuestion(UINT8 opcode) {
  static constexpr UINT8 Questions[] = {EFI_IFR_ONE_OF_OP, EFI_IFR_CHECKBOX_OP, EFI_IFR_NUMERIC_OP,
                                        EFI_IFR_STRING_OP, EFI_IFR_ACTION_OP,   EFI_IFR_REF_OP};
  return std::find(std::begin(Questions), std::end(Questions), opcode) != std::end(Questions);
}

// The form set's buffer stores and questions; true when its title is the one looked for.
bool ReadRoutedForm(EFI_HII_HANDLE handle, ROUTED_FORM& form) {
  UINT64 size = 0;
  const PoolBuffer package = GetFormsPackage(handle, size);
  const EFI_IFR_OP_HEADER* first = FirstOpcode(package);
  if (!first) return false;
  const auto* end = OpcodeAt(package.data(), package.size());
  for (const auto* op = first; op < end; op = NextOpcode(op)) {
    if (IsQuestion(op->OpCode)) {
      form.Questions.Append(
          {op->OpCode, IfrQuestionId(op), IfrVarStoreId(op), IfrQuestionVarOffset(op), IfrQuestionFlags(op)});
    }
    if (op->OpCode != EFI_IFR_VARSTORE_OP) continue;
    const ByteView name = ByteView(op, op->Length).Clip(sizeof(EFI_IFR_VARSTORE));
    form.Stores.Append({IFR_FIELD(op, EFI_IFR_VARSTORE, Guid), IFR_FIELD(op, EFI_IFR_VARSTORE, VarStoreId),
                        IFR_FIELD(op, EFI_IFR_VARSTORE, Size), AsciiToNewString(TerminatedAsciiView(name))});
  }
  form.Package = handle;
  return GetHiiString(handle, IFR_FIELD(first, EFI_IFR_FORM_SET, FormSetTitle), "en-US") == ROUTED_FORM_TITLE;
}

ROUTED_FORM FindRoutedForm() {
  auto* database = HiiDatabaseProtocol;
  if (!database) return {};
  UINTN size = 0;
  database->ListPackageLists(database, EFI_HII_PACKAGE_FORMS, nullptr, &size, nullptr);
  auto handles = PoolArray<EFI_HII_HANDLE>::Zeroed(size / sizeof(EFI_HII_HANDLE));
  if (!handles || EFI_ERROR(database->ListPackageLists(database, EFI_HII_PACKAGE_FORMS, nullptr, &size,
                                                       handles.data()))) {
    return {};
  }
  for (EFI_HII_HANDLE handle : handles) {
    ROUTED_FORM form;
    if (ReadRoutedForm(handle, form)) return form;
  }
  return {};
}

// Where the routing part of a configuration ends: at the '&' behind the PATH= digits.
StringView RoutingPart(StringView config) {
  const UINTN path = config.find(u"&PATH=");
  if (path == StringView::npos) return config;
  return config.substr(0, std::min(config.find(u'&', path + 1), config.size()));
}

UINTN ProgressOf(const CHAR16* progress, const PoolString& request) {
  if (!progress) return 0xFFFF;
  if (progress < request.c_str() || progress > request.c_str() + request.size()) return 0xFFFE;
  return static_cast<UINTN>(progress - request.c_str());
}

// One answer, each string on a line of its own so that the serial log holds it whole.
void ReportAnswer(const CHAR16* label, EFI_STATUS status, const CHAR16* progress, const PoolString& request,
                  EFI_STRING results) {
  const PoolString answer = PoolString::Adopt(results);
  Report(u"Probe: %s: %r, progress %d of %d\r\n", label, status, ProgressOf(progress, request),
         request.size());
  Report(u"Probe:   asked   %s\r\n", request.c_str());
  Report(u"Probe:   results %s\r\n", answer.c_str());
}

// The first place where two texts differ, or their common length when one is the start of the other.
UINTN FirstDifference(StringView a, StringView b) {
  return static_cast<UINTN>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

void ShowRouting() {
  // The browser's routing code and the forms package reader use the support library's protocols.
  auto* database = HiiDatabaseProtocol = Locate<EFI_HII_DATABASE_PROTOCOL>();
  auto* routing = HiiConfigRoutingProtocol = Locate<EFI_HII_CONFIG_ROUTING_PROTOCOL>();
  const ROUTED_FORM form = FindRoutedForm();
  if (!form.Package) return Report(u"Probe: no form set is titled \"%s\".\r\n", ROUTED_FORM_TITLE.data());
  EFI_HANDLE driver = nullptr;
  const EFI_STATUS handled = database->GetPackageListHandle(database, form.Package, &driver);
  auto* access = ProtocolOn<EFI_HII_CONFIG_ACCESS_PROTOCOL>(driver);
  Report(u"Probe: forms %lx, driver %lx (%r), configuration access %lx, routing %lx\r\n", form.Package,
         driver, handled, access, routing);
  for (const ROUTED_STORE& store : form.Stores) {
    Report(u"Probe: store %d \"%s\" %g, %d bytes\r\n", store.Id, store.Name.c_str(), store.Guid, store.Size);
  }
  for (const ROUTED_QUESTION& question : form.Questions) {
    Report(u"Probe: question %d (opcode %x) of store %d at %d, flags %x\r\n", question.Id, question.OpCode,
           question.VarStoreId, question.VarOffset, question.Flags);
  }
  if (!access || !routing || form.Stores.empty()) return;

  // The driver's callback, as the browser calls it when a callback question is changed or pressed.
  for (const ROUTED_QUESTION& question : form.Questions) {
    if (!(question.Flags & EFI_IFR_FLAG_CALLBACK)) continue;
    for (const EFI_BROWSER_ACTION action : {EFI_BROWSER_ACTION_CHANGING, EFI_BROWSER_ACTION_CHANGED}) {
      EFI_IFR_TYPE_VALUE value{};
      EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
      const EFI_STATUS called =
          access->Callback(access, action, question.Id, EFI_IFR_TYPE_OTHER, &value, &request);
      Report(u"Probe: callback %d of question %d: %r, action request %d\r\n", action, question.Id, called,
             request);
    }
  }

  EFI_STRING progress = nullptr;
  EFI_STRING results = nullptr;
  EFI_STATUS status = access->ExtractConfig(access, nullptr, &progress, &results);
  const PoolString own = PoolString::Adopt(results);
  Report(u"Probe: driver, no request: %r\r\n", status);
  Report(u"Probe:   results %s\r\n", own.c_str());
  const PoolString ownHeader = DuplicateString(RoutingPart(own.view()));

  // Each request to the driver itself and to the firmware's routing, which finds the driver by its PATH.
  const auto ask = [&](const CHAR16* label, bool routed, const PoolString& request) {
    EFI_STRING at = nullptr;
    EFI_STRING answer = nullptr;
    const EFI_STATUS asked = routed ? routing->ExtractConfig(routing, request.c_str(), &at, &answer)
                                    : access->ExtractConfig(access, request.c_str(), &at, &answer);
    ReportAnswer(label, asked, at, request, answer);
  };
  const auto routeBack = [&](const CHAR16* label, const PoolString& configuration) {
    EFI_STRING at = nullptr;
    const EFI_STATUS routed = routing->RouteConfig(routing, configuration.c_str(), &at);
    ReportAnswer(label, routed, at, configuration, nullptr);
  };

  for (const ROUTED_STORE& store : form.Stores) {
    PoolString header;
    Report(u"Probe: header of \"%s\": %r\r\n", store.Name.c_str(),
           BuildConfigHeader(header, store.Guid, store.Name.c_str(), driver));
    Report(u"Probe:   ours    %s\r\n", header.c_str());
    Report(u"Probe:   driver  %s\r\n", ownHeader.c_str());
    Report(u"Probe:   first difference at %d of %d and %d\r\n", FirstDifference(header, ownHeader),
           header.size(), ownHeader.size());

    PoolString request = DuplicateString(header);
    AppendOffsetWidth(request, 0, store.Size);
    ask(u"driver, our block request", false, request);
    ask(u"driver, our header", false, header);
    ask(u"routing, our block request", true, request);
    ask(u"routing, our header", true, header);
  }
  ask(u"routing, the driver's header", true, ownHeader);

  // The driver's own answer, routed back unchanged, and the same values under our header.
  routeBack(u"routing back, the driver's answer", own);
  PoolString ours;
  BuildConfigHeader(ours, form.Stores[0].Guid, form.Stores[0].Name.c_str(), driver);
  ours.Append(own.view().substr(ownHeader.size()));
  routeBack(u"routing back, under our header", ours);

  // What the browser's own reading and writing of each store makes of all this.
  for (const ROUTED_STORE& store : form.Stores) {
    VARIABLE_RECORD variable{};
    variable.Guid = store.Guid;
    CopyString(variable.Name, store.Name);
    variable.HiiHandle = form.Package;
    variable.Size = store.Size;
    PoolBuffer bytes;
    status = ExtractVariableConfig(variable, bytes, 0, store.Size);
    PoolString value;
    BytesToHexString(value, bytes);
    Report(u"Probe: browser reads \"%s\": %r, %d bytes %s\r\n", store.Name.c_str(), status, bytes.size(),
           value.c_str());
    if (!EFI_ERROR(status)) {
      Report(u"Probe: browser writes them back: %r\r\n", RouteVariableConfig(variable, bytes));
    }
  }
}

}  // namespace

extern "C" EFI_STATUS ProbeEntryPoint(EFI_HANDLE image, EFI_SYSTEM_TABLE* system) {
  InitializeSupportLibrary(image, system);
  const auto drivers = HandlesWith<POST_SERVICES_PROTOCOL>();
  if (drivers.empty() || !ConIn()) {
    Report(u"Probe: the driver's POST services are missing.\r\n");
    return EFI_NOT_FOUND;
  }
  auto& post = *ProtocolOn<POST_SERVICES_PROTOCOL>(drivers[0]);
  const EFI_HII_HANDLE package = PublishPackages();
  if (!package) {
    Report(u"Probe: the probe's packages were not published.\r\n");
    return EFI_NOT_FOUND;
  }
  Report(u"Probe: ready; b shows the boxes, f the form, r another driver's routing.\r\n");
  for (;;) {
    const EFI_INPUT_KEY key = WaitForKey();
    if (key.UnicodeChar == u'b') {
      ShowBoxes(post, package);
      break;
    }
    if (key.UnicodeChar == u'f') {
      ShowOwnForm(drivers[0], package);
      break;
    }
    if (key.UnicodeChar == u'r') {
      ShowRouting();
      break;
    }
  }
  Report(u"Probe: done.\r\n");
  WaitForKey();
  return EFI_SUCCESS;
}
