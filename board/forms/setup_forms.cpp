// The board's setup form set: the five tabs of the firmware's settings (Main, Boot, Security, Power,
// Advanced) and the pages they open. Every item is one the driver or the board acts on.
#include "board/forms/setup_forms.h"

#include <cstddef>
#include <utility>

#include "board/board.h"
#include "board/forms/setup_forms_languages.h"
#include "boot/legacy.h"
#include "boot/load_options.h"
#include "browser/driver_health.h"
#include "browser/exit_actions.h"
#include "support/hii_string.h"
#include "support/language.h"
#include "support/pool.h"
#include "support/system.h"
#include "support/variable.h"
#include "tools/ifr/ifr_builder.h"
#include "uefi/device_path.h"
#include "uefi/oem/setup_variable.h"

namespace {

constexpr UINT16 SETUP_VARSTORE_ID = 1;
constexpr UINT16 PASSWORD_VARSTORE_ID = 2;
constexpr UINT16 SYSTEM_IDS_VARSTORE_ID = 3;
constexpr UINT16 BOOT_LIST_VARSTORE_ID = 4;
constexpr UINT16 SECURE_BOOT_MESSAGE_VARSTORE_ID = 5;
// The variables of the special items: what the lists are made of, and the counts they repeat by.
enum SPECIAL_VARSTORE : UINT16 {
  EXIT_ITEMS_VARSTORE_ID = 6,
  LANGUAGE_VARSTORE_ID,
  LANGUAGE_CODES_VARSTORE_ID,
  BOOT_NOW_COUNT_VARSTORE_ID,
  DRIVER_COUNT_VARSTORE_ID,
  DRIVER_ORDER_VARSTORE_ID,
  LEGACY_GROUP_COUNT_VARSTORE_ID,
  LEGACY_DEV_ORDER_VARSTORE_ID,
  LEGACY_DEVICE_COUNT_VARSTORE_ID,
  DRIVE_SECURITY_VARSTORE_ID,
  PAGE_COUNT_VARSTORE_ID,
  DRIVER_HEALTH_ENABLE_VARSTORE_ID,
  DRIVER_HEALTH_COUNT_VARSTORE_ID,
  HEALTH_CONTROLLER_COUNT_VARSTORE_ID,
};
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

// The form set's class and subclass: setup finds its first page, which holds the exit entries, as the page
// of class 1.
constexpr EFI_GUID FORM_SET_CLASS_GUID = "9A4C6E21-3B57-4F08-A1D2-6E8F0B3C5D74"_guid;
constexpr UINT8 CLASS_OPCODE = 3, SUBCLASS_OPCODE = 4;
constexpr UINT16 SETUP_CLASS = 1, SETUP_SUBCLASS = 0;

constexpr EFI_GUID SECURE_BOOT_MESSAGE_GUID = "F189629F-A25E-44BA-91E1-18AC7C7DE02C"_guid;

constexpr UINT16 DRIVE_SECURITY_SIZE = 144;
constexpr UINT16 DRIVE_PASSWORD_LENGTH = 32;
constexpr UINT16 MASTER_PASSWORD_OFFSET = 16;  // where the drive page names the master password
constexpr UINT16 ORDER_SIZE = 256;             // room for 128 options or devices
constexpr UINT16 COUNT_SIZE = 2;
constexpr UINT16 WIDE_COUNT_SIZE = 8;

// What marks a special item: its suppress-if compares a question of the item's variable with its place
// in the list (0xFFFF for a template that setup repeats once per entry). The compared question never
// holds that value, so the item shows.
constexpr UINT16 TEMPLATE = 0xFFFF;

constexpr EFI_GUID DRIVE_SECURITY_GUID = "3DD0DE67-02D7-4129-914A-9F377CC34B0D"_guid;

constexpr SPECIAL_GUID_ENTRY SpecialItem(const EFI_GUID& variable, SPECIAL_KIND kind) {
  return {variable, {}, SPECIAL_FLAG_KIND, kind};
}

constexpr SPECIAL_GUID_ENTRY SpecialItems[] = {
    SpecialItem(SETUP_EXIT_ITEMS_VARIABLE.Guid, SPECIAL_KIND_EXIT_ACTION),
    SpecialItem(PLATFORM_LANG_CODES_VARIABLE.Guid, SPECIAL_KIND_LANGUAGE),
    SpecialItem(BOOT_NOW_COUNT_VARIABLE.Guid, SPECIAL_KIND_BOOT_OPTION),
    SpecialItem(DRIVER_MANAGER_VARIABLE.Guid, SPECIAL_KIND_DRIVER_OPTION),
    SpecialItem(LEGACY_DEV_ORDER_GUID, SPECIAL_KIND_BBS_GROUP),
    SpecialItem(DRIVE_SECURITY_GUID, SPECIAL_KIND_DRIVE_SECURITY),
    SpecialItem(DYNAMIC_PAGE_COUNT_GUID, SPECIAL_KIND_PAGE_LINK),
    SpecialItem(DRIVER_HEALTH_COUNT_VARIABLE.Guid, SPECIAL_KIND_DRIVER_HEALTH),
    SpecialItem(DRIVER_HEALTH_CONTROLLER_COUNT_VARIABLE.Guid, SPECIAL_KIND_DRIVER_HEALTH_CONTROLLER),
};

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
  FORM_BOOT_NOW = 1035,
  FORM_DRIVER_ORDER = 1036,
  FORM_LEGACY_ORDER = 1037,
  FORM_LEGACY_DEVICES = 1038,
  FORM_DRIVE_PASSWORDS = 1039,
  FORM_DRIVE_PASSWORD = 1040,
  FORM_DRIVER_HEALTH = 1041,
  FORM_HEALTH_CONTROLLERS = 1042,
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
  QUESTION_LANGUAGE = 0x1020,
  QUESTION_DRIVER_ORDER,
  QUESTION_LEGACY_DEVICE,
  QUESTION_USER_DRIVE_PASSWORD,
  QUESTION_MASTER_DRIVE_PASSWORD,
  // The hidden questions that the special items compare.
  QUESTION_EXIT_ITEMS = 0x1040,
  QUESTION_LANGUAGE_CODES,
  QUESTION_BOOT_NOW_COUNT,
  QUESTION_DRIVER_COUNT,
  QUESTION_LEGACY_GROUP_COUNT,
  QUESTION_LEGACY_DEVICE_COUNT,
  QUESTION_DRIVE_COUNT,
  QUESTION_PAGE_COUNT,
  QUESTION_DRIVER_HEALTH_ENABLE,
  QUESTION_DRIVER_HEALTH_COUNT,
  QUESTION_HEALTH_CONTROLLER_COUNT,
  QUESTION_GOTO = 0x1100,  // the references, one id each from here
};

