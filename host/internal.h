// What the service areas of the in-process firmware share with each other. Tests use firmware.h.
#pragma once

#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "uefi/device_path.h"
#include "uefi/system_table.h"

namespace host::detail {

// A broken rule of the platform: fails the running test, or is kept by a ViolationCapture.
void Violation(std::string message);

// Each area forgets its state when the machine is powered on or reset. `powerOn` also clears what
// survives a reset (non-volatile variables, CMOS, disks). The firmware's own areas reset in this order, so
// that each finds those it builds on ready.
void ResetPool(bool powerOn);
void ResetEvents(bool powerOn);
void ResetHandles(bool powerOn);
void ResetMiscellany(bool powerOn);
void ResetVariables(bool powerOn);
void ResetRuntime(bool powerOn);
void ResetImages(bool powerOn);
void ResetDatabase(bool powerOn);
void ResetFonts(bool powerOn);
void ResetGraphics(bool powerOn);
void ResetConsole(bool powerOn);
void ResetVolumes(bool powerOn);
void ResetFirmwareVolumes(bool powerOn);
void ResetDriverImage(bool powerOn);
void ResetPlatformServices(bool powerOn);
void ResetBoard(bool powerOn);

// A stand-in that a test brings in by using it registers itself, and resets after the areas above, in
// rising order.
using ResetFunction = void (*)(bool powerOn);
struct ResetRegistration {
  ResetRegistration(int order, ResetFunction function);
};
void ResetAllAreas(bool powerOn);

// Firmware calls above this level break the platform's rules.
void RequireTplAtMost(EFI_TPL level, const char* service);
void RequireBootServices(const char* service);
extern bool BootServicesEnded;

// Events and the virtual clock, in units of 100 ns.
UINT64 Now();
void SignalGroup(const EFI_GUID& group);
void SignalExitBootServices();
void SignalVirtualAddressChange();
EFI_STATUS CreateEventInternal(UINT32 type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify, void* context,
                               const EFI_GUID* group, EFI_EVENT* event);
void NoteActivity();                   // a key consumed or a test step done: the driver is not stuck
void MarkInputEvent(EFI_EVENT event);  // a look at it that finds no key runs the test's next step
bool RunIdleStep();                    // the driver looks for input and finds none; true when a step ran

// A reset of the hardware's, as ResetSystem does it: thrown to the test.
[[noreturn]] void ResetMachine(EFI_RESET_TYPE type);

// Pool that the stand-in hands to the driver, counted like the driver's own.
void* AllocateForDriver(UINTN size);

// The handle database.
bool IsHandle(EFI_HANDLE handle);
void* FindInterface(EFI_HANDLE handle, const EFI_GUID& protocol);
EFI_STATUS InstallInterface(EFI_HANDLE* handle, const EFI_GUID& protocol, void* interface);
EFI_STATUS UninstallInterface(EFI_HANDLE handle, const EFI_GUID& protocol, void* interface);
std::vector<EFI_HANDLE> HandlesWithProtocol(const EFI_GUID& protocol);
void ForgetRegistrationsOf(EFI_EVENT event);  // a closed event takes its registrations with it

// The display: graphics output and its device path on a new handle, which the text output joins.
EFI_HANDLE InstallGraphicsOutput();
void RemoveGraphicsOutput();

// Device paths, as the bytes before the end node.
std::span<const UINT8> PathNodes(const EFI_DEVICE_PATH* path);
std::vector<UINT8> TerminatedPath(std::span<const UINT8> nodes);

// Each area fills its slots of the service tables.
void FillBootServices(EFI_BOOT_SERVICES& services);
void FillPoolServices(EFI_BOOT_SERVICES& services);
void FillEventServices(EFI_BOOT_SERVICES& services);
void FillHandleServices(EFI_BOOT_SERVICES& services);
void FillImageServices(EFI_BOOT_SERVICES& services);
void FillRuntimeServices(EFI_RUNTIME_SERVICES& services);
void FillVariableServices(EFI_RUNTIME_SERVICES& services);
bool MemoryMapKeyIsCurrent(UINTN key);

// For messages.
std::string Hex(UINT64 value);
std::string Describe(const void* pointer);
std::string Describe(const EFI_GUID& guid);
std::string Describe(std::u16string_view text);

inline std::u16string_view TextOf(const CHAR16* text) { return text ? std::u16string_view(text) : u""; }

}  // namespace host::detail
