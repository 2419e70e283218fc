// The main road (start, setup, change, save, and after the reset start and boot) with each allocation of
// the driver failing in turn. Whatever fails, the driver must not crash, and BootOrder, "Setup" and the
// setup password record must each hold a value that the road stores or the one it started from: never a
// torn or lost one.
//
// Each road runs in a child process of its own, so that it starts from a driver that has never run, and a
// crash is seen as one. Several run side by side.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "boot/boot_manager.h"
#include "tests/robust/machine.h"

namespace robust {
namespace {

enum class ROAD_END : UINT8 {
  DRIVER_RETURNED,  // the driver did not start, or its boot manager returned
  RESET,            // the driver reset the machine
  BOOTED,           // the loader was started
  STUCK,            // the driver waits for the user, as after a failure it may
};

ROAD_END Drive(const std::function<void()>& road) {
  try {
    const auto reset = host::CatchReset(road);
    return reset ? ROAD_END::RESET : ROAD_END::DRIVER_RETURNED;
  } catch (const LoaderStarted&) {
    return ROAD_END::BOOTED;
  } catch (const ScriptStuck&) {
    return ROAD_END::STUCK;
  } catch (const host::EndlessWait&) {
    return ROAD_END::STUCK;
  }
}

void StartAndRunBootManager() {
  if (!EFI_ERROR(StartFoyer())) RunBootManager();
}

// F10 during POST; in setup, Quiet Boot on in the Start-up pop-up, F10 to keep it, then Save Changes and
// Exit.
ROAD_END SetupAndSave() {
  Press(SCAN_F10);
  Script script({
      {u"Start-up", [] { return FocusOn(u"Start-up"); }},
      {u"", PressEnter},
      {u"Quiet Boot", [] { return FocusOn(u"Quiet Boot"); }},
      {u"", [] { return Press(SCAN_RIGHT); }},
      {u"Enabled", [] { return Press(SCAN_F10); }},
      {u"", [] { return FocusOn(u"Save Changes and Exit"); }},
      {u"", PressEnter},
      {u"Yes", PressEnter},
  });
  return Drive(StartAndRunBootManager);
}

ROAD_END StartAndBoot() {
  const Script script({});
  return Drive(StartAndRunBootManager);
}

// Bytes that a child sends its parent.
class Message {
 public:
  Message() = default;
  explicit Message(std::vector<UINT8> bytes) : bytes_(std::move(bytes)) {}
  const std::vector<UINT8>& Bytes() const { return bytes_; }

  template <class T>
  void Put(const T& value) {
    const auto* bytes = reinterpret_cast<const UINT8*>(&value);
    bytes_.insert(bytes_.end(), bytes, bytes + sizeof(T));
  }
  void PutBytes(std::span<const UINT8> bytes) {
    Put(UINTN{bytes.size()});
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  template <class T>
  bool Take(T& value) {
    if (bytes_.size() - at_ < sizeof(T)) return false;
    std::memcpy(&value, bytes_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return true;
  }
  bool TakeBytes(std::vector<UINT8>& bytes) {
    UINTN size = 0;
    if (!Take(size) || bytes_.size() - at_ < size) return false;
    bytes.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                 bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + size));
    at_ += size;
    return true;
  }