// String ids, in the order of the string package below.
enum BOARD_STRING : EFI_STRING_ID {
  STR_LANGUAGE = 1,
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
  STR_LANGUAGE_ITEM,
  STR_LANGUAGE_ITEM_HELP,
  STR_EXIT_SUBTITLE,
  STR_SAVE_AND_EXIT,
  STR_SAVE_AND_EXIT_HELP,
  STR_DISCARD_AND_EXIT,
  STR_DISCARD_AND_EXIT_HELP,
  STR_SAVE_VALUES,
  STR_SAVE_VALUES_HELP,
  STR_LOAD_PREVIOUS_VALUES,
  STR_LOAD_PREVIOUS_VALUES_HELP,
  STR_LOAD_DEFAULTS,
  STR_LOAD_DEFAULTS_HELP,
  STR_SAVE_USER_DEFAULTS,
  STR_SAVE_USER_DEFAULTS_HELP,
  STR_RESTORE_USER_DEFAULTS,
  STR_RESTORE_USER_DEFAULTS_HELP,
  STR_BOOT_NOW_LINK,
  STR_BOOT_NOW_LINK_HELP,
  STR_BOOT_NOW_ENTRY,
  STR_BOOT_NOW_ENTRY_HELP,
  STR_DRIVER_ORDER_LINK,
  STR_DRIVER_ORDER_LINK_HELP,
  STR_DRIVER_ORDER_ENTRY,
  STR_DRIVER_ORDER_ENTRY_HELP,
  STR_LEGACY_ORDER_LINK,
  STR_LEGACY_ORDER_LINK_HELP,
  STR_LEGACY_GROUP,
  STR_LEGACY_GROUP_HELP,
  STR_LEGACY_DEVICE,
  STR_LEGACY_DEVICE_HELP,
  STR_DRIVE_PASSWORDS_LINK,
  STR_DRIVE_PASSWORDS_LINK_HELP,
  STR_DRIVE,
  STR_DRIVE_HELP,
  STR_USER_PASSWORD,
  STR_USER_PASSWORD_HELP,
  STR_MASTER_PASSWORD,
  STR_MASTER_PASSWORD_HELP,
  STR_OTHER_FORMS_SUBTITLE,
  STR_OTHER_FORM,
  STR_OTHER_FORM_HELP,
  STR_DRIVER_HEALTH_LINK,
  STR_DRIVER_HEALTH_LINK_HELP,
  STR_HEALTH_DRIVER,
  STR_HEALTH_DRIVER_HELP,
  STR_HEALTH_CONTROLLERS_TITLE,
  STR_HEALTH_CONTROLLER,
  STR_HEALTH_CONTROLLER_HELP,
};

