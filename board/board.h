// The reference board: the platform around the driver, and the example for porting it.
//
// board.efi runs before the stock firmware boots anything. It puts in place what a PC's firmware gives
// the driver, starts the driver from the firmware volume it carries, and hands it the boot.
#pragma once

#include <span>

#include "uefi/base.h"

// The parts of the board, in the order they run. The file that implements a part defines its function;
// a part that is not linked in is skipped, so a port starts from any subset of them.
//
// The platform's protocols.
[[gnu::weak]] EFI_STATUS InstallVariableStandIn();
[[gnu::weak]] EFI_STATUS InstallConsoleControl();
[[gnu::weak]] EFI_STATUS InstallKeyCodeInput();
[[gnu::weak]] EFI_STATUS InstallHotKeyRequests();
[[gnu::weak]] EFI_STATUS InstallPasswordGuard();
[[gnu::weak]] EFI_STATUS InstallSetupPasswords();
[[gnu::weak]] EFI_STATUS InstallSystemInformation();
[[gnu::weak]] EFI_STATUS InstallLogo();
[[gnu::weak]] EFI_STATUS InstallImageVerifier();
[[gnu::weak]] EFI_STATUS InstallExtraGlyphs();
// The firmware's own setup forms, with their storage, defaults and default stores.
[[gnu::weak]] EFI_STATUS PublishSetupForms();
// A boot option for each bootable disk and network card that has none, keeping the user's order.
[[gnu::weak]] EFI_STATUS CreateBootOptions();

// Runs every part above, connects the devices and starts the driver from its firmware volume. A part
// that fails is reported on the console and the others still run; only a driver that did not start
// fails the whole.
EFI_STATUS StartPlatform();

// The driver's firmware volume, as it is built into board.efi.
std::span<const UINT8> DriverVolume();
