// Drivers that report the health of the device they manage, and repair it when asked.
#include <deque>

#include "host/internal.h"
#include "host/stand_ins.h"

namespace host {
namespace {

// Each driver is one object with its protocol, the device it manages and a state shared with the
// caller of AddHealthDriver. The protocol functions reach the object through the interface
// pointer, answer for that one device, and Repair switches the status to the one chosen in
// advance. The returned state stays valid until ResetHealthDrivers clears the list.
struct HealthStandIn {
  EFI_DRIVER_HEALTH_PROTOCOL Protocol;  // first, so that the interface is the stand-in
  EFI_HANDLE Device;
  HealthDriver State;
};

// A deque keeps the objects in place as more are added, which the installed protocols and returned
// references rely on.
std::deque<HealthStandIn> drivers;

HealthStandIn& StandInOf(EFI_DRIVER_HEALTH_PROTOCOL* self) { return *reinterpret_cast<HealthStandIn*>(self); }

EFI_STATUS GetHealthStatus(EFI_DRIVER_HEALTH_PROTOCOL* self, EFI_HANDLE controller, EFI_HANDLE,
                           EFI_DRIVER_HEALTH_STATUS* status, EFI_DRIVER_HEALTH_HII_MESSAGE** messages,
                           EFI_HII_HANDLE* form) {
  HealthStandIn& driver = StandInOf(self);
  // A null controller asks about the driver as a whole and gets the same status as its device.
  if (controller && controller != driver.Device) return EFI_UNSUPPORTED;
  *status = driver.State.Status;
  if (messages) *messages = nullptr;
  if (form) *form = nullptr;
  return EFI_SUCCESS;
}

EFI_STATUS Repair(EFI_DRIVER_HEALTH_PROTOCOL* self, EFI_HANDLE controller, EFI_HANDLE,
                  EFI_DRIVER_HEALTH_REPAIR_NOTIFY) {
  HealthStandIn& driver = StandInOf(self);
  if (controller != driver.Device) return EFI_UNSUPPORTED;
  driver.State.Repairs += 1;
  // The outcome is fixed when the driver is added, so a failed repair is simulated by passing a
  // status that is still unhealthy.
  driver.State.Status = driver.State.StatusAfterRepair;
  return EFI_SUCCESS;
}

void ResetHealthDrivers(bool) { drivers.clear(); }
const detail::ResetRegistration registration(83, ResetHealthDrivers);

}  // namespace

HealthDriver& AddHealthDriver(EFI_HANDLE device, EFI_DRIVER_HEALTH_STATUS status,
                              EFI_DRIVER_HEALTH_STATUS statusAfterRepair) {
  HealthStandIn& driver = drivers.emplace_back();
  driver.Protocol = {GetHealthStatus, Repair};
  driver.Device = device;
  driver.State.Status = status;
  driver.State.StatusAfterRepair = statusAfterRepair;
  driver.State.Handle = Install(EFI_DRIVER_HEALTH_PROTOCOL::Guid, &driver.Protocol);
  // The driver holds the device as a driver holds its controller.
  void* interface = nullptr;
  // The driver's handle is the agent and the device is the controller, so the open records of the
  // protocol lead from the driver to its device.
  BootServices()->OpenProtocol(driver.State.Handle, &EFI_DRIVER_HEALTH_PROTOCOL::Guid, &interface,
                               driver.State.Handle, device, EFI_OPEN_PROTOCOL_BY_DRIVER);
  return driver.State;
}

}  // namespace host
