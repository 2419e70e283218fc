// The system table, with its boot and runtime services.
#pragma once

#include "uefi/base.h"

struct EFI_DEVICE_PATH;
struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL;
struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL;

struct EFI_TABLE_HEADER {
  UINT64 Signature;
  UINT32 Revision;
  UINT32 HeaderSize;
  UINT32 CRC32;
  UINT32 Reserved;
};

// Events, timers and task priority

inline constexpr EFI_TPL TPL_APPLICATION = 4;
inline constexpr EFI_TPL TPL_CALLBACK = 8;
inline constexpr EFI_TPL TPL_NOTIFY = 16;
inline constexpr EFI_TPL TPL_HIGH_LEVEL = 31;

inline constexpr UINT32 EVT_TIMER = 0x80000000;
inline constexpr UINT32 EVT_NOTIFY_WAIT = 0x100;
inline constexpr UINT32 EVT_NOTIFY_SIGNAL = 0x200;
inline constexpr UINT32 EVT_SIGNAL_EXIT_BOOT_SERVICES = 0x201;
inline constexpr UINT32 EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE = 0x60000202;

inline constexpr EFI_GUID EFI_EVENT_GROUP_READY_TO_BOOT = "7CE88FB3-4BD7-4679-87A8-A8D8DEE50D2B"_guid;

using EFI_EVENT_NOTIFY = void (*)(EFI_EVENT event, void* context);

enum EFI_TIMER_DELAY : UINT32 { TimerCancel, TimerPeriodic, TimerRelative };

// Memory

enum EFI_ALLOCATE_TYPE : UINT32 { AllocateAnyPages, AllocateMaxAddress, AllocateAddress };

enum EFI_MEMORY_TYPE : UINT32 {
  EfiReservedMemoryType,
  EfiLoaderCode,
  EfiLoaderData,
  EfiBootServicesCode,
  EfiBootServicesData,
  EfiRuntimeServicesCode,
  EfiRuntimeServicesData,
  EfiConventionalMemory,
  EfiUnusableMemory,
  EfiACPIReclaimMemory,
  EfiACPIMemoryNVS,
};

inline constexpr UINTN EFI_PAGE_SIZE = 4096;

// Protocol handling

enum EFI_INTERFACE_TYPE : UINT32 { EFI_NATIVE_INTERFACE };
enum EFI_LOCATE_SEARCH_TYPE : UINT32 { AllHandles, ByRegisterNotify, ByProtocol };

inline constexpr UINT32 EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL = 0x01;
inline constexpr UINT32 EFI_OPEN_PROTOCOL_GET_PROTOCOL = 0x02;
inline constexpr UINT32 EFI_OPEN_PROTOCOL_TEST_PROTOCOL = 0x04;
inline constexpr UINT32 EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER = 0x08;
inline constexpr UINT32 EFI_OPEN_PROTOCOL_BY_DRIVER = 0x10;

struct EFI_OPEN_PROTOCOL_INFORMATION_ENTRY {
  EFI_HANDLE AgentHandle;
  EFI_HANDLE ControllerHandle;
  UINT32 Attributes;
  UINT32 OpenCount;
};

struct EFI_BOOT_SERVICES {
  EFI_TABLE_HEADER Hdr;

  EFI_TPL (*RaiseTPL)(EFI_TPL newTpl);
  void (*RestoreTPL)(EFI_TPL oldTpl);

  EFI_STATUS (*AllocatePages)(EFI_ALLOCATE_TYPE, EFI_MEMORY_TYPE, UINTN pages, EFI_PHYSICAL_ADDRESS* memory);
  EFI_STATUS (*FreePages)(EFI_PHYSICAL_ADDRESS memory, UINTN pages);
  EFI_STATUS (*GetMemoryMap)(UINTN* size, void* map, UINTN* key, UINTN* entrySize, UINT32* entryVersion);
  EFI_STATUS (*AllocatePool)(EFI_MEMORY_TYPE, UINTN size, void** buffer);
  EFI_STATUS (*FreePool)(void* buffer);