 private:
  std::vector<UINT8> bytes_;
  size_t at_ = 0;
};

void PutKept(Message& message, const KEPT& kept) {
  message.Put(UINTN{kept.Variables.size()});
  for (const host::StoredVariable& variable : kept.Variables) {
    message.PutBytes({reinterpret_cast<const UINT8*>(variable.Name.data()), variable.Name.size() * 2});
    message.Put(variable.Guid);
    message.Put(variable.Attributes);
    message.PutBytes(variable.Data);
  }
  message.Put(kept.Cmos);
}

bool TakeKept(Message& message, KEPT& kept) {
  UINTN count = 0;
  if (!message.Take(count)) return false;
  for (UINTN i = 0; i < count; ++i) {
    host::StoredVariable variable;
    std::vector<UINT8> name;
    if (!message.TakeBytes(name) || !message.Take(variable.Guid) || !message.Take(variable.Attributes) ||
        !message.TakeBytes(variable.Data))
      return false;
    variable.Name.assign(reinterpret_cast<const char16_t*>(name.data()), name.size() / 2);
    kept.Variables.push_back(std::move(variable));
  }
  return message.Take(kept.Cmos);
}

// Runs the code in a child process, which sends back what it puts in the message.
struct CHILD {
  pid_t Pid = -1;
  int Pipe = -1;
};

// The failures of the running test so far: a child fails when it adds one of its own.
int FailedParts() {
  const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
  int failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i) failed += result->GetTestPartResult(i).failed();
  return failed;
}

CHILD Launch(const std::function<void(Message&)>& code) {
  int pipe[2];
  if (::pipe(pipe) != 0) return {};
  std::fflush(nullptr);
  const int failedBefore = FailedParts();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe[0]);
    Message message;
    code(message);
    const std::vector<UINT8>& bytes = message.Bytes();
    for (size_t at = 0; at < bytes.size();) {
      const ssize_t written = ::write(pipe[1], bytes.data() + at, bytes.size() - at);
      if (written <= 0) break;
      at += static_cast<size_t>(written);
    }
    std::fflush(nullptr);
    ::_exit(FailedParts() != failedBefore ? 1 : 0);
  }
  ::close(pipe[1]);
  return {pid, pipe[0]};
}

