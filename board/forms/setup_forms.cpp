// The board's setup form set. It starts with the Main page; the other tabs join it as the board grows.
#include "board/forms/setup_forms.h"

#include <cstddef>

#include "board/board.h"
#include "support/hii_string.h"
#include "support/pool.h"
#include "support/system.h"
#include "tools/ifr/ifr_builder.h"
#include "uefi/device_path.h"
#include "uefi/oem/setup_variable.h"

namespace {

constexpr UINT16 SETUP_VARSTORE_ID = 1;
constexpr UINT16 MAIN_FORM_ID = 0x401;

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
};

constexpr auto Strings = BuildStringPackage<2048>("en-US", {u"English",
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
                                                            u"Manufacturing"});
static_assert(Strings.Size != 0);

constexpr UINT16 At(UINTN offset) { return static_cast<UINT16>(offset); }

constexpr auto Forms = BuildFormsPackage<2048>([](IfrBuilder& ifr) {
  ifr.FormSet(SETUP_FORM_SET_GUID, STR_FORM_SET_TITLE, STR_FORM_SET_HELP);
  ifr.DefaultStore(STR_STANDARD_DEFAULTS, EFI_HII_DEFAULT_CLASS_STANDARD);
  ifr.DefaultStore(STR_MANUFACTURING_DEFAULTS, EFI_HII_DEFAULT_CLASS_MANUFACTURING);
  ifr.VarStore(SETUP_GUID, SETUP_VARSTORE_ID, sizeof(SETUP_VARIABLE), "Setup");

  ifr.Form(MAIN_FORM_ID, STR_MAIN);
  ifr.Subtitle(STR_BOOT_SUBTITLE);
  ifr.OneOf({STR_POST_DELAY, STR_POST_DELAY_HELP, QUESTION_POST_DELAY, SETUP_VARSTORE_ID,
             At(offsetof(SETUP_VARIABLE, PostDelaySeconds))},
            EFI_IFR_TYPE_NUM_SIZE_8);
  ifr.Option(STR_NO_DELAY, 0, EFI_IFR_TYPE_NUM_SIZE_8, 0);
  ifr.Option(STR_THREE_SECONDS, 0, EFI_IFR_TYPE_NUM_SIZE_8, 3);
  ifr.Option(STR_FIVE_SECONDS, EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG, EFI_IFR_TYPE_NUM_SIZE_8,
             5);
  ifr.Option(STR_TEN_SECONDS, 0, EFI_IFR_TYPE_NUM_SIZE_8, 10);
  ifr.End();
  ifr.OneOf({STR_NETWORK_BOOT, STR_NETWORK_BOOT_HELP, QUESTION_NETWORK_BOOT, SETUP_VARSTORE_ID,
             At(offsetof(SETUP_VARIABLE, NetworkBootOff))},
            EFI_IFR_TYPE_NUM_SIZE_8);
  ifr.Option(STR_ENABLED, EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG, EFI_IFR_TYPE_NUM_SIZE_8, 0);
  ifr.Option(STR_DISABLED, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1);
  ifr.End();

  ifr.Subtitle(STR_POWER_SUBTITLE);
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
  ifr.End();  // form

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
  const UINTN size = WritePackageList(SETUP_FORMS_PACKAGE_LIST_GUID, {Forms.Span(), Strings.Span()}, {});
  PoolBuffer list = PoolBuffer::Zeroed(size);
  if (!list) return EFI_OUT_OF_RESOURCES;
  WritePackageList(SETUP_FORMS_PACKAGE_LIST_GUID, {Forms.Span(), Strings.Span()}, {list.data(), list.size()});

  EFI_HANDLE driver = nullptr;
  TRY(ProgramBootServices->InstallProtocolInterface(&driver, &EFI_DEVICE_PATH::Guid, EFI_NATIVE_INTERFACE,
                                                    &FormsDevicePath));
  EFI_HII_HANDLE handle = nullptr;
  return HiiDatabaseProtocol->NewPackageList(
      HiiDatabaseProtocol, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()), driver,
      &handle);
}
