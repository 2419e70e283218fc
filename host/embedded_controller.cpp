// The embedded controller behind its status and command port 0x6E and its data port 0x6A. A byte written
// to either keeps the input buffer full for a few status reads, as the controller takes time to read it;
// a byte written while it is full, or a data read with nothing to read, breaks the protocol. The
// controller understands burst enable (answered with its acknowledgement) and burst disable; every byte
// it is given is kept for the test.
#include <optional>

#include "host/internal.h"
#include "host/stand_ins.h"

namespace host {
namespace {

constexpr UINT16 STATUS_PORT = 0x6E;
constexpr UINT16 DATA_PORT = 0x6A;
constexpr UINT8 OUTPUT_BUFFER_FULL = 0x01;
constexpr UINT8 INPUT_BUFFER_FULL = 0x02;
constexpr UINT8 BURST_MODE = 0x10;
constexpr UINT8 BURST_ENABLE = 0x82;
constexpr UINT8 BURST_DISABLE = 0x83;
constexpr UINT8 BURST_ACKNOWLEDGE = 0x90;
constexpr UINTN BUSY_READS = 3;

struct Controller {
  bool Burst = false;
  std::optional<UINT8> Output;
  UINTN BusyReads = 0;
  UINTN WritesSeen = 0;  // of PortWrites(): the board records writes, and the controller reads them
  std::vector<EcByte> Input;
};
Controller controller;

void Take(const PortWrite& write) {
  if (controller.BusyReads != 0)
    detail::Violation("a byte went to the embedded controller while its input buffer was full");
  controller.BusyReads = BUSY_READS;
  const EcByte byte{write.Port == STATUS_PORT, static_cast<UINT8>(write.Value)};
  controller.Input.push_back(byte);
  if (!byte.Command) return;
  if (byte.Value == BURST_ENABLE) {
    controller.Burst = true;
    controller.Output = BURST_ACKNOWLEDGE;
  } else if (byte.Value == BURST_DISABLE) {
    controller.Burst = false;
  }
}

void CatchUp() {
  const std::vector<PortWrite>& writes = PortWrites();
  for (; controller.WritesSeen < writes.size(); ++controller.WritesSeen) {
    const PortWrite& write = writes[controller.WritesSeen];
    if ((write.Port == STATUS_PORT || write.Port == DATA_PORT) && write.Width == 1) Take(write);
  }
}

UINT32 ReadStatus(UINTN) {
  CatchUp();
  const UINT8 status = (controller.Output ? OUTPUT_BUFFER_FULL : 0) |
                       (controller.BusyReads != 0 ? INPUT_BUFFER_FULL : 0) |
                       (controller.Burst ? BURST_MODE : 0);
  if (controller.BusyReads != 0) --controller.BusyReads;
  return status;
}

UINT32 ReadData(UINTN) {
  CatchUp();
  if (!controller.Output) {
    detail::Violation("the embedded controller's data port was read with its output buffer empty");
    return 0;
  }
  const UINT8 value = *controller.Output;
  controller.Output.reset();
  return value;
}

void ResetController(bool) { controller = {}; }
const detail::ResetRegistration registration(85, ResetController);

}  // namespace

void InstallEmbeddedController() {
  controller = {};
  controller.WritesSeen = PortWrites().size();
  AnswerPort(STATUS_PORT, ReadStatus);
  AnswerPort(DATA_PORT, ReadData);
}

const std::vector<EcByte>& EmbeddedControllerInput() {
  CatchUp();
  return controller.Input;
}

bool EmbeddedControllerInBurstMode() {
  CatchUp();
  return controller.Burst;
}

}  // namespace host
