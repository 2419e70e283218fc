// The Driver Health pages: one item per driver that reports the health of its controllers, and, for the
// chosen driver, one item per controller with the repair step its state asks for.
#pragma once

#include "support/variable.h"  // before the forms headers, which use its types

#include "forms/setup_data.h"
#include "uefi/services.h"

struct DRIVER_HEALTH_CONTROLLER {
  EFI_HANDLE Controller;
  EFI_HANDLE Child;  // null for the controller itself
  EFI_DRIVER_HEALTH_STATUS Status;
};

// The controllers of the selected driver, in the order found.
extern constinit PoolArray<DRIVER_HEALTH_CONTROLLER> DriverHealthControllers;

inline constexpr VARIABLE_ID DRIVER_HEALTH_COUNT_VARIABLE{u"DriverHealthCount",
                                                          "7459A7D4-6533-4480-BBA7-79E25A4443C9"_guid};
inline constexpr VARIABLE_ID DRIVER_HEALTH_ENABLE_VARIABLE{u"DriverHlthEnable",
                                                           "0885F288-418C-4BE1-A6AF-8BAD61DA08FE"_guid};
inline constexpr VARIABLE_ID DRIVER_HEALTH_CONTROLLER_COUNT_VARIABLE{
    u"DrvHealthCtrlCnt", "58279C2D-FB19-466E-B42E-CD437016DC25"_guid};

// Publishes how many drivers report their health, for the setup data to show or hide the entry.
void UpdateDriverHealthCount();

// "<name>     <state>" of the n-th driver; empty when there is none.
PoolString GetDriverHealthItemText(UINTN n);

void SelectDriverHealthDriver(UINTN n);
UINT16 CollectDriverHealthControllers(UINTN n);
void AddDriverHealthController(EFI_HANDLE controller, EFI_HANDLE child, EFI_DRIVER_HEALTH_STATUS status);
// Refreshes the entry's state; empty when the driver no longer reports the controller.
PoolString GetControllerItemText(DRIVER_HEALTH_CONTROLLER& entry);

// Runs the step that the n-th controller's state asks for. The control is the page's item.
void RunDriverHealthAction(CONTROL_RECORD& control, UINTN n);

// Up to 15 messages in one "Driver Health" box.
void ShowDriverHealthMessages(const EFI_DRIVER_HEALTH_HII_MESSAGE* messages);

// A short text of the path, such as "PCI(1|0)\USB(0,0)\"; empty when it cannot be printed.
PoolString GetDevicePathShortText(ByteView path);
