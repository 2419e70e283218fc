// Events, timers and task priority of the in-process firmware.
#include <gtest/gtest.h>

#include "host/firmware.h"

namespace host {
namespace {

using EventsTest = FirmwareTest;

// Shared by the tests below, so each one that records clears it first.
std::vector<int> order;

// The context is the tag itself cast to a pointer, not the address of one, so nothing has to
// outlive the event.
void Record(EFI_EVENT, void* context) { order.push_back(static_cast<int>(reinterpret_cast<UINTN>(context))); }

EFI_EVENT NotifyEvent(EFI_TPL tpl, int tag, UINT32 type = EVT_NOTIFY_SIGNAL) {
  EFI_EVENT event = nullptr;
  EXPECT_EQ(BootServices()->CreateEvent(type, tpl, Record, reinterpret_cast<void*>(UINTN(tag)), &event),
            EFI_SUCCESS);
  return event;
}

TEST_F(EventsTest, NotificationsWaitForTheLevelToDropAndRunHighestFirst) {
  order.clear();
  EFI_EVENT callback = NotifyEvent(TPL_CALLBACK, 1);
  EFI_EVENT notify = NotifyEvent(TPL_NOTIFY, 2);

  // At this level no notification can run, so the three signals pile up until the level is
  // restored.
  const EFI_TPL old = BootServices()->RaiseTPL(TPL_HIGH_LEVEL);
  BootServices()->SignalEvent(callback);
  BootServices()->SignalEvent(notify);
  BootServices()->SignalEvent(callback);  // still pending: runs once
  EXPECT_TRUE(order.empty());
  BootServices()->RestoreTPL(old);
  // The notify event was signaled second but runs first, since TPL_NOTIFY is above TPL_CALLBACK.
  EXPECT_EQ(order, (std::vector<int>{2, 1}));

  BootServices()->SignalEvent(callback);  // at TPL_APPLICATION it runs at once
  EXPECT_EQ(order.size(), 3u);
}

TEST_F(EventsTest, TimersFollowTheVirtualClock) {
  order.clear();
  EFI_EVENT periodic = NotifyEvent(TPL_CALLBACK, 1, EVT_TIMER | EVT_NOTIFY_SIGNAL);
  EFI_EVENT once = NotifyEvent(TPL_CALLBACK, 2, EVT_TIMER | EVT_NOTIFY_SIGNAL);
  BootServices()->SetTimer(periodic, TimerPeriodic, 100 * MILLISECOND);
  BootServices()->SetTimer(once, TimerRelative, 250 * MILLISECOND);

  // Stall counts microseconds while timers count units of 100 ns; the check of the clock below
  // ties the two together.
  BootServices()->Stall(1'000'000);  // one second
  // Ticks fall at 100, 200 and so on up to 1000 ms. The tenth coincides with the end of the stall
  // and still counts.
  EXPECT_EQ(std::count(order.begin(), order.end(), 1), 10);
  EXPECT_EQ(std::count(order.begin(), order.end(), 2), 1);
  EXPECT_EQ(Now(), SECOND);

  BootServices()->SetTimer(periodic, TimerCancel, 0);
  AdvanceTime(SECOND);
  // The clock ran for another second after the cancel, and the count stayed at 10.
  EXPECT_EQ(std::count(order.begin(), order.end(), 1), 10);
}

TEST_F(EventsTest, WaitForEventAdvancesToTheFirstTimer) {
  EFI_EVENT slow = nullptr, fast = nullptr;
  BootServices()->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &slow);
  BootServices()->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &fast);
  BootServices()->SetTimer(slow, TimerRelative, 2 * SECOND);
  BootServices()->SetTimer(fast, TimerRelative, SECOND);
  const EFI_EVENT both[] = {slow, fast};
  // Starts at a value that no wait on two events can return, so the check proves that the index
  // was written.
  UINTN index = 9;
  ASSERT_EQ(BootServices()->WaitForEvent(2, both, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 1u);
  // The clock stops at the nearer timer and does not run on to the slower one at 2 seconds.
  EXPECT_EQ(Now(), SECOND);
  EXPECT_EQ(BootServices()->CheckEvent(fast), EFI_NOT_READY);  // the wait took the signal
}

TEST_F(EventsTest, AnEndlessWaitComesBackToTheTest) {
  EFI_EVENT never = nullptr;
  // The event has no timer set yet, so nothing can ever signal it and the wait could not end by
  // itself.
  BootServices()->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &never);
  UINTN index = 0;
  EXPECT_THROW(BootServices()->WaitForEvent(1, &never, &index), EndlessWait);