// Two sentences, too long for one line of the list below. A pop-up wraps a notice wider than the screen.
constexpr std::u16string_view BOOT_MODE_EXPLANATION =
    u"Without legacy boot support, only UEFI systems start. "
    u"Secure Boot needs it off.";

constexpr auto Strings = BuildStringPackage<16384>(
    "en-US", {u"English",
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
              BOOT_MODE_EXPLANATION,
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
              u"With Secure Boot on, unsigned operating systems do not start. F10 acknowledges.",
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
              u"How the add-in cards start",
              u"Language",
              u"The language of the setup and power-on screens",
              u"Exit",
              u"Save Changes and Exit",
              u"Stores the changes and restarts the machine",
              u"Discard Changes and Exit",
              u"Forgets the changes and restarts the machine",
              u"Save Changes",
              u"Stores the changes and stays in setup",
              u"Load Previous Values",
              u"Puts back the values that were stored when setup started",
              u"Load Default Values",
              u"Sets every setting to its default; nothing is stored until you save",
              u"Save as User Defaults",
              u"Keeps the current settings as a set of your own",
              u"Restore User Defaults",
              u"Puts back the settings kept with Save as User Defaults",
              u"Boot Now",
              u"Starts one of the boot devices at once",
              u"Boot Device",
              u"Enter starts this device now; the boot order stays as it is",
              u"Driver Order",
              u"The order in which the machine loads the drivers of its add-in devices",
              u"Driver %d",
              u"The driver loaded at this place of the order",
              u"Legacy Device Order",
              u"The order of the devices within each class of legacy boot devices",
              u"Device Class",
              u"Enter lists the devices of this class in their order",
              u"Device %d",
              u"The device tried at this place of its class",
              u"Drive Passwords",
              u"The security passwords of the hard drives",
              u"Drive",
              u"Enter sets or clears this drive's passwords",
              u"User Password",
              u"The password that unlocks the drive at every start",
              u"Master Password",
              u"The password that unlocks the drive when the user password is lost",
              u"Devices and Drivers",
              u"Settings",
              u"Opens the settings that this driver offers",
              u"Driver Health",
              u"Drivers that report problems with their devices, and the repairs they offer",
              u"Driver",
              u"Enter lists this driver's devices and their state",
              u"Devices",
              u"Device",
              u"Enter runs the step that this device's state asks for"});
static_assert(Strings.Size != 0, "the board's strings do not fit their room");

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

// The hidden question of a special item's variable: a u16 at its start.
constexpr void CountQuestion(IfrBuilder& ifr, UINT16 question, UINT16 varStore) {
  ifr.SuppressIf();
  ifr.Op(EFI_IFR_TRUE_OP);
  ifr.Numeric({STR_FORM_SET_HELP, STR_FORM_SET_HELP, question, varStore, 0}, EFI_IFR_TYPE_NUM_SIZE_16, 0,
              0xFFFF, 0);
  ifr.End();
}

// Opens the suppress-if that marks a special item at its place (or as a template); End() closes it.
constexpr void SpecialIf(IfrBuilder& ifr, UINT16 countQuestion, UINT16 place) {
  ifr.SuppressIf();
  ifr.EqIdVal(countQuestion, place);
}