// The message, or none when the child crashed or failed.
std::optional<Message> Finish(CHILD child, int& status) {
  status = -1;
  if (child.Pid < 0) return std::nullopt;
  std::vector<UINT8> bytes;
  UINT8 chunk[4096];
  for (ssize_t got; (got = ::read(child.Pipe, chunk, sizeof(chunk))) > 0;)
    bytes.insert(bytes.end(), chunk, chunk + got);
  ::close(child.Pipe);
  ::waitpid(child.Pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return Message(std::move(bytes));
}

// A leg of the road in the child: its end, its allocations, and every value of each watched variable,
// from the one it started with to the one it left.
struct LEG {
  ROAD_END End{};
  UINTN Allocations = 0;
  std::array<std::vector<std::vector<UINT8>>, WATCHED_COUNT> Values;
};

void PutLeg(Message& message, ROAD_END end, UINTN allocations,
            const std::array<std::vector<UINT8>, WATCHED_COUNT>& start) {
  message.Put(end);
  message.Put(allocations);
  const auto last = WatchedValues();
  for (UINTN i = 0; i < WATCHED_COUNT; ++i) {
    std::vector<std::vector<UINT8>> values{start[i]};
    for (const host::StoredVariable& write : host::VariableWrites())
      if (write.Name == WATCHED[i].Name && write.Guid == WATCHED[i].Guid) values.push_back(write.Data);
    values.push_back(last[i]);
    message.Put(UINTN{values.size()});
    for (const auto& value : values) message.PutBytes(value);
  }
}

bool TakeLeg(Message& message, LEG& leg) {
  if (!message.Take(leg.End) || !message.Take(leg.Allocations)) return false;
  for (auto& values : leg.Values) {
    UINTN count = 0;
    if (!message.Take(count)) return false;
    values.resize(count);
    for (auto& value : values)
      if (!message.TakeBytes(value)) return false;
  }
  return true;
}

// A leg on a machine just powered on, or reset with what it kept, with its allocation `failing` failing.
void RunLeg(const KEPT* kept, UINTN failing, ROAD_END (*leg)(), Message& message) {
  PowerOnBoard(kept);
  const auto start = WatchedValues();
  const UINTN counted = host::AllocationsSoFar();
  if (failing) host::FailAllocation(failing);
  const ROAD_END end = leg();
  const UINTN allocations = host::AllocationsSoFar() - counted;
  host::StopFailingAllocations();
  PutLeg(message, end, allocations, start);
}

// The first leg, from power-on to the reset after the save; the message also holds what the reset keeps.
void SetupLeg(UINTN failing, Message& message) {
  RunLeg(nullptr, failing, SetupAndSave, message);
  PutKept(message, KeptOverReset());
}

// The second leg, from the reset to the loader.
void BootLeg(const KEPT& kept, UINTN failing, Message& message) {
  RunLeg(&kept, failing, StartAndBoot, message);
}

// Every allocation takes hours of processor time, so a plain run fails one allocation in so many, from
// the first; FOYER_SWEEP_STRIDE=1 fails each.
UINTN SweepStride() {
  constexpr UINTN DEFAULT_STRIDE = 29;
  const char* stride = std::getenv("FOYER_SWEEP_STRIDE");
  return stride && std::atoi(stride) > 0 ? static_cast<UINTN>(std::atoi(stride)) : DEFAULT_STRIDE;
}

bool Contains(const std::vector<std::vector<UINT8>>& values, const std::vector<UINT8>& value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// Runs the leg once with each of its allocations failing, several at a time. A child must end without a
// crash, with each variable at a value that the clean leg had at some time.
void Sweep(const char* name, const LEG& clean, const std::function<void(UINTN, Message&)>& leg) {
  const UINTN parallel = std::max(1u, std::thread::hardware_concurrency() / 2);
  std::vector<std::pair<UINTN, CHILD>> running;
  const auto collect = [&](const std::pair<UINTN, CHILD>& entry) {
    const std::string which = std::string(name) + " allocation " + std::to_string(entry.first);
    int status = 0;
    std::optional<Message> message = Finish(entry.second, status);
    LEG failed;
    if (!message || !TakeLeg(*message, failed)) {
      ADD_FAILURE() << which << ": the road crashed or failed (status " << status << ")";
      return;
    }
    for (UINTN i = 0; i < WATCHED_COUNT; ++i) {
      EXPECT_TRUE(Contains(clean.Values[i], failed.Values[i].back()))
          << which << ": " << host::Describe(reinterpret_cast<const CHAR16*>(WATCHED[i].Name))
          << " ends damaged";
    }
  };
  for (UINTN nth = 1; nth <= clean.Allocations; nth += SweepStride()) {
    if (running.size() == parallel) {
      collect(running.front());
      running.erase(running.begin());
    }
    running.emplace_back(nth, Launch([&leg, nth](Message& message) { leg(nth, message); }));
  }
  for (const auto& entry : running) collect(entry);
}

}  // namespace

TEST(MainRoad, EveryFailingAllocationLeavesBootOrderAndSetupWhole) {
  int status = 0;
  std::optional<Message> first = Finish(Launch([](Message& message) { SetupLeg(0, message); }), status);
  LEG setup;
  KEPT kept;
  ASSERT_TRUE(first && TakeLeg(*first, setup) && TakeKept(*first, kept)) << "status " << status;
  ASSERT_EQ(setup.End, ROAD_END::RESET) << "the clean road does not save";
  const auto& password = setup.Values[2];
  ASSERT_NE(password.back(), password.front()) << "the clean road does not store Quiet Boot";

  std::optional<Message> second =
      Finish(Launch([&kept](Message& message) { BootLeg(kept, 0, message); }), status);
  LEG boot;
  ASSERT_TRUE(second && TakeLeg(*second, boot)) << "status " << status;
  ASSERT_EQ(boot.End, ROAD_END::BOOTED) << "the clean road does not boot";

  std::printf("%zu allocations to the save, %zu from the reset to the loader\n", size_t{setup.Allocations},
              size_t{boot.Allocations});
  Sweep("setup", setup, SetupLeg);
  Sweep("boot", boot, [&kept](UINTN nth, Message& message) { BootLeg(kept, nth, message); });
}

}  // namespace robust