  EFI_STATUS (*CreateEvent)(UINT32 type, EFI_TPL, EFI_EVENT_NOTIFY, void* context, EFI_EVENT* event);
  EFI_STATUS (*SetTimer)(EFI_EVENT, EFI_TIMER_DELAY, UINT64 triggerTime);
  EFI_STATUS (*WaitForEvent)(UINTN count, const EFI_EVENT* events, UINTN* index);
  EFI_STATUS (*SignalEvent)(EFI_EVENT);
  EFI_STATUS (*CloseEvent)(EFI_EVENT);
  EFI_STATUS (*CheckEvent)(EFI_EVENT);

  EFI_STATUS (*InstallProtocolInterface)(EFI_HANDLE*, const EFI_GUID*, EFI_INTERFACE_TYPE, void* interface);
  EFI_STATUS (*ReinstallProtocolInterface)(EFI_HANDLE, const EFI_GUID*, void* old, void* replacement);
  EFI_STATUS (*UninstallProtocolInterface)(EFI_HANDLE, const EFI_GUID*, void* interface);
  EFI_STATUS (*HandleProtocol)(EFI_HANDLE, const EFI_GUID*, void** interface);
  void* Reserved;
  EFI_STATUS (*RegisterProtocolNotify)(const EFI_GUID*, EFI_EVENT, void** registration);
  EFI_STATUS (*LocateHandle)(EFI_LOCATE_SEARCH_TYPE, const EFI_GUID*, void* key, UINTN* size, EFI_HANDLE*);
  EFI_STATUS (*LocateDevicePath)(const EFI_GUID*, const EFI_DEVICE_PATH** path, EFI_HANDLE* device);
  EFI_STATUS (*InstallConfigurationTable)(const EFI_GUID*, void* table);

  EFI_STATUS(*LoadImage)
  (BOOLEAN bootPolicy, EFI_HANDLE parent, const EFI_DEVICE_PATH*, const void* source, UINTN sourceSize,
   EFI_HANDLE* image);
  EFI_STATUS (*StartImage)(EFI_HANDLE image, UINTN* exitDataSize, CHAR16** exitData);
  EFI_STATUS (*Exit)(EFI_HANDLE image, EFI_STATUS, UINTN exitDataSize, CHAR16* exitData);
  EFI_STATUS (*UnloadImage)(EFI_HANDLE image);
  EFI_STATUS (*ExitBootServices)(EFI_HANDLE image, UINTN mapKey);

  EFI_STATUS (*GetNextMonotonicCount)(UINT64* count);
  EFI_STATUS (*Stall)(UINTN microseconds);
  EFI_STATUS (*SetWatchdogTimer)(UINTN seconds, UINT64 code, UINTN dataSize, const CHAR16* data);

  EFI_STATUS (*ConnectController)(EFI_HANDLE, EFI_HANDLE* drivers, const EFI_DEVICE_PATH*, BOOLEAN recursive);
  EFI_STATUS (*DisconnectController)(EFI_HANDLE controller, EFI_HANDLE driver, EFI_HANDLE child);

  EFI_STATUS(*OpenProtocol)
  (EFI_HANDLE, const EFI_GUID*, void** interface, EFI_HANDLE agent, EFI_HANDLE controller, UINT32 attributes);
  EFI_STATUS (*CloseProtocol)(EFI_HANDLE, const EFI_GUID*, EFI_HANDLE agent, EFI_HANDLE controller);
  EFI_STATUS(*OpenProtocolInformation)
  (EFI_HANDLE, const EFI_GUID*, EFI_OPEN_PROTOCOL_INFORMATION_ENTRY** entries, UINTN* count);

