// The variable stand-in: the names that this firmware refuses under the global GUID ("ControlA",
// "ManufacturingMode") or has locked ("PlatformLangCodes", "OsIndicationsSupported",
// "BootOptionSupport") are kept here, in memory, in front of the firmware's store. Every other variable
// goes to the firmware untouched.
//
// A stored name reads the stand-in's value; a name that was never written reads the firmware's. The
// stand-in lives in boot-services memory, so it leaves the runtime table when boot services end.
#include <string_view>

#include "board/board.h"
#include "support/event.h"
#include "support/text.h"
#include "support/variable.h"

namespace {

constexpr StringView STOOD_IN_NAMES[] = {
    u"ControlA", u"ManufacturingMode", u"PlatformLangCodes", u"OsIndicationsSupported", u"BootOptionSupport",
};

struct STOOD_IN_VARIABLE {
  StringView Name;
  UINT32 Attributes = 0;
  PoolBuffer Value;  // tests false while the name was never written, or after it was deleted
  bool Written = false;
};

constinit std::array<STOOD_IN_VARIABLE, std::size(STOOD_IN_NAMES)> StoodIn{};

struct FIRMWARE_VARIABLE_SERVICES {
  decltype(EFI_RUNTIME_SERVICES::GetVariable) GetVariable;
  decltype(EFI_RUNTIME_SERVICES::GetNextVariableName) GetNextVariableName;
  decltype(EFI_RUNTIME_SERVICES::SetVariable) SetVariable;
};
constinit FIRMWARE_VARIABLE_SERVICES Firmware{};
constinit Event ExitBootServicesEvent;

STOOD_IN_VARIABLE* Find(const CHAR16* name, const EFI_GUID* guid) {
  if (!name || !guid || !(*guid == EFI_GLOBAL_VARIABLE)) return nullptr;
  for (STOOD_IN_VARIABLE& variable : StoodIn)
    if (variable.Name == StringView(name)) return &variable;
  return nullptr;
}

bool Exists(const STOOD_IN_VARIABLE& variable) { return variable.Written && variable.Value; }

EFI_STATUS StandInGetVariable(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes, UINTN* size,
                              void* data) {
  STOOD_IN_VARIABLE* variable = Find(name, guid);
  if (!variable || !variable->Written) return Firmware.GetVariable(name, guid, attributes, size, data);
  if (!size) return EFI_INVALID_PARAMETER;
  if (!Exists(*variable)) return EFI_NOT_FOUND;
  const UINTN needed = variable->Value.size();
  if (*size < needed) {
    *size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!data && needed != 0) return EFI_INVALID_PARAMETER;
  *size = needed;
  if (attributes) *attributes = variable->Attributes;
  ByteView(variable->Value).CopyTo({static_cast<UINT8*>(data), needed});
  return EFI_SUCCESS;
}

EFI_STATUS StandInSetVariable(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes, UINTN size,
                              const void* data) {
  STOOD_IN_VARIABLE* variable = Find(name, guid);
  if (!variable) return Firmware.SetVariable(name, guid, attributes, size, data);
  if (size != 0 && !data) return EFI_INVALID_PARAMETER;
  variable->Written = true;
  if (size == 0 || attributes == 0) {
    variable->Value.Reset();
    return EFI_SUCCESS;
  }
  PoolBuffer value = PoolBuffer::CopyOf(ByteView(data, size));
  if (!value) return EFI_OUT_OF_RESOURCES;
  variable->Value = std::move(value);
  variable->Attributes = attributes;
  return EFI_SUCCESS;
}

EFI_STATUS ReportName(const STOOD_IN_VARIABLE& variable, UINTN* nameSize, CHAR16* name, EFI_GUID* guid) {
  const UINTN needed = (variable.Name.size() + 1) * sizeof(CHAR16);
  if (*nameSize < needed) {
    *nameSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  *nameSize = needed;
  CopyString({name, variable.Name.size() + 1}, variable.Name);
  *guid = EFI_GLOBAL_VARIABLE;
  return EFI_SUCCESS;
}

// Whether the name is walked here: the stand-in holds it and the firmware does not.
bool IsWalkedHere(const STOOD_IN_VARIABLE& variable) {
  if (!Exists(variable)) return false;
  UINTN size = 0;
  return Firmware.GetVariable(variable.Name.data(), &EFI_GLOBAL_VARIABLE, nullptr, &size, nullptr) ==
         EFI_NOT_FOUND;
}

// The stand-in's names come after the firmware's own.
const STOOD_IN_VARIABLE* NextStoodIn(UINTN from) {
  for (UINTN i = from; i < StoodIn.size(); ++i)
    if (IsWalkedHere(StoodIn[i])) return &StoodIn[i];
  return nullptr;
}

EFI_STATUS StandInGetNextVariableName(UINTN* nameSize, CHAR16* name, EFI_GUID* guid) {
  if (!nameSize || !name || !guid) return EFI_INVALID_PARAMETER;
  if (const STOOD_IN_VARIABLE* current = Find(name, guid); current && IsWalkedHere(*current)) {
    const STOOD_IN_VARIABLE* next = NextStoodIn(static_cast<UINTN>(current - StoodIn.data()) + 1);
    return next ? ReportName(*next, nameSize, name, guid) : EFI_NOT_FOUND;
  }
  const EFI_STATUS status = Firmware.GetNextVariableName(nameSize, name, guid);
  if (status != EFI_NOT_FOUND) return status;
  const STOOD_IN_VARIABLE* first = NextStoodIn(0);
  return first ? ReportName(*first, nameSize, name, guid) : EFI_NOT_FOUND;
}

void UpdateRuntimeTableCrc() {
  EFI_RUNTIME_SERVICES* runtime = ProgramSystemTable->RuntimeServices;
  runtime->Hdr.CRC32 = 0;
  UINT32 crc = 0;
  ProgramSystemTable->BootServices->CalculateCrc32(runtime, runtime->Hdr.HeaderSize, &crc);
  runtime->Hdr.CRC32 = crc;
}

// The operating system gets the firmware's services back: the stand-in's memory is about to go.
void RemoveStandIn(EFI_EVENT, void*) {
  EFI_RUNTIME_SERVICES* runtime = ProgramSystemTable->RuntimeServices;
  runtime->GetVariable = Firmware.GetVariable;
  runtime->GetNextVariableName = Firmware.GetNextVariableName;
  runtime->SetVariable = Firmware.SetVariable;
  UpdateRuntimeTableCrc();
}

}  // namespace

EFI_STATUS InstallVariableStandIn() {
  if (Firmware.GetVariable) return EFI_ALREADY_STARTED;
  TRY(ProgramBootServices->CreateEvent(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, RemoveStandIn, nullptr,
                                       ExitBootServicesEvent.Receive()));
  for (UINTN i = 0; i < StoodIn.size(); ++i) StoodIn[i].Name = STOOD_IN_NAMES[i];
  EFI_RUNTIME_SERVICES* runtime = ProgramSystemTable->RuntimeServices;
  Firmware = {runtime->GetVariable, runtime->GetNextVariableName, runtime->SetVariable};
  runtime->GetVariable = StandInGetVariable;
  runtime->GetNextVariableName = StandInGetNextVariableName;
  runtime->SetVariable = StandInSetVariable;
  UpdateRuntimeTableCrc();
  return EFI_SUCCESS;
}