// A one-of that setup repeats once per entry and fills with the entries' options; its prompt numbers
// the copies when it holds %d.
constexpr void OneOfTemplate(IfrBuilder& ifr, UINT16 countQuestion, const IFR_QUESTION& question) {
  SpecialIf(ifr, countQuestion, TEMPLATE);
  ifr.OneOf(question, EFI_IFR_TYPE_NUM_SIZE_16);
  ifr.Option(question.Prompt, 0, EFI_IFR_TYPE_NUM_SIZE_16, 0);
  ifr.End();
  ifr.End();
}

constexpr auto Forms = BuildFormsPackage<12288>([](IfrBuilder& ifr) {
  ifr.FormSet(SETUP_FORM_SET_GUID, STR_MAIN, STR_FORM_SET_HELP);
  ifr.ClassGuid(FORM_SET_CLASS_GUID, CLASS_OPCODE, SETUP_CLASS);
  ifr.ClassGuid(FORM_SET_CLASS_GUID, SUBCLASS_OPCODE, SETUP_SUBCLASS);
  ifr.DefaultStore(STR_STANDARD_DEFAULTS, EFI_HII_DEFAULT_CLASS_STANDARD);
  ifr.DefaultStore(STR_MANUFACTURING_DEFAULTS, EFI_HII_DEFAULT_CLASS_MANUFACTURING);
  ifr.VarStore(SETUP_GUID, SETUP_VARSTORE_ID, sizeof(SETUP_VARIABLE), "Setup");
  ifr.VarStore(SETUP_PASSWORD_GUID, PASSWORD_VARSTORE_ID, SETUP_PASSWORD_SIZE, "SetupPassword");
  // No driver of ours answers configuration requests for the unit's identity: setup stores it itself.
  ifr.VarStoreEfi(SYSTEM_IDS_VARSTORE_ID, SYSTEM_IDS_GUID, VARIABLE_NV_BS_RT, SYSTEM_IDS_SIZE, "SystemIds");
  ifr.VarStore(BOOT_LIST_GUID, BOOT_LIST_VARSTORE_ID, BOOT_LIST_SIZE, "BootOrderList");
  ifr.VarStore(SECURE_BOOT_MESSAGE_GUID, SECURE_BOOT_MESSAGE_VARSTORE_ID, 1, "NoSecureBootMessage");
  ifr.VarStore(SETUP_EXIT_ITEMS_VARIABLE.Guid, EXIT_ITEMS_VARSTORE_ID, COUNT_SIZE, "SetupExitItems");
  ifr.VarStoreEfi(LANGUAGE_VARSTORE_ID, EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT, COUNT_SIZE, "PlatformLang");
  ifr.VarStoreEfi(LANGUAGE_CODES_VARSTORE_ID, EFI_GLOBAL_VARIABLE, VARIABLE_BS_RT, COUNT_SIZE,
                  "PlatformLangCodes");
  ifr.VarStoreEfi(BOOT_NOW_COUNT_VARSTORE_ID, BOOT_NOW_COUNT_VARIABLE.Guid, VARIABLE_BS, COUNT_SIZE,
                  "BootNowCount");
  ifr.VarStoreEfi(DRIVER_COUNT_VARSTORE_ID, DRIVER_MANAGER_VARIABLE.Guid, VARIABLE_BS, COUNT_SIZE,
                  "DriverManager");
  ifr.VarStoreEfi(DRIVER_ORDER_VARSTORE_ID, EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT, ORDER_SIZE,
                  "DriverOrder");
  ifr.VarStoreEfi(LEGACY_GROUP_COUNT_VARSTORE_ID, LEGACY_DEV_ORDER_GUID, VARIABLE_BS, COUNT_SIZE,
                  "LegacyDev");
  ifr.VarStoreEfi(LEGACY_DEV_ORDER_VARSTORE_ID, LEGACY_DEV_ORDER_GUID, VARIABLE_NV_BS_RT, ORDER_SIZE,
                  "LegacyDevOrder");
  ifr.VarStore(LEGACY_DEV_ORDER_GUID, LEGACY_DEVICE_COUNT_VARSTORE_ID, COUNT_SIZE, "BbsDeviceCount");
  ifr.VarStoreEfi(DRIVE_SECURITY_VARSTORE_ID, DRIVE_SECURITY_GUID, VARIABLE_BS, DRIVE_SECURITY_SIZE,
                  "IDESecDev");
  ifr.VarStoreEfi(PAGE_COUNT_VARSTORE_ID, DYNAMIC_PAGE_COUNT_GUID, VARIABLE_BS, WIDE_COUNT_SIZE,
                  "DynamicPageCount");
  ifr.VarStoreEfi(DRIVER_HEALTH_ENABLE_VARSTORE_ID, DRIVER_HEALTH_ENABLE_VARIABLE.Guid, VARIABLE_BS_RT,
                  WIDE_COUNT_SIZE, "DriverHlthEnable");
  ifr.VarStoreEfi(DRIVER_HEALTH_COUNT_VARSTORE_ID, DRIVER_HEALTH_COUNT_VARIABLE.Guid, VARIABLE_BS_RT,
                  WIDE_COUNT_SIZE, "DriverHealthCount");
  ifr.VarStoreEfi(HEALTH_CONTROLLER_COUNT_VARSTORE_ID, DRIVER_HEALTH_CONTROLLER_COUNT_VARIABLE.Guid,
                  VARIABLE_BS_RT, WIDE_COUNT_SIZE, "DrvHealthCtrlCnt");

  UINT16 gotoId = QUESTION_GOTO;
  const auto link = [&](EFI_STRING_ID prompt, EFI_STRING_ID help, UINT16 form) {
    ifr.Ref({prompt, help, gotoId++, 0, 0}, form);
  };
  // A reference that setup repeats once per entry of a list, and a page that holds nothing else.
  const auto linkTemplate = [&](UINT16 countQuestion, EFI_STRING_ID prompt, EFI_STRING_ID help, UINT16 form) {
    SpecialIf(ifr, countQuestion, TEMPLATE);
    link(prompt, help, form);
    ifr.End();
  };
  const auto listPage = [&](UINT16 form, EFI_STRING_ID title, UINT16 countQuestion, EFI_STRING_ID prompt,
                            EFI_STRING_ID help, UINT16 destination) {
    ifr.Form(form, title);
    linkTemplate(countQuestion, prompt, help, destination);
    ifr.End();
  };

  // The five tabs: menus of the pages that hold the settings.
  // Main holds the exit entries, and the questions that every special item of the form set compares.
  ifr.Form(FORM_MAIN, STR_MAIN);
  link(STR_DATE_TIME_LINK, STR_DATE_TIME_LINK_HELP, FORM_DATE_TIME);
  link(STR_START_UP_LINK, STR_START_UP_LINK_HELP, FORM_START_UP);
  link(STR_ABOUT_LINK, STR_ABOUT_LINK_HELP, FORM_ABOUT);
  ifr.Subtitle(STR_EXIT_SUBTITLE);
  struct EXIT_ENTRY {
    EXIT_ACTION Action;
    EFI_STRING_ID Prompt, Help;
  };
  constexpr EXIT_ENTRY ExitEntries[] = {
      {EXIT_ACTION_SAVE_AND_RESET, STR_SAVE_AND_EXIT, STR_SAVE_AND_EXIT_HELP},
      {EXIT_ACTION_DISCARD_AND_RESET, STR_DISCARD_AND_EXIT, STR_DISCARD_AND_EXIT_HELP},
      {EXIT_ACTION_SAVE_VALUES, STR_SAVE_VALUES, STR_SAVE_VALUES_HELP},
      {EXIT_ACTION_LOAD_PREVIOUS_VALUES, STR_LOAD_PREVIOUS_VALUES, STR_LOAD_PREVIOUS_VALUES_HELP},
      {EXIT_ACTION_LOAD_DEFAULTS, STR_LOAD_DEFAULTS, STR_LOAD_DEFAULTS_HELP},
      {EXIT_ACTION_SAVE_USER_DEFAULTS, STR_SAVE_USER_DEFAULTS, STR_SAVE_USER_DEFAULTS_HELP},
      {EXIT_ACTION_RESTORE_USER_DEFAULTS, STR_RESTORE_USER_DEFAULTS, STR_RESTORE_USER_DEFAULTS_HELP},
  };
  for (const EXIT_ENTRY& entry : ExitEntries) {
    SpecialIf(ifr, QUESTION_EXIT_ITEMS, entry.Action);
    ifr.Ref({entry.Prompt, entry.Help, gotoId++, 0, 0}, FORM_MAIN);
    ifr.End();
  }
  CountQuestion(ifr, QUESTION_EXIT_ITEMS, EXIT_ITEMS_VARSTORE_ID);
  CountQuestion(ifr, QUESTION_LANGUAGE_CODES, LANGUAGE_CODES_VARSTORE_ID);
  CountQuestion(ifr, QUESTION_BOOT_NOW_COUNT, BOOT_NOW_COUNT_VARSTORE_ID);
  CountQuestion(ifr, QUESTION_DRIVER_COUNT, DRIVER_COUNT_VARSTORE_ID);
  CountQuestion(ifr, QUESTION_LEGACY_GROUP_COUNT, LEGACY_GROUP_COUNT_VARSTORE_ID);
  CountQuestion(ifr, QUESTION_LEGACY_DEVICE_COUNT, LEGACY_DEVICE_COUNT_VARSTORE_ID);
  CountQuestion(ifr, QUESTION_DRIVE_COUNT, DRIVE_SECURITY_VARSTORE_ID);
  CountQuestion(ifr, QUESTION_PAGE_COUNT, PAGE_COUNT_VARSTORE_ID);
  CountQuestion(ifr, QUESTION_DRIVER_HEALTH_ENABLE, DRIVER_HEALTH_ENABLE_VARSTORE_ID);
  CountQuestion(ifr, QUESTION_DRIVER_HEALTH_COUNT, DRIVER_HEALTH_COUNT_VARSTORE_ID);
  CountQuestion(ifr, QUESTION_HEALTH_CONTROLLER_COUNT, HEALTH_CONTROLLER_COUNT_VARSTORE_ID);
  ifr.End();

  ifr.Form(FORM_BOOT, STR_BOOT);
  link(STR_BOOT_ORDER_LINK, STR_BOOT_ORDER_LINK_HELP, FORM_BOOT_ORDER);
  link(STR_BOOT_NOW_LINK, STR_BOOT_NOW_LINK_HELP, FORM_BOOT_NOW);
  // The legacy classes have devices to order only while legacy boot support is on.
  ifr.SuppressIf();
  ifr.EqIdVal(QUESTION_LEGACY_SUPPORT, 0);
  link(STR_LEGACY_ORDER_LINK, STR_LEGACY_ORDER_LINK_HELP, FORM_LEGACY_ORDER);
  ifr.End();
  link(STR_DRIVER_ORDER_LINK, STR_DRIVER_ORDER_LINK_HELP, FORM_DRIVER_ORDER);
  link(STR_BOOT_SETTINGS_LINK, STR_BOOT_SETTINGS_LINK_HELP, FORM_BOOT_SETTINGS);
  link(STR_BOOT_MODE_LINK, STR_BOOT_MODE_LINK_HELP, FORM_BOOT_MODE);
  ifr.End();

  ifr.Form(FORM_SECURITY, STR_SECURITY);
  link(STR_ADMIN_PASSWORD_LINK, STR_ADMIN_PASSWORD_LINK_HELP, FORM_ADMIN_PASSWORD);
  link(STR_POWER_ON_PASSWORD_LINK, STR_POWER_ON_PASSWORD_LINK_HELP, FORM_POWER_ON_PASSWORD);
  link(STR_DRIVE_PASSWORDS_LINK, STR_DRIVE_PASSWORDS_LINK_HELP, FORM_DRIVE_PASSWORDS);
  link(STR_SECURE_BOOT_LINK, STR_SECURE_BOOT_LINK_HELP, FORM_SECURE_BOOT_MESSAGE);
  link(STR_SYSTEM_IDS_LINK, STR_SYSTEM_IDS_LINK_HELP, FORM_SYSTEM_IDS);
  ifr.End();

  ifr.Form(FORM_POWER, STR_POWER);
  link(STR_WAKE_LINK, STR_WAKE_LINK_HELP, FORM_WAKE);
  ifr.End();

  // Advanced also leads to the forms of the other drivers, one link for each of their form sets.
  ifr.Form(FORM_ADVANCED, STR_ADVANCED);
  link(STR_USB_PORTS_LINK, STR_USB_PORTS_LINK_HELP, FORM_USB_PORTS);
  link(STR_WIRELESS_LINK, STR_WIRELESS_LINK_HELP, FORM_WIRELESS);
  link(STR_ADD_IN_CARDS_LINK, STR_ADD_IN_CARDS_LINK_HELP, FORM_ADD_IN_CARDS);
  ifr.SuppressIf();
  ifr.EqIdVal(QUESTION_DRIVER_HEALTH_ENABLE, 0);
  link(STR_DRIVER_HEALTH_LINK, STR_DRIVER_HEALTH_LINK_HELP, FORM_DRIVER_HEALTH);
  ifr.End();
  ifr.Subtitle(STR_OTHER_FORMS_SUBTITLE);
  linkTemplate(QUESTION_PAGE_COUNT, STR_OTHER_FORM, STR_OTHER_FORM_HELP, FORM_ADVANCED);
  ifr.End();

  // The lists that setup makes from the machine's state.
  listPage(FORM_BOOT_NOW, STR_BOOT_NOW_LINK, QUESTION_BOOT_NOW_COUNT, STR_BOOT_NOW_ENTRY,
           STR_BOOT_NOW_ENTRY_HELP, FORM_BOOT_NOW);

  ifr.Form(FORM_DRIVER_ORDER, STR_DRIVER_ORDER_LINK);
  OneOfTemplate(ifr, QUESTION_DRIVER_COUNT,
                {STR_DRIVER_ORDER_ENTRY, STR_DRIVER_ORDER_ENTRY_HELP, QUESTION_DRIVER_ORDER,
                 DRIVER_ORDER_VARSTORE_ID, 0});
  ifr.End();

  listPage(FORM_LEGACY_ORDER, STR_LEGACY_ORDER_LINK, QUESTION_LEGACY_GROUP_COUNT, STR_LEGACY_GROUP,
           STR_LEGACY_GROUP_HELP, FORM_LEGACY_DEVICES);

  ifr.Form(FORM_LEGACY_DEVICES, STR_LEGACY_ORDER_LINK);
  OneOfTemplate(
      ifr, QUESTION_LEGACY_DEVICE_COUNT,
      {STR_LEGACY_DEVICE, STR_LEGACY_DEVICE_HELP, QUESTION_LEGACY_DEVICE, LEGACY_DEV_ORDER_VARSTORE_ID, 0});
  ifr.End();

  listPage(FORM_DRIVE_PASSWORDS, STR_DRIVE_PASSWORDS_LINK, QUESTION_DRIVE_COUNT, STR_DRIVE, STR_DRIVE_HELP,
           FORM_DRIVE_PASSWORD);

  // The drive chosen on the list above: the driver sets the password typed here on the drive itself.
  ifr.Form(FORM_DRIVE_PASSWORD, STR_DRIVE_PASSWORDS_LINK);
  ifr.Password({STR_USER_PASSWORD, STR_USER_PASSWORD_HELP, QUESTION_USER_DRIVE_PASSWORD,
                DRIVE_SECURITY_VARSTORE_ID, 0},
               0, DRIVE_PASSWORD_LENGTH);
  ifr.Password({STR_MASTER_PASSWORD, STR_MASTER_PASSWORD_HELP, QUESTION_MASTER_DRIVE_PASSWORD,
                DRIVE_SECURITY_VARSTORE_ID, MASTER_PASSWORD_OFFSET},
               0, DRIVE_PASSWORD_LENGTH);
  ifr.End();

  listPage(FORM_DRIVER_HEALTH, STR_DRIVER_HEALTH_LINK, QUESTION_DRIVER_HEALTH_COUNT, STR_HEALTH_DRIVER,
           STR_HEALTH_DRIVER_HELP, FORM_HEALTH_CONTROLLERS);
  listPage(FORM_HEALTH_CONTROLLERS, STR_HEALTH_CONTROLLERS_TITLE, QUESTION_HEALTH_CONTROLLER_COUNT,
           STR_HEALTH_CONTROLLER, STR_HEALTH_CONTROLLER_HELP, FORM_HEALTH_CONTROLLERS);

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
  OneOfTemplate(ifr, QUESTION_LANGUAGE_CODES,
                {STR_LANGUAGE_ITEM, STR_LANGUAGE_ITEM_HELP, QUESTION_LANGUAGE, LANGUAGE_VARSTORE_ID, 0});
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
  ifr.Password({STR_PASSWORD, STR_ADMIN_PASSWORD_HELP, ADMIN_PASSWORD_QUESTION, PASSWORD_VARSTORE_ID, 64}, 0,
               32);
  ifr.End();

  ifr.Form(FORM_POWER_ON_PASSWORD, STR_POWER_ON_PASSWORD_LINK);
  ifr.Password(
      {STR_PASSWORD, STR_POWER_ON_PASSWORD_HELP, POWER_ON_PASSWORD_QUESTION, PASSWORD_VARSTORE_ID, 0}, 0, 32);
  ifr.End();

  ifr.Form(FORM_SYSTEM_IDS, STR_SYSTEM_IDS_LINK);
  ifr.String(
      {STR_SYSTEM_UUID, STR_SYSTEM_UUID_HELP, SYSTEM_UUID_QUESTION, SYSTEM_IDS_VARSTORE_ID, UUID_OFFSET}, 0,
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

// The default stores are linked into the firmware image only: the setup-data compiler makes them.
[[gnu::weak]] DEFAULT_STORE_IMAGES CompiledDefaultStores();

namespace {

// The package list of the forms: the forms, the English strings and every translation of them.
template <UINTN... Language>
UINTN WriteSetupPackageList(std::span<UINT8> out, std::index_sequence<Language...>) {
  return WritePackageList(
      SETUP_FORMS_PACKAGE_LIST_GUID,
      {Forms.Span(), Strings.Span(), std::span<const UINT8>(TranslatedStringPackage<Strings, Language>)...},
      out);
}

UINTN WriteSetupPackageList(std::span<UINT8> out) {
  return WriteSetupPackageList(out, std::make_index_sequence<std::size(FORM_LANGUAGES)>());
}

// The defaults of the whole setup, where loading defaults finds them. They are made anew at every start,
// from the image that carries these forms.
EFI_STATUS InstallDefaultStores() {
  if (!CompiledDefaultStores) return EFI_SUCCESS;
  const DEFAULT_STORE_IMAGES images = CompiledDefaultStores();
  TRY(WriteVariable({u"StdDefaults", DEFAULTS_STORE_GUID}, VARIABLE_BS, images.Standard));
  return WriteVariable({u"MfgDefaults", DEFAULTS_STORE_GUID}, VARIABLE_BS, images.Manufacturing);
}

}  // namespace

std::span<const UINT8> SetupFormsPackage() { return Forms.Span(); }
std::span<const UINT8> SetupFormsStrings() { return Strings.Span(); }
std::span<const SPECIAL_GUID_ENTRY> SetupFormsSpecialItems() { return SpecialItems; }

EFI_STATUS PublishSetupForms() {
  TRY(LocateHiiProtocols());
  const UINTN size = WriteSetupPackageList({});
  PoolBuffer list = PoolBuffer::Zeroed(size);
  if (!list) return EFI_OUT_OF_RESOURCES;
  WriteSetupPackageList({list.data(), list.size()});

  EFI_HANDLE driver = nullptr;
  TRY(ProgramBootServices->InstallProtocolInterface(&driver, &EFI_DEVICE_PATH::Guid, EFI_NATIVE_INTERFACE,
                                                    &FormsDevicePath));
  TRY(InstallSetupStorage(
      driver, Forms.Span(),
      CompiledDefaultStores ? CompiledDefaultStores().Standard : std::span<const UINT8>{}));
  EFI_HII_HANDLE handle = nullptr;
  TRY(HiiDatabaseProtocol->NewPackageList(HiiDatabaseProtocol,
                                          reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()),
                                          driver, &handle));
  return InstallDefaultStores();
}