  EFI_STATUS (*ProtocolsPerHandle)(EFI_HANDLE, EFI_GUID*** protocols, UINTN* count);
  EFI_STATUS(*LocateHandleBuffer)
  (EFI_LOCATE_SEARCH_TYPE, const EFI_GUID*, void* key, UINTN* count, EFI_HANDLE** handles);
  EFI_STATUS (*LocateProtocol)(const EFI_GUID*, void* registration, void** interface);
  EFI_STATUS (*InstallMultipleProtocolInterfaces)(EFI_HANDLE*, ...);
  EFI_STATUS (*UninstallMultipleProtocolInterfaces)(EFI_HANDLE, ...);

  EFI_STATUS (*CalculateCrc32)(const void* data, UINTN size, UINT32* crc);
  void (*CopyMem)(void* destination, const void* source, UINTN size);
  void (*SetMem)(void* buffer, UINTN size, UINT8 value);
  EFI_STATUS(*CreateEventEx)
  (UINT32 type, EFI_TPL, EFI_EVENT_NOTIFY, void* context, const EFI_GUID* group, EFI_EVENT* event);
};
static_assert(sizeof(EFI_BOOT_SERVICES) == 376);

// Variables and reset

inline constexpr EFI_GUID EFI_GLOBAL_VARIABLE = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"_guid;

inline constexpr UINT32 EFI_VARIABLE_NON_VOLATILE = 0x01;
inline constexpr UINT32 EFI_VARIABLE_BOOTSERVICE_ACCESS = 0x02;
inline constexpr UINT32 EFI_VARIABLE_RUNTIME_ACCESS = 0x04;
inline constexpr UINT32 EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS = 0x20;

enum EFI_RESET_TYPE : UINT32 { EfiResetCold, EfiResetWarm, EfiResetShutdown };

struct EFI_RUNTIME_SERVICES {
  EFI_TABLE_HEADER Hdr;

  EFI_STATUS (*GetTime)(EFI_TIME*, void* capabilities);
  EFI_STATUS (*SetTime)(const EFI_TIME*);
  EFI_STATUS (*GetWakeupTime)(BOOLEAN* enabled, BOOLEAN* pending, EFI_TIME*);
  EFI_STATUS (*SetWakeupTime)(BOOLEAN enable, const EFI_TIME*);

  EFI_STATUS (*SetVirtualAddressMap)(UINTN size, UINTN entrySize, UINT32 entryVersion, void* map);
  EFI_STATUS (*ConvertPointer)(UINTN debugDisposition, void** address);

  EFI_STATUS (*GetVariable)(const CHAR16* name, const EFI_GUID*, UINT32* attributes, UINTN* size, void* data);
  EFI_STATUS (*GetNextVariableName)(UINTN* nameSize, CHAR16* name, EFI_GUID*);
  EFI_STATUS (*SetVariable)(const CHAR16* name, const EFI_GUID*, UINT32 attributes, UINTN size, const void*);

  EFI_STATUS (*GetNextHighMonotonicCount)(UINT32* count);
  void (*ResetSystem)(EFI_RESET_TYPE, EFI_STATUS, UINTN dataSize, const void* data);

  void* UpdateCapsule;
  void* QueryCapsuleCapabilities;
  void* QueryVariableInfo;
};
static_assert(sizeof(EFI_RUNTIME_SERVICES) == 136);

struct EFI_CONFIGURATION_TABLE {
  EFI_GUID VendorGuid;
  void* VendorTable;
};

struct EFI_SYSTEM_TABLE {
  EFI_TABLE_HEADER Hdr;
  const CHAR16* FirmwareVendor;
  UINT32 FirmwareRevision;
  EFI_HANDLE ConsoleInHandle;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* ConIn;
  EFI_HANDLE ConsoleOutHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConOut;
  EFI_HANDLE StandardErrorHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* StdErr;
  EFI_RUNTIME_SERVICES* RuntimeServices;
  EFI_BOOT_SERVICES* BootServices;
  UINTN NumberOfTableEntries;
  EFI_CONFIGURATION_TABLE* ConfigurationTable;
};
static_assert(sizeof(EFI_SYSTEM_TABLE) == 120);

using EFI_IMAGE_ENTRY_POINT = EFI_STATUS (*)(EFI_HANDLE image, EFI_SYSTEM_TABLE*);
