// The board's 8 MB flash part, behind the platform's flash SMIs: the update image is taken with SMI 0xEF,
// blocks of the BIOS region are erased with 0x22 and programmed with 0x23.
#pragma once

#include <functional>
#include <vector>

#include "uefi/base.h"

namespace host {

class FlashPart {
 public:
  static constexpr UINTN Size = 0x800000;
  static constexpr UINTN BiosRegion = 0x300000;

  // Answers the flash SMIs from now on; one part at a time.
  FlashPart();
  ~FlashPart();
  FlashPart(const FlashPart&) = delete;
  FlashPart& operator=(const FlashPart&) = delete;

  const std::vector<UINT8>& Bytes() const { return bytes_; }
  // Blocks programmed, by their offset in the part, in order.
  const std::vector<UINT64>& Written() const { return written_; }
  const std::vector<UINT64>& Erased() const { return erased_; }

  // Runs before the first block of the NVRAM area is programmed: the firmware's variables go with it.
  std::function<void()> OnNvramAreaWritten;

 private:
  void Answer(UINT8 code, UINT64 parameters);

  std::vector<UINT8> bytes_;
  std::vector<UINT8> image_;  // the BIOS region that SMI 0xEF took
  std::vector<UINT64> written_;
  std::vector<UINT64> erased_;
  bool nvramWritten_ = false;
};

// Deletes every variable, as a rewritten NVRAM area leaves the store.
void EraseAllVariables();

}  // namespace host
