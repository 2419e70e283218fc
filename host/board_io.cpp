// The board's hardware, behind BOARD_IO_PROTOCOL: the two CMOS banks, the POST-code port, software SMIs,
// the reset-control port, other ports and physical memory. CMOS keeps its contents across a reset.
#include <array>
#include <map>

#include "host/firmware.h"
#include "host/internal.h"
#include "uefi/oem/board_io.h"

namespace host {
namespace {

constexpr UINT16 CMOS_LOWER_INDEX = 0x70;
constexpr UINT16 CMOS_UPPER_INDEX = 0x72;
constexpr UINT16 POST_CODE_PORT = 0x80;
constexpr UINT16 SMI_COMMAND_PORT = 0xB2;
constexpr UINT16 RESET_CONTROL_PORT = 0xCF9;
constexpr UINT8 RESET_CPU = 0x04;
constexpr UINT8 FULL_RESET = 0x08;

struct Cmos {
  std::array<UINT8, 256> Bytes{};
  UINT8 Index = 0;
};

BOARD_IO_PROTOCOL protocol;
std::array<Cmos, 2> cmos;  // the lower bank, then the upper
std::vector<UINT8> postCodes;
std::vector<SoftwareSmi> smis;
std::vector<PortWrite> portWrites;
std::map<UINT16, std::function<UINT32(UINTN)>> portReaders;
std::map<EFI_PHYSICAL_ADDRESS, UINT8> memory;
std::function<void(const SoftwareSmi&)> smiHandler;

UINT32 AllOnes(UINTN width) { return width >= 4 ? 0xFFFFFFFF : (UINT32{1} << (8 * width)) - 1; }

Cmos* BankOf(UINT16 port) {
  if (port == CMOS_LOWER_INDEX || port == CMOS_LOWER_INDEX + 1) return &cmos[0];
  if (port == CMOS_UPPER_INDEX || port == CMOS_UPPER_INDEX + 1) return &cmos[1];
  return nullptr;
}

void RaiseSmi(BOARD_IO_PROTOCOL*, UINT8 code, UINT64 rbx, UINT64 rcx) {
  smis.push_back({code, rbx, rcx});
  if (smiHandler) smiHandler(smis.back());
}

UINT32 ReadPort(BOARD_IO_PROTOCOL*, UINT16 port, UINTN width) {
  if (auto reader = portReaders.find(port); reader != portReaders.end())
    return reader->second(width) & AllOnes(width);
  if (Cmos* bank = BankOf(port)) {
    if (port & 1) return bank->Bytes[bank->Index];
    return bank->Index;
  }
  return AllOnes(width);
}

void WritePort(BOARD_IO_PROTOCOL* self, UINT16 port, UINTN width, UINT32 value) {
  portWrites.push_back({port, width, value});
  if (Cmos* bank = BankOf(port)) {
    if (port & 1) {
      bank->Bytes[bank->Index] = static_cast<UINT8>(value);
    } else {
      // Bit 7 of the lower bank's index masks NMIs and is no part of the address.
      bank->Index = static_cast<UINT8>(port == CMOS_LOWER_INDEX ? value & 0x7F : value);
    }
  } else if (port == POST_CODE_PORT) {
    postCodes.push_back(static_cast<UINT8>(value));
  } else if (port == SMI_COMMAND_PORT) {
    RaiseSmi(self, static_cast<UINT8>(value), 0, 0);
  } else if (port == RESET_CONTROL_PORT && (value & RESET_CPU)) {
    detail::ResetMachine(value & FULL_RESET ? EfiResetCold : EfiResetWarm);
  }
}

// Memory that nothing answers for reads as all ones, as an empty bus does.
void ReadMemory(BOARD_IO_PROTOCOL*, EFI_PHYSICAL_ADDRESS address, UINTN size, void* buffer) {
  auto* bytes = static_cast<UINT8*>(buffer);
  for (UINTN i = 0; i < size; ++i) {
    const auto found = memory.find(address + i);
    bytes[i] = found == memory.end() ? 0xFF : found->second;
  }
}

void WriteMemory(BOARD_IO_PROTOCOL*, EFI_PHYSICAL_ADDRESS address, UINTN size, const void* buffer) {
  const auto* bytes = static_cast<const UINT8*>(buffer);
  for (UINTN i = 0; i < size; ++i) memory[address + i] = bytes[i];
}

}  // namespace

UINT8 CmosByte(UINT16 bank, UINT8 index) { return cmos[bank == CMOS_UPPER_INDEX].Bytes[index]; }
void SetCmosByte(UINT16 bank, UINT8 index, UINT8 value) {
  cmos[bank == CMOS_UPPER_INDEX].Bytes[index] = value;
}
const std::vector<UINT8>& PostCodes() { return postCodes; }
const std::vector<SoftwareSmi>& SoftwareSmis() { return smis; }
const std::vector<PortWrite>& PortWrites() { return portWrites; }
void OnSoftwareSmi(std::function<void(const SoftwareSmi&)> handler) { smiHandler = std::move(handler); }

void AnswerPort(UINT16 port, std::function<UINT32(UINTN width)> reader) {
  portReaders[port] = std::move(reader);
}

void SetPhysicalMemory(EFI_PHYSICAL_ADDRESS address, std::span<const UINT8> bytes) {
  WriteMemory(&protocol, address, bytes.size(), bytes.data());
}

std::vector<UINT8> PhysicalMemory(EFI_PHYSICAL_ADDRESS address, UINTN size) {
  std::vector<UINT8> bytes(size);
  ReadMemory(&protocol, address, size, bytes.data());
  return bytes;
}

namespace detail {

void ResetBoard(bool powerOn) {
  if (powerOn) {
    cmos = {};
    memory.clear();
  }
  cmos[0].Index = cmos[1].Index = 0;
  postCodes.clear();
  smis.clear();
  portWrites.clear();
  portReaders.clear();
  smiHandler = nullptr;
  protocol = {ReadPort, WritePort, ReadMemory, WriteMemory, RaiseSmi};
  EFI_HANDLE handle = nullptr;
  detail::InstallInterface(&handle, BOARD_IO_PROTOCOL::Guid, &protocol);
}

}  // namespace detail
}  // namespace host
