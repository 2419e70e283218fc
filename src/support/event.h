// Events, timers, task priority and status codes.
#pragma once

#include <utility>

#include "support/scope.h"
#include "support/system.h"

// Timer periods, in the firmware's unit of 100 ns.
constexpr UINT64 Milliseconds(UINT64 count) { return count * 10'000; }
constexpr UINT64 Seconds(UINT64 count) { return Milliseconds(count * 1000); }

void CloseEventAndClear(EFI_EVENT& event);

// An event that is closed with its owner.
class Event {
 public:
  constexpr Event() = default;
  Event(Event&& other) noexcept : event_(other.Release()) {}
  Event& operator=(Event&& other) noexcept {
    std::swap(event_, other.event_);
    other.Close();
    return *this;
  }
  ~Event() { Close(); }

  explicit operator bool() const { return event_ != nullptr; }
  EFI_EVENT get() const { return event_; }
  void Close() { CloseEventAndClear(event_); }
  void Signal() const { ProgramBootServices->SignalEvent(event_); }

  // Where a firmware call can put a new event; the one held so far is closed.
  EFI_EVENT* Receive() {
    Close();
    return &event_;
  }

  // Leaves the event open for good, or for its new owner to close.
  EFI_EVENT Release() { return std::exchange(event_, nullptr); }

 private:
  EFI_EVENT event_ = nullptr;
};

// Every notify function below runs at TPL_CALLBACK.

// Without a notify function the timer is one to wait for.
EFI_STATUS CreateTimerEvent(Event& timer, EFI_EVENT_NOTIFY notify, void* context, EFI_TIMER_DELAY type,
                            UINT64 triggerTime);

// Notifies at every later installation of a protocol. Signal the event to look at the earlier ones too.
struct PROTOCOL_WATCH {
  Event Arrival;
  void* Registration = nullptr;  // for NextNotifiedHandle
};
EFI_STATUS WatchProtocolInstalls(PROTOCOL_WATCH& watch, const EFI_GUID& protocol, EFI_EVENT_NOTIFY notify,
                                 void* context = nullptr);

EFI_STATUS ListenForEventGroup(Event& event, const EFI_GUID& group, EFI_EVENT_NOTIFY notify,
                               void* context = nullptr);
EFI_STATUS ListenForReadyToBoot(Event& event, EFI_EVENT_NOTIFY notify);
EFI_STATUS SignalEventGroup(const EFI_GUID& group);

// A notify function whose context is a volatile bool to set.
void SetFlagOnSignal(EFI_EVENT event, void* flag);

// Drops to TPL_APPLICATION, the only level at which one may wait, and returns the level left.
EFI_TPL LowerToApplicationTpl();

class ScopedApplicationTpl : Pinned {
 public:
  ScopedApplicationTpl() : previous_(LowerToApplicationTpl()) {}
  ~ScopedApplicationTpl() {
    if (previous_ > TPL_APPLICATION) ProgramBootServices->RaiseTPL(previous_);
  }

 private:
  EFI_TPL previous_;
};

// Holds back the notifications of this level and below. A caller that is already above it stays there.
class ScopedRaisedTpl : Pinned {
 public:
  explicit ScopedRaisedTpl(EFI_TPL level);
  ~ScopedRaisedTpl() { ProgramBootServices->RestoreTPL(previous_); }

 private:
  EFI_TPL previous_;
};

enum STATUS_CODE_TYPE : UINT32 {
  STATUS_CODE_PROGRESS = 0x00000001,
  STATUS_CODE_MINOR_ERROR = 0x40000002,
  STATUS_CODE_MAJOR_ERROR = 0x80000002,
};

// For a module that works on at run time: the library follows the end of boot services and the switch to
// virtual addresses, and `convert` (given the event and no context) converts the module's own pointers.
EFI_STATUS FollowRuntimeTransitions(Event& exitBootServices, Event& addressChange, EFI_EVENT_NOTIFY convert);

// Both answer EFI_UNSUPPORTED once boot services have ended.
EFI_STATUS LocateStatusCodeProtocol();
EFI_STATUS SendStatusCode(STATUS_CODE_TYPE type, UINT32 value);
