// The reference board: the platform around the driver, and the example for porting it.
//
// board.efi runs before the stock firmware boots anything. It puts in place what a PC's firmware gives
// the driver, starts the driver from the firmware volume it carries, and hands it the boot.
#pragma once

#include <span>

#include "uefi/base.h"

// The parts of the board. The file that implements a part defines its function; a port may leave any
// of them out, and the start-up skips a part that is not linked in.
//
// The platform's protocols.
EFI_STATUS InstallVariableStandIn();
// The hardware accesses, with the upper CMOS bank that this machine lacks kept in a variable.
EFI_STATUS InstallBoardIo();
EFI_STATUS InstallConsoleControl();
EFI_STATUS InstallKeyCodeInput();
EFI_STATUS InstallHotKeyRequests();
EFI_STATUS InstallPasswordGuard();
EFI_STATUS InstallSetupPasswords();
EFI_STATUS InstallSystemInformation();
EFI_STATUS InstallLogo();
// Takes back the firmware's own boot-graphics table, which describes a logo that the POST screen covers.
EFI_STATUS ClearFirmwareBootGraphics();
EFI_STATUS InstallImageVerifier();
EFI_STATUS InstallSmbiosAccess();
EFI_STATUS InstallExtraGlyphs();
// Every language of the driver's strings, in "PlatformLangCodes".
EFI_STATUS OfferLanguages();
// The firmware's own setup forms, with their storage, defaults and default stores.
EFI_STATUS PublishSetupForms();
// The variables behind the buffer stores of those forms, reached through configuration routing on the
// handle that publishes them; a store that is missing starts as its standard default.
EFI_STATUS InstallSetupStorage(EFI_HANDLE formsHandle, std::span<const UINT8> forms,
                               std::span<const UINT8> standardDefaults);
// A boot option for each bootable disk and network card that has none, keeping the user's order.
EFI_STATUS CreateBootOptions();

// Runs every part above, connects the devices and starts the driver from its firmware volume. A part
// that fails is reported on the console and the others still run; only a driver that did not start
// fails the whole.
EFI_STATUS StartPlatform();

// The driver's firmware volume, as it is built into board.efi.
std::span<const UINT8> DriverVolume();