  // A periodic timer keeps the driver busy, but not for ever.
  SetIdleLimit(10 * SECOND);
  BootServices()->SetTimer(never, TimerPeriodic, SECOND);
  EFI_EVENT other = nullptr;
  BootServices()->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &other);
  // Each single wait succeeds after a second, so the limit has to add up over the waits. It throws
  // once the clock stands at 10 seconds.
  EXPECT_THROW(for (;;) BootServices()->WaitForEvent(1, &never, &index), EndlessWait);
  EXPECT_EQ(Now(), 10 * SECOND);
}

TEST_F(EventsTest, GroupsAndBrokenRules) {
  order.clear();
  constexpr EFI_GUID group = "0E4CB0E6-54B0-4B5A-9F2C-6D3B3E3C2F11"_guid;
  EFI_EVENT first = nullptr, second = nullptr;
  BootServices()->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Record, reinterpret_cast<void*>(UINTN(1)),
                                &group, &first);
  BootServices()->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Record, reinterpret_cast<void*>(UINTN(2)),
                                &group, &second);
  // Signaling one member runs the notifications of the whole group, while the group itself counts
  // a single signal.
  BootServices()->SignalEvent(first);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(GroupSignals(group), 1u);

  // Has to exist before the rules are broken, since the checks at the end look for the messages it
  // collected.
  ViolationCapture capture;
  const EFI_TPL old = BootServices()->RaiseTPL(TPL_CALLBACK);
  UINTN index = 0;
  // Waiting is allowed only at TPL_APPLICATION, and the level was just raised to TPL_CALLBACK.
  EXPECT_EQ(BootServices()->WaitForEvent(1, &first, &index), EFI_UNSUPPORTED);
  // A restore may only lower the level, and this one goes up. The next line then returns to the
  // level the test began with.
  BootServices()->RestoreTPL(TPL_NOTIFY);
  BootServices()->RestoreTPL(old);
  BootServices()->CloseEvent(second);
  BootServices()->SignalEvent(second);
  EXPECT_TRUE(capture.Saw("WaitForEvent at TPL_CALLBACK"));
  EXPECT_TRUE(capture.Saw("RestoreTPL to TPL_NOTIFY from TPL_CALLBACK"));
  EXPECT_TRUE(capture.Saw("closed"));
}

}  // namespace
}  // namespace host

namespace host {
namespace {

bool exitSeen = false;
void SeeExit(EFI_EVENT, void*) { exitSeen = true; }

TEST_F(EventsTest, ExitBootServicesNeedsTheCurrentMapKey) {
  exitSeen = false;
  EFI_EVENT event = nullptr;
  BootServices()->CreateEvent(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, SeeExit, nullptr, &event);
  UINTN size = 0, key = 0, descriptorSize = 0;
  UINT32 version = 0;
  ASSERT_EQ(BootServices()->GetMemoryMap(&size, nullptr, &key, &descriptorSize, &version),
            EFI_BUFFER_TOO_SMALL);
  // The first call, with no room, only reports the size. Two spare descriptors allow for the map
  // growing through the allocations made in between.
  std::vector<UINT8> map(size + 2 * descriptorSize);
  size = map.size();
  void* block = nullptr;
  BootServices()->AllocatePool(EfiBootServicesData, 8, &block);  // changes the map behind the next read
  ASSERT_EQ(BootServices()->GetMemoryMap(&size, map.data(), &key, &descriptorSize, &version), EFI_SUCCESS);
  // Freeing the block after the map was read changes the map again, which makes the key stale. The
  // refused exit must not signal the event.
  BootServices()->FreePool(block);
  EXPECT_EQ(BootServices()->ExitBootServices(FirmwareImage(), key), EFI_INVALID_PARAMETER);
  EXPECT_FALSE(exitSeen);

  // The last call replaced size with the length it used, so it is set back to the full buffer.
  // Nothing may allocate or free between this map and the exit.
  size = map.size();
  ASSERT_EQ(BootServices()->GetMemoryMap(&size, map.data(), &key, &descriptorSize, &version), EFI_SUCCESS);
  ASSERT_EQ(BootServices()->ExitBootServices(FirmwareImage(), key), EFI_SUCCESS);
  EXPECT_TRUE(exitSeen);
  ViolationCapture capture;
  BootServices()->Stall(1);
  EXPECT_TRUE(capture.Saw("Stall after ExitBootServices"));
}

}  // namespace
}  // namespace host
