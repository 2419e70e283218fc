// What every fuzz target runs on: a new in-process machine for each input, and the faults that the
// sanitizers cannot see (pool left behind, a firmware rule broken) turned into a crash.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "host/firmware.h"
#include "support/system.h"

namespace fuzz {

inline void PowerOnMachine() {
  host::PowerOn();
  InitializeSupportLibrary(nullptr, host::SystemTable());
}

// Lives for one input. What the input allocated must be freed by the time it ends.
class InputCheck {
 public:
  InputCheck() : before_(host::OutstandingPool()) {}
  InputCheck(const InputCheck&) = delete;
  InputCheck& operator=(const InputCheck&) = delete;

  ~InputCheck() {
    for (const std::string& message : violations_.Messages())
      Fail("firmware rule broken: %s\n", message.c_str());
    const host::PoolUsage after = host::OutstandingPool();
    if (after.Blocks != before_.Blocks || after.Pages != before_.Pages)
      Fail("pool left behind: %zu blocks and %zu pages before, %zu and %zu after\n", size_t{before_.Blocks},
           size_t{before_.Pages}, size_t{after.Blocks}, size_t{after.Pages});
  }

  [[noreturn, gnu::format(printf, 1, 2)]] static void Fail(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::abort();
  }

 private:
  host::PoolUsage before_;
  host::ViolationCapture violations_;
};

// Takes the input apart: each call gives the next piece, whose length is the next byte.
class InputPieces {
 public:
  explicit InputPieces(std::span<const UINT8> input) : rest_(input) {}

  bool Empty() const { return rest_.empty(); }
  std::span<const UINT8> Next() {
    if (rest_.empty()) return {};
    const UINTN size = std::min<UINTN>(rest_[0], rest_.size() - 1);
    const auto piece = rest_.subspan(1, size);
    rest_ = rest_.subspan(1 + size);
    return piece;
  }
  std::span<const UINT8> Rest() { return std::exchange(rest_, {}); }

 private:
  std::span<const UINT8> rest_;
};

}  // namespace fuzz
