// What an operating-system tool does to ask for a firmware update: it leaves the request in the upper
// CMOS bank and restarts the machine. It runs as a disk's boot loader; this machine has no upper bank, so
// the request goes through the board's I/O protocol, which keeps the bank across a reset.
//
// It asks once. Every later start shows the bank as the firmware left it and returns, so that the boot
// goes on to the next option.
#include "support/hardware.h"
#include "support/print.h"
#include "support/protocol.h"
#include "support/system.h"
#include "support/variable.h"
#include "uefi/console.h"
#include "uefi/oem/board_io.h"
#include "uefi/system_table.h"

namespace {

constexpr CMOS_REGISTER UPDATE_REQUEST{CMOS_UPPER_BANK, 0xCA};
constexpr CMOS_REGISTER UPDATE_REQUEST_VALID{CMOS_UPPER_BANK, 0xCB};
constexpr CMOS_REGISTER UPDATE_STATUS{CMOS_UPPER_BANK, 0xCC};
constexpr UINT8 REQUEST_UPDATE = 1;  // started with "/U"
constexpr UINT8 REQUEST_VALID = 0x01;

constexpr VARIABLE_ID REQUEST_MADE{u"UpdateRequestMade", "6C1E9F34-2B7D-4A58-9E0C-51D8A4F3B276"_guid};

void Say(const PoolString& line) {
  if (ConOut() && line) ConOut()->OutputString(ConOut(), line.c_str());
}

void ShowBank(const CHAR16* when) {
  Say(Format(u"Update request: %s, CMOS CA=%02X CB=%02X CC=%02X.\r\n", when, ReadCmos(UPDATE_REQUEST),
             ReadCmos(UPDATE_REQUEST_VALID), ReadCmos(UPDATE_STATUS)));
}

}  // namespace

extern "C" EFI_STATUS ApplicationEntryPoint(EFI_HANDLE image, EFI_SYSTEM_TABLE* system) {
  InitializeSupportLibrary(image, system);
  if (!Locate<BOARD_IO_PROTOCOL>()) {
    Say(Format(u"Update request: the board's I/O protocol is missing.\r\n"));
    return EFI_NOT_FOUND;
  }
  if (ReadVariableAs<UINT8>(REQUEST_MADE)) {
    ShowBank(u"made before");
    return EFI_NOT_FOUND;
  }
  const UINT8 made = 1;
  if (EFI_ERROR(WriteVariable(REQUEST_MADE, VARIABLE_NV_BS, BytesOf(made)))) {
    Say(Format(u"Update request: the request cannot be remembered.\r\n"));
    return EFI_NOT_FOUND;
  }
  WriteCmos(UPDATE_STATUS, 0);
  WriteCmos(UPDATE_REQUEST, REQUEST_UPDATE);
  WriteCmos(UPDATE_REQUEST_VALID, REQUEST_VALID);
  ShowBank(u"made, restarting");
  ProgramRuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  return EFI_SUCCESS;
}
