#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "fixture.h"
#include "support/event.h"
#include "support/protocol.h"
#include "uefi/services.h"

namespace {

using EventTest = SupportTest;

constexpr EFI_GUID Signal = "5E1A7C3D-9B2F-4E60-8A14-C7D2E3F40516"_guid;

void Count(EFI_EVENT, void* counter) { ++*static_cast<int*>(counter); }

TEST_F(EventTest, PeriodicTimerNotifiesAtEachPeriod) {
  int ticks = 0;
  Event timer;
  ASSERT_EQ(CreateTimerEvent(timer, Count, &ticks, TimerPeriodic, Milliseconds(100)), EFI_SUCCESS);
  host::AdvanceTime(350 * host::MILLISECOND);
  EXPECT_EQ(ticks, 3);
  timer.Close();
  EXPECT_FALSE(timer);
  host::AdvanceTime(host::SECOND);
  EXPECT_EQ(ticks, 3);
}

TEST_F(EventTest, TimerWithoutNotifyIsOneToWaitFor) {
  Event timer;
  ASSERT_EQ(CreateTimerEvent(timer, nullptr, nullptr, TimerRelative, Milliseconds(50)), EFI_SUCCESS);
  UINTN index = 1;
  const EFI_EVENT events[] = {timer.get()};
  ASSERT_EQ(ProgramBootServices->WaitForEvent(1, events, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 0u);
  EXPECT_GE(host::Now(), 50 * host::MILLISECOND);
}

TEST_F(EventTest, SetFlagOnSignalAndEventGroups) {
  volatile bool signalled = false;
  Event readyToBoot;
  ASSERT_EQ(ListenForEventGroup(readyToBoot, EFI_EVENT_GROUP_READY_TO_BOOT, SetFlagOnSignal,
                                const_cast<bool*>(&signalled)),
            EFI_SUCCESS);
  Event quiet;
  ASSERT_EQ(ListenForReadyToBoot(quiet, nullptr), EFI_SUCCESS);  // notifies nobody
  ASSERT_EQ(SignalEventGroup(EFI_EVENT_GROUP_READY_TO_BOOT), EFI_SUCCESS);
  EXPECT_TRUE(signalled);
  SetFlagOnSignal(nullptr, nullptr);
}

TEST_F(EventTest, ListenersHearAnEmptyProtocolThatComesAndGoes) {
  int arrivals = 0;
  PROTOCOL_WATCH watch;
  ASSERT_EQ(WatchProtocolInstalls(watch, Signal, Count, &arrivals), EFI_SUCCESS);
  EXPECT_EQ(arrivals, 0);
  NotifyProtocolListeners(Signal);
  EXPECT_EQ(arrivals, 1);
  EXPECT_TRUE(HandlesWith(Signal).empty());

  int value = 0;
  const EFI_HANDLE handle = host::Install(Signal, &value);
  EXPECT_EQ(arrivals, 2);
  EXPECT_EQ(NextNotifiedHandle(watch.Registration), handle);
  EXPECT_EQ(NextNotifiedHandle(watch.Registration), nullptr);
  EXPECT_EQ(HandlesWith(Signal).size(), 1u);
}

TEST_F(EventTest, TaskPriorityScopes) {
  {
    ScopedRaisedTpl notifications(TPL_NOTIFY);
    EXPECT_EQ(host::CurrentTpl(), TPL_NOTIFY);
    {
      ScopedRaisedTpl lower(TPL_CALLBACK);  // already above it: stays
      EXPECT_EQ(host::CurrentTpl(), TPL_NOTIFY);
      ScopedApplicationTpl waiting;
      EXPECT_EQ(host::CurrentTpl(), TPL_APPLICATION);
    }
    EXPECT_EQ(host::CurrentTpl(), TPL_NOTIFY);
  }
  EXPECT_EQ(host::CurrentTpl(), TPL_APPLICATION);
}

struct REPORTED_CODE {
  UINT32 Type;
  UINT32 Value;
};
std::vector<REPORTED_CODE> Reported;

EFI_STATUS Report(UINT32 type, UINT32 value, UINT32, const EFI_GUID*, const EFI_STATUS_CODE_DATA*) {
  Reported.push_back({type, value});
  return EFI_SUCCESS;
}

EFI_STATUS_CODE_PROTOCOL StatusCodes{Report};

TEST_F(EventTest, StatusCodesGoToTheStatusCodeProtocol) {
  Reported.clear();
  host::RemoveFirmwareProtocol(EFI_STATUS_CODE_PROTOCOL::Guid);
  host::Install(EFI_STATUS_CODE_PROTOCOL::Guid, &StatusCodes);
  ASSERT_EQ(SendStatusCode(STATUS_CODE_PROGRESS, 0x01020304), EFI_SUCCESS);
  ASSERT_EQ(Reported.size(), 1u);
  EXPECT_EQ(Reported[0].Type, STATUS_CODE_PROGRESS);
  EXPECT_EQ(Reported[0].Value, 0x01020304u);
}

// Ends boot services as a loader would, then reports whether the library has stopped calling them.
int ExitBootServicesAndReport() {
  host::RemoveFirmwareProtocol(EFI_STATUS_CODE_PROTOCOL::Guid);
  host::Install(EFI_STATUS_CODE_PROTOCOL::Guid, &StatusCodes);
  Event exitBootServices;
  Event addressChange;
  if (EFI_ERROR(FollowRuntimeTransitions(exitBootServices, addressChange, nullptr))) return 2;
  UINTN mapSize = 0;
  UINTN key = 0;
  UINTN entrySize = 0;
  UINT32 version = 0;
  ProgramBootServices->GetMemoryMap(&mapSize, nullptr, &key, &entrySize, &version);
  if (EFI_ERROR(host::BootServices()->ExitBootServices(host::FirmwareImage(), key))) return 3;
  Reported.clear();
  if (SendStatusCode(STATUS_CODE_MAJOR_ERROR, 1) != EFI_UNSUPPORTED || !Reported.empty()) return 4;
  return ProgramBootServices == nullptr && ProgramRuntimeServices ? 0 : 5;
}

// The end of boot services cannot be undone, so it runs in a process of its own.
TEST_F(EventTest, AfterExitBootServicesNothingIsCalled) {
  EXPECT_EXIT(std::_Exit(ExitBootServicesAndReport()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
