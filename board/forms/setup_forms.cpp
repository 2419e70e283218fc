// The board's setup form set: the five tabs of the firmware's settings (Main, Boot, Security, Power,
// Advanced) and the pages they open. Every item is one the driver or the board acts on.
#include "board/forms/setup_forms.h"

#include <cstddef>

#include "board/board.h"
#include "board/forms/setup_forms_languages.h"
#include "support/hii_string.h"
#include "support/pool.h"
#include "support/system.h"
#include "tools/ifr/ifr_builder.h"
#include "uefi/device_path.h"
#include "uefi/oem/setup_variable.h"

namespace {

constexpr UINT16 SETUP_VARSTORE_ID = 1;
constexpr UINT16 PASSWORD_VARSTORE_ID = 2;
constexpr UINT16 SYSTEM_IDS_VARSTORE_ID = 3;
constexpr UINT16 BOOT_LIST_VARSTORE_ID = 4;
constexpr UINT16 SECURE_BOOT_MESSAGE_VARSTORE_ID = 5;
// Date and time live in the real-time clock, not in a variable.
constexpr UINT16 NO_VARSTORE = 0;

// The driver's own variable that also keeps the quiet-boot switch, behind the two password fields.
constexpr EFI_GUID SETUP_PASSWORD_GUID = "6C3E0D55-7A19-4F2B-8E4D-1B9A2C7F5E08"_guid;
constexpr UINT16 SETUP_PASSWORD_SIZE = 129;
constexpr UINT16 QUIET_BOOT_OFFSET = 128;

constexpr EFI_GUID SYSTEM_IDS_GUID = "B088F8C5-D551-4908-98B9-D3D8B90A05AC"_guid;
constexpr UINT16 SYSTEM_IDS_SIZE = 1042;
constexpr UINT16 UUID_OFFSET = 38;
constexpr UINT16 BUILD_ID_OFFSET = 546;
constexpr UINT16 FEATURE_LINE_OFFSETS[] = {628, 710, 792, 874, 956};

// The boot-order question's variable: the page edits BootOrder itself, this only names the question.
constexpr EFI_GUID BOOT_LIST_GUID = "EF7EAE21-2830-4FB0-98AF-11960CADBB4B"_guid;
constexpr UINT16 BOOT_LIST_SIZE = 64;

constexpr EFI_GUID SECURE_BOOT_MESSAGE_GUID = "F189629F-A25E-44BA-91E1-18AC7C7DE02C"_guid;

// The pages, by form id.
enum SETUP_FORM : UINT16 {
  FORM_MAIN = 1025,
  FORM_BOOT = 1026,
  FORM_SECURITY = 1027,
  FORM_POWER = 1028,
  FORM_ADVANCED = 1029,
  FORM_DATE_TIME = 1030,
  FORM_START_UP = 1031,
  FORM_BOOT_SETTINGS = 1032,
  FORM_WAKE = 1033,
  FORM_ADD_IN_CARDS = 1034,
  FORM_ABOUT = 1044,
  FORM_BOOT_MODE = 1045,
  FORM_BOOT_ORDER = 1048,
  FORM_ADMIN_PASSWORD = 1049,
  FORM_POWER_ON_PASSWORD = 1050,
  FORM_SYSTEM_IDS = 1061,
  FORM_SECURE_BOOT_MESSAGE = 1067,
  FORM_USB_PORTS = 1124,
  FORM_WIRELESS = 1187,
};

// Question ids beyond those of the header.
enum SETUP_QUESTION : UINT16 {
  QUESTION_DATE = 0x1004,
  QUESTION_TIME,
  QUESTION_QUIET_BOOT,
  QUESTION_LEGACY_SUPPORT,
  QUESTION_BOOT_ORDER,
  QUESTION_USB_PORT_CONTROL,
  QUESTION_USB_PORT_1,
  QUESTION_USB_PORT_2,
  QUESTION_USB_PORT_3,
  QUESTION_USB_PORT_4,
  QUESTION_WIRELESS_LAN,
  QUESTION_OPTION_ROM_MESSAGES,
  QUESTION_BUILD_ID,
  QUESTION_FEATURE_LINE_1,
  QUESTION_GOTO = 0x1100,  // the references, one id each from here
  QUESTION_SYSTEM_UUID = 1062,
  QUESTION_ADMIN_PASSWORD = 0xF011,
  QUESTION_POWER_ON_PASSWORD = 0xF012,
};

// String ids, in the order of the string package below.
enum BOARD_STRING : EFI_STRING_ID {
  STR_LANGUAGE = 1,
  STR_FORM_SET_TITLE,
  STR_FORM_SET_HELP,
  STR_MAIN,
  STR_BOOT_SUBTITLE,
  STR_POST_DELAY,
  STR_POST_DELAY_HELP,
  STR_NO_DELAY,
  STR_THREE_SECONDS,
  STR_FIVE_SECONDS,
  STR_TEN_SECONDS,
  STR_NETWORK_BOOT,
  STR_NETWORK_BOOT_HELP,
  STR_ENABLED,
  STR_DISABLED,
  STR_POWER_SUBTITLE,
  STR_WAKE_ON_LAN,
  STR_WAKE_ON_LAN_HELP,
  STR_WAKE_ON_USB,
  STR_WAKE_ON_USB_HELP,
  STR_STANDARD_DEFAULTS,
  STR_MANUFACTURING_DEFAULTS,
  STR_BOOT,
  STR_SECURITY,
  STR_POWER,
  STR_ADVANCED,
  STR_SYSTEM_DATE,
  STR_SYSTEM_DATE_HELP,
  STR_SYSTEM_TIME,
  STR_SYSTEM_TIME_HELP,
  STR_QUIET_BOOT,
  STR_QUIET_BOOT_HELP,
  STR_BOOT_ORDER_LINK,
  STR_BOOT_ORDER_LINK_HELP,
  STR_BOOT_ORDER_TITLE,
  STR_BOOT_ORDER,
  STR_BOOT_ORDER_HELP,
  STR_LEGACY_SUPPORT,
  STR_LEGACY_SUPPORT_HELP,
  STR_BOOT_MODE_LINK,
  STR_BOOT_MODE_LINK_HELP,
  STR_BOOT_MODE_TITLE,
  STR_BOOT_MODE_TEXT,
  STR_ADMIN_PASSWORD_LINK,
  STR_ADMIN_PASSWORD_LINK_HELP,
  STR_POWER_ON_PASSWORD_LINK,
  STR_POWER_ON_PASSWORD_LINK_HELP,
  STR_PASSWORD,
  STR_ADMIN_PASSWORD_HELP,
  STR_POWER_ON_PASSWORD_HELP,
  STR_SYSTEM_IDS_LINK,
  STR_SYSTEM_IDS_LINK_HELP,
  STR_SYSTEM_UUID,
  STR_SYSTEM_UUID_HELP,
  STR_BUILD_ID,
  STR_BUILD_ID_HELP,
  STR_FEATURE_LINE,
  STR_FEATURE_LINE_HELP,
  STR_SECURE_BOOT_LINK,
  STR_SECURE_BOOT_LINK_HELP,
  STR_SECURE_BOOT_TITLE,
  STR_SECURE_BOOT_TEXT,
  STR_USB_PORTS_LINK,
  STR_USB_PORTS_LINK_HELP,
  STR_USB_PORT_CONTROL,
  STR_USB_PORT_CONTROL_HELP,
  STR_USB_PORT_1,
  STR_USB_PORT_2,
  STR_USB_PORT_3,
  STR_USB_PORT_4,
  STR_USB_PORT_HELP,
  STR_WIRELESS_LINK,
  STR_WIRELESS_LINK_HELP,
  STR_WIRELESS_LAN,
  STR_WIRELESS_LAN_HELP,
  STR_OPTION_ROM_MESSAGES,
  STR_OPTION_ROM_MESSAGES_HELP,
  STR_ABOUT_LINK,
  STR_ABOUT_LINK_HELP,
  STR_ABOUT_TITLE,
  STR_ABOUT_TEXT,
  STR_DEVICES_SUBTITLE,
  STR_ALL_PORTS,
  STR_CHOSEN_PORTS,
  STR_DATE_TIME_LINK,
  STR_DATE_TIME_LINK_HELP,
  STR_START_UP_LINK,
  STR_START_UP_LINK_HELP,
  STR_BOOT_SETTINGS_LINK,
  STR_BOOT_SETTINGS_LINK_HELP,
  STR_WAKE_LINK,
  STR_WAKE_LINK_HELP,
  STR_ADD_IN_CARDS_LINK,
  STR_ADD_IN_CARDS_LINK_HELP,
};

constexpr auto Strings = BuildStringPackage<16384>(
    "en-US", {u"English",
              u"Setup",
              u"The firmware's settings",
              u"Main",
              u"Boot",
              u"POST Delay",
              u"How long the power-on screen waits for a key",
              u"None",
              u"3 seconds",
              u"5 seconds",
              u"10 seconds",
              u"Network Boot",
              u"Whether the network cards may boot the machine",
              u"Enabled",
              u"Disabled",
              u"Power",
              u"Wake on LAN",
              u"A packet on the network wakes the machine",
              u"Wake on USB",
              u"A USB device wakes the machine",
              u"Standard",
              u"Manufacturing",
              u"Boot",
              u"Security",
              u"Power",
              u"Advanced",
              u"System Date",
              u"The date of the real-time clock. Tab moves between month, day and year.",
              u"System Time",
              u"The time of the real-time clock. Tab moves between hour and minute.",
              u"Quiet Boot",
              u"Show the logo instead of the power-on messages",
              u"Boot Order",
              u"The order in which the machine tries its boot devices",
              u"Boot Order",
              u"Boot Devices",
              u"Enter picks an entry up and drops it; Up and Down carry it. F5 switches an entry on or off.",
              u"Legacy Boot Support",
              u"Whether devices may boot through the legacy BIOS",
              u"Boot Mode",
              u"What the legacy boot setting means",
              u"Boot Mode",
              u"With legacy boot support off, the machine boots only UEFI operating systems. "
              u"Secure Boot needs it off.",
              u"Administrator Password",
              u"Set, change or clear the password that guards setup",
              u"Power-On Password",
              u"Set, change or clear the password asked at every start",
              u"Password",
              u"Type the password into each field. F10 applies it; empty new fields clear it.",
              u"Type the password into each field. F10 applies it; empty new fields clear it.",
              u"System IDs",
              u"The identity of this unit, set at the factory",
              u"System UUID",
              u"The unit's UUID: hexadecimal digits and hyphens",
              u"Build ID",
              u"The build of this unit; it carries the localisation code after #D",
              u"Feature Bytes",
              u"The unit's feature codes, closed by a dot and two check characters",
              u"Secure Boot",
              u"The Secure Boot notice",
              u"Secure Boot",
              u"Secure Boot is on: operating systems that are not signed do not start. F10 acknowledges.",
              u"USB Ports",
              u"Which USB ports the machine uses",
              u"USB Port Control",
              u"Use every port, or only the ports switched on below",
              u"USB Port 1",
              u"USB Port 2",
              u"USB Port 3",
              u"USB Port 4",
              u"Whether this port works while USB Port Control chooses ports",
              u"Wireless",
              u"The wireless network card",
              u"Wireless LAN",
              u"Whether the wireless network card is switched on",
              u"Option ROM Messages",
              u"Whether the add-in cards' own start-up messages are shown",
              u"About",
              u"The firmware of this machine",
              u"About",
              u"Foyer setup and boot manager",
              u"Devices",
              u"All ports",
              u"Chosen ports",
              u"Date and Time",
              u"The date and time of the real-time clock",
              u"Start-up",
              u"What the power-on screen shows and how long it waits",
              u"Boot Settings",
              u"Network boot and legacy boot support",
              u"Wake Settings",
              u"What wakes the machine",
              u"Add-in Cards",
              u"How the add-in cards start"});
static_assert(Strings.Size != 0, "the board's strings do not fit their room");
constexpr auto Translations =
    TranslateStringPackage<WriteTranslatedStringPackages(Strings.Span(), {})>(Strings.Span());

constexpr UINT16 At(UINTN offset) { return static_cast<UINT16>(offset); }
constexpr UINT16 SetupByte(UINTN offset) { return At(offset); }

constexpr void EnabledDisabled(IfrBuilder& ifr, const IFR_QUESTION& question, UINT64 standard) {
  ifr.OneOf(question, EFI_IFR_TYPE_NUM_SIZE_8);
  ifr.Option(STR_ENABLED, standard == 1 ? EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG : 0,
             EFI_IFR_TYPE_NUM_SIZE_8, 1);
  ifr.Option(STR_DISABLED, standard == 0 ? EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG : 0,
             EFI_IFR_TYPE_NUM_SIZE_8, 0);
  ifr.End();
}

constexpr auto Forms = BuildFormsPackage<8192>([](IfrBuilder& ifr) {
  ifr.FormSet(SETUP_FORM_SET_GUID, STR_FORM_SET_TITLE, STR_FORM_SET_HELP);
  ifr.DefaultStore(STR_STANDARD_DEFAULTS, EFI_HII_DEFAULT_CLASS_STANDARD);
  ifr.DefaultStore(STR_MANUFACTURING_DEFAULTS, EFI_HII_DEFAULT_CLASS_MANUFACTURING);
  ifr.VarStore(SETUP_GUID, SETUP_VARSTORE_ID, sizeof(SETUP_VARIABLE), "Setup");
  ifr.VarStore(SETUP_PASSWORD_GUID, PASSWORD_VARSTORE_ID, SETUP_PASSWORD_SIZE, "SetupPassword");
  ifr.VarStore(SYSTEM_IDS_GUID, SYSTEM_IDS_VARSTORE_ID, SYSTEM_IDS_SIZE, "SystemIds");
  ifr.VarStore(BOOT_LIST_GUID, BOOT_LIST_VARSTORE_ID, BOOT_LIST_SIZE, "BootOrderList");
  ifr.VarStore(SECURE_BOOT_MESSAGE_GUID, SECURE_BOOT_MESSAGE_VARSTORE_ID, 1, "NoSecureBootMessage");

  UINT16 gotoId = QUESTION_GOTO;
  const auto link = [&](EFI_STRING_ID prompt, EFI_STRING_ID help, UINT16 form) {
    ifr.Ref({prompt, help, gotoId++, 0, 0}, form);
  };

  // The five tabs: menus of the pages that hold the settings.
  ifr.Form(FORM_MAIN, STR_MAIN);
  link(STR_DATE_TIME_LINK, STR_DATE_TIME_LINK_HELP, FORM_DATE_TIME);
  link(STR_START_UP_LINK, STR_START_UP_LINK_HELP, FORM_START_UP);
  link(STR_ABOUT_LINK, STR_ABOUT_LINK_HELP, FORM_ABOUT);
  ifr.End();

  ifr.Form(FORM_BOOT, STR_BOOT);
  link(STR_BOOT_ORDER_LINK, STR_BOOT_ORDER_LINK_HELP, FORM_BOOT_ORDER);
  link(STR_BOOT_SETTINGS_LINK, STR_BOOT_SETTINGS_LINK_HELP, FORM_BOOT_SETTINGS);
  link(STR_BOOT_MODE_LINK, STR_BOOT_MODE_LINK_HELP, FORM_BOOT_MODE);
  ifr.End();

  ifr.Form(FORM_SECURITY, STR_SECURITY);
  link(STR_ADMIN_PASSWORD_LINK, STR_ADMIN_PASSWORD_LINK_HELP, FORM_ADMIN_PASSWORD);
  link(STR_POWER_ON_PASSWORD_LINK, STR_POWER_ON_PASSWORD_LINK_HELP, FORM_POWER_ON_PASSWORD);
  link(STR_SECURE_BOOT_LINK, STR_SECURE_BOOT_LINK_HELP, FORM_SECURE_BOOT_MESSAGE);
  link(STR_SYSTEM_IDS_LINK, STR_SYSTEM_IDS_LINK_HELP, FORM_SYSTEM_IDS);
  ifr.End();

  ifr.Form(FORM_POWER, STR_POWER);
  link(STR_WAKE_LINK, STR_WAKE_LINK_HELP, FORM_WAKE);
  ifr.End();

  ifr.Form(FORM_ADVANCED, STR_ADVANCED);
  link(STR_USB_PORTS_LINK, STR_USB_PORTS_LINK_HELP, FORM_USB_PORTS);
  link(STR_WIRELESS_LINK, STR_WIRELESS_LINK_HELP, FORM_WIRELESS);
  link(STR_ADD_IN_CARDS_LINK, STR_ADD_IN_CARDS_LINK_HELP, FORM_ADD_IN_CARDS);
  ifr.End();

  // The pages of the settings.
  ifr.Form(FORM_DATE_TIME, STR_DATE_TIME_LINK);
  ifr.Date({STR_SYSTEM_DATE, STR_SYSTEM_DATE_HELP, QUESTION_DATE, NO_VARSTORE, 0}, QF_DATE_STORAGE_TIME);
  ifr.Time({STR_SYSTEM_TIME, STR_SYSTEM_TIME_HELP, QUESTION_TIME, NO_VARSTORE, 0}, QF_DATE_STORAGE_TIME);
  ifr.End();

  ifr.Form(FORM_START_UP, STR_START_UP_LINK);
  ifr.OneOf({STR_POST_DELAY, STR_POST_DELAY_HELP, QUESTION_POST_DELAY, SETUP_VARSTORE_ID,
             At(offsetof(SETUP_VARIABLE, PostDelaySeconds))},
            EFI_IFR_TYPE_NUM_SIZE_8);
  ifr.Option(STR_NO_DELAY, 0, EFI_IFR_TYPE_NUM_SIZE_8, 0);
  ifr.Option(STR_THREE_SECONDS, 0, EFI_IFR_TYPE_NUM_SIZE_8, 3);
  ifr.Option(STR_FIVE_SECONDS, EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG, EFI_IFR_TYPE_NUM_SIZE_8,
             5);
  ifr.Option(STR_TEN_SECONDS, 0, EFI_IFR_TYPE_NUM_SIZE_8, 10);
  ifr.End();
  EnabledDisabled(
      ifr,
      {STR_QUIET_BOOT, STR_QUIET_BOOT_HELP, QUESTION_QUIET_BOOT, PASSWORD_VARSTORE_ID, QUIET_BOOT_OFFSET}, 0);
  ifr.End();

  ifr.Form(FORM_BOOT_SETTINGS, STR_BOOT_SETTINGS_LINK);
  ifr.OneOf({STR_NETWORK_BOOT, STR_NETWORK_BOOT_HELP, QUESTION_NETWORK_BOOT, SETUP_VARSTORE_ID,
             At(offsetof(SETUP_VARIABLE, NetworkBootOff))},
            EFI_IFR_TYPE_NUM_SIZE_8);
  ifr.Option(STR_ENABLED, EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG, EFI_IFR_TYPE_NUM_SIZE_8, 0);
  ifr.Option(STR_DISABLED, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1);
  ifr.End();
  EnabledDisabled(ifr,
                  {STR_LEGACY_SUPPORT, STR_LEGACY_SUPPORT_HELP, QUESTION_LEGACY_SUPPORT, SETUP_VARSTORE_ID,
                   At(offsetof(SETUP_VARIABLE, LegacySupport))},
                  0);
  ifr.End();

  ifr.Form(FORM_WAKE, STR_WAKE_LINK);
  ifr.CheckBox({STR_WAKE_ON_LAN, STR_WAKE_ON_LAN_HELP, QUESTION_WAKE_ON_LAN, SETUP_VARSTORE_ID,
                At(offsetof(SETUP_VARIABLE, WakeOnLan))},
               EFI_IFR_CHECKBOX_DEFAULT_MFG);
  // Waking from USB needs the network stack's wake logic off, so it is greyed while network boot is off.
  ifr.GrayOutIf();
  ifr.EqIdVal(QUESTION_NETWORK_BOOT, 1);
  ifr.CheckBox({STR_WAKE_ON_USB, STR_WAKE_ON_USB_HELP, QUESTION_WAKE_ON_USB, SETUP_VARSTORE_ID,
                At(offsetof(SETUP_VARIABLE, WakeOnUsb))},
               EFI_IFR_CHECKBOX_DEFAULT);
  ifr.End();
  ifr.End();

  ifr.Form(FORM_ADD_IN_CARDS, STR_ADD_IN_CARDS_LINK);
  ifr.OneOf({STR_OPTION_ROM_MESSAGES, STR_OPTION_ROM_MESSAGES_HELP, QUESTION_OPTION_ROM_MESSAGES,
             SETUP_VARSTORE_ID, At(offsetof(SETUP_VARIABLE, OptionRomDisplayPolicyOff))},
            EFI_IFR_TYPE_NUM_SIZE_8);
  ifr.Option(STR_ENABLED, EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG, EFI_IFR_TYPE_NUM_SIZE_8, 0);
  ifr.Option(STR_DISABLED, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1);
  ifr.End();
  ifr.End();

  // About: any key leaves it.
  ifr.Form(FORM_ABOUT, STR_ABOUT_TITLE);
  ifr.Text(STR_ABOUT_TEXT, STR_ABOUT_LINK_HELP);
  ifr.End();

  // Boot mode: a notice that only F10 leaves.
  ifr.Form(FORM_BOOT_MODE, STR_BOOT_MODE_TITLE);
  ifr.Text(STR_BOOT_MODE_TEXT, STR_BOOT_MODE_LINK_HELP);
  ifr.End();

  ifr.Form(FORM_BOOT_ORDER, STR_BOOT_ORDER_TITLE);
  ifr.OrderedList({STR_BOOT_ORDER, STR_BOOT_ORDER_HELP, QUESTION_BOOT_ORDER, BOOT_LIST_VARSTORE_ID, 0}, 32);
  ifr.End();
  ifr.End();

  ifr.Form(FORM_ADMIN_PASSWORD, STR_ADMIN_PASSWORD_LINK);
  ifr.Password({STR_PASSWORD, STR_ADMIN_PASSWORD_HELP, QUESTION_ADMIN_PASSWORD, PASSWORD_VARSTORE_ID, 64}, 0,
               32);
  ifr.End();

  ifr.Form(FORM_POWER_ON_PASSWORD, STR_POWER_ON_PASSWORD_LINK);
  ifr.Password(
      {STR_PASSWORD, STR_POWER_ON_PASSWORD_HELP, QUESTION_POWER_ON_PASSWORD, PASSWORD_VARSTORE_ID, 0}, 0, 32);
  ifr.End();

  ifr.Form(FORM_SYSTEM_IDS, STR_SYSTEM_IDS_LINK);
  ifr.String(
      {STR_SYSTEM_UUID, STR_SYSTEM_UUID_HELP, QUESTION_SYSTEM_UUID, SYSTEM_IDS_VARSTORE_ID, UUID_OFFSET}, 0,
      36);
  ifr.String({STR_BUILD_ID, STR_BUILD_ID_HELP, QUESTION_BUILD_ID, SYSTEM_IDS_VARSTORE_ID, BUILD_ID_OFFSET}, 0,
             40);
  UINT16 featureQuestion = QUESTION_FEATURE_LINE_1;
  for (const UINT16 offset : FEATURE_LINE_OFFSETS) {
    ifr.String({STR_FEATURE_LINE, STR_FEATURE_LINE_HELP, featureQuestion++, SYSTEM_IDS_VARSTORE_ID, offset},
               0, 40);
  }
  ifr.End();

  ifr.Form(FORM_SECURE_BOOT_MESSAGE, STR_SECURE_BOOT_TITLE);
  ifr.Text(STR_SECURE_BOOT_TEXT, STR_SECURE_BOOT_LINK_HELP);
  ifr.End();

  ifr.Form(FORM_USB_PORTS, STR_USB_PORTS_LINK);
  ifr.OneOf({STR_USB_PORT_CONTROL, STR_USB_PORT_CONTROL_HELP, QUESTION_USB_PORT_CONTROL, SETUP_VARSTORE_ID,
             At(offsetof(SETUP_VARIABLE, UsbPortControl))},
            EFI_IFR_TYPE_NUM_SIZE_8);
  ifr.Option(STR_ALL_PORTS, EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG, EFI_IFR_TYPE_NUM_SIZE_8, 0);
  ifr.Option(STR_CHOSEN_PORTS, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1);
  ifr.End();
  constexpr EFI_STRING_ID PORT_NAMES[] = {STR_USB_PORT_1, STR_USB_PORT_2, STR_USB_PORT_3, STR_USB_PORT_4};
  for (UINT16 port = 0; port < 4; ++port) {
    ifr.SuppressIf();
    ifr.EqIdVal(QUESTION_USB_PORT_CONTROL, 0);
    EnabledDisabled(ifr,
                    {PORT_NAMES[port], STR_USB_PORT_HELP, static_cast<UINT16>(QUESTION_USB_PORT_1 + port),
                     SETUP_VARSTORE_ID, SetupByte(offsetof(SETUP_VARIABLE, UsbPortEnabled) + port)},
                    1);
    ifr.End();
  }
  ifr.End();

  ifr.Form(FORM_WIRELESS, STR_WIRELESS_LINK);
  EnabledDisabled(ifr,
                  {STR_WIRELESS_LAN, STR_WIRELESS_LAN_HELP, QUESTION_WIRELESS_LAN, SETUP_VARSTORE_ID,
                   At(offsetof(SETUP_VARIABLE, WirelessLan))},
                  1);
  ifr.End();

  ifr.End();  // form set
});
static_assert(Forms.Size != 0, "the board's forms do not fit their room");

// The device path of the handle that publishes the forms.
struct [[gnu::packed]] SETUP_FORMS_DEVICE_PATH {
  GUID_DEVICE_PATH<HARDWARE_DEVICE_PATH, HW_VENDOR_DP> Vendor;
  EFI_DEVICE_PATH End;
};

constinit SETUP_FORMS_DEVICE_PATH FormsDevicePath{
    {{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, sizeof(GUID_DEVICE_PATH<HARDWARE_DEVICE_PATH, HW_VENDOR_DP>)},
     SETUP_FORMS_PACKAGE_LIST_GUID},
    END_OF_DEVICE_PATH};

}  // namespace

std::span<const UINT8> SetupFormsPackage() { return Forms.Span(); }
std::span<const UINT8> SetupFormsStrings() { return Strings.Span(); }

EFI_STATUS PublishSetupForms() {
  TRY(LocateHiiProtocols());
  const UINTN size =
      WritePackageList(SETUP_FORMS_PACKAGE_LIST_GUID,
                       {Forms.Span(), Strings.Span(), std::span<const UINT8>(Translations)}, {});
  PoolBuffer list = PoolBuffer::Zeroed(size);
  if (!list) return EFI_OUT_OF_RESOURCES;
  WritePackageList(SETUP_FORMS_PACKAGE_LIST_GUID,
                   {Forms.Span(), Strings.Span(), std::span<const UINT8>(Translations)},
                   {list.data(), list.size()});

  EFI_HANDLE driver = nullptr;
  TRY(ProgramBootServices->InstallProtocolInterface(&driver, &EFI_DEVICE_PATH::Guid, EFI_NATIVE_INTERFACE,
                                                    &FormsDevicePath));
  EFI_HII_HANDLE handle = nullptr;
  return HiiDatabaseProtocol->NewPackageList(
      HiiDatabaseProtocol, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()), driver,
      &handle);
}
