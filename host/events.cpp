// Events, timers and task priority, on a virtual clock that moves only while the driver waits.
//
// Notifications are dispatched as the firmware does: at once when their level is above the current one,
// else when the level drops, highest level first. The rules of the levels are checked on every call.
#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_set>

#include "host/firmware.h"
#include "host/internal.h"

namespace host {
namespace {

// Services turn a handle into an event with Find, change its state, and let Dispatch run the
// notify functions that the current level allows. Time advances in hops from one due timer or
// scheduled action to the next, so a long wait costs little real time. Waiting for input also lets
// the test's queued steps run, which is how a test answers the driver. A wait that goes on too
// long without activity, or that nothing can end, throws EndlessWait. ResetEvents starts a new
// boot by raising its number, which makes older handles stale.
constexpr EFI_GUID EXIT_BOOT_SERVICES_GROUP = "27ABF055-B1B8-4C26-8048-748F37BAA2DF"_guid;
constexpr EFI_GUID VIRTUAL_ADDRESS_CHANGE_GROUP = "13FA7698-C831-49C7-87EA-8F43FCC25196"_guid;

// The shortest period of a periodic timer; one-shot timers are not rounded to it.
constexpr UINT64 TIMER_TICK = 10 * MILLISECOND;
constexpr UINT64 DEFAULT_IDLE_LIMIT = 5 * 60 * SECOND;

struct EventObject {
  UINT32 Type;
  EFI_TPL Tpl;
  EFI_EVENT_NOTIFY Notify;
  void* Context;
  std::optional<EFI_GUID> Group;
  UINTN Boot;  // events of an earlier boot are stale: the driver's globals may still hold them
  bool Closed = false;
  // Cleared when the notify function is dispatched for EVT_NOTIFY_SIGNAL events, and by a
  // successful Check for the others.
  bool Signaled = false;
  // True while the event is in the queue, which keeps it from being there twice.
  bool Queued = false;
  EFI_TIMER_DELAY Timer = TimerCancel;
  // An absolute time on the virtual clock, meaningful only while Timer is not TimerCancel.
  UINT64 Due = 0;
  UINT64 Period = 0;
};

struct ScheduledAction {
  UINT64 Time;
  std::function<void()> Action;
};

// The containers are never destroyed, like the pool: the driver's global events are closed while the
// process exits. Events are never freed, so that no address is reused.
std::vector<std::unique_ptr<EventObject>>& events = *new std::vector<std::unique_ptr<EventObject>>;
// Every event ever made.
std::unordered_set<const EventObject*>& knownEvents = *new std::unordered_set<const EventObject*>;
// The consoles' events that wait for keys.
std::unordered_set<const EventObject*>& inputEvents = *new std::unordered_set<const EventObject*>;
// This boot's open events, in creation order.
std::vector<EventObject*>& live = *new std::vector<EventObject*>;
// Notifications waiting for the level to drop.
std::vector<EventObject*>& queue = *new std::vector<EventObject*>;
// Actions bound to a time, in the order they were added.
std::vector<ScheduledAction>& actions = *new std::vector<ScheduledAction>;
// Steps bound to the driver's looking for input, run from the front. A step stays there until it
// returns true.
std::vector<std::function<bool()>>& steps = *new std::vector<std::function<bool()>>;
// Set while a step runs, so that a step which itself checks for input does not start another.
bool runningStep = false;
UINTN boot = 0;
EFI_TPL currentTpl = TPL_APPLICATION;
UINT64 now = 0;
// The time from which the idle limit is counted. It moves when a step completes, a scheduled
// action runs or NoteActivity is called from elsewhere.
UINT64 lastActivity = 0;
UINT64 idleLimit = DEFAULT_IDLE_LIMIT;

const char* TplName(EFI_TPL tpl) {
  switch (tpl) {
    case TPL_APPLICATION: return "TPL_APPLICATION";
    case TPL_CALLBACK: return "TPL_CALLBACK";
    case TPL_NOTIFY: return "TPL_NOTIFY";
    case TPL_HIGH_LEVEL: return "TPL_HIGH_LEVEL";
    default: return "an odd TPL";
  }
}

// The event, or null when the handle names none of this boot. A handle that never was an event, or that
// was closed in this boot, is the driver's fault.
EventObject* Find(EFI_EVENT handle, const char* service) {
  auto* event = static_cast<EventObject*>(handle);
  // The address is looked up before it is dereferenced, so a wild handle is reported and not read.
  if (!knownEvents.contains(event)) {
    detail::Violation(std::string(service) + " of " + detail::Describe(handle) + ", which is no event");
    return nullptr;
  }
  // Comes before the closed check: a handle from an earlier boot yields null with no violation,
  // whether or not it was closed.
  if (event->Boot != boot) return nullptr;
  if (event->Closed) {
    detail::Violation(std::string(service) + " of an event that was closed");
    return nullptr;
  }
  return event;
}

// Restores the level on every way out of a notify function, the test's exceptions included.
class RunningAt {
 public:
  explicit RunningAt(EFI_TPL tpl) : saved_(std::exchange(currentTpl, tpl)) {}
  ~RunningAt() { currentTpl = saved_; }
  RunningAt(const RunningAt&) = delete;
  RunningAt& operator=(const RunningAt&) = delete;

 private:
  EFI_TPL saved_;
};

void Dispatch() {
  for (;;) {
    auto next = queue.end();
    for (auto it = queue.begin(); it != queue.end(); ++it) {
      // The strict comparison keeps the first of equal levels, so those run in the order queued.
      // At level 4, waiting levels 8, 16 and 16 run as the first 16, the second 16, then the 8.
      if ((*it)->Tpl > currentTpl && (next == queue.end() || (*it)->Tpl > (*next)->Tpl)) next = it;
    }
    if (next == queue.end()) return;
    EventObject* event = *next;
    // Taken off the queue before it runs, since the function may signal or close events and so
    // change the queue. The outer loop searches afresh each time for the same reason.
    queue.erase(next);
    event->Queued = false;
    // Cleared before the call, so that a signal sent during the function counts as new and queues
    // another run.
    if (event->Type & EVT_NOTIFY_SIGNAL) event->Signaled = false;
    RunningAt level(event->Tpl);
    event->Notify(event, event->Context);
    // Checked while the guard still holds the old level. The guard then restores that level, so a
    // function that forgot to lower its own does not disturb the rest.
    if (currentTpl != event->Tpl) {
      detail::Violation(std::string("a notify function of ") + TplName(event->Tpl) + " returned at " +
                        TplName(currentTpl));
    }
  }
}

void QueueNotify(EventObject* event) {
  if (event->Queued || event->Closed) return;
  event->Queued = true;
  queue.push_back(event);
}

void SignalOne(EventObject* event) {
  // Signals do not add up: two before the notify function runs lead to one run.
  if (event->Signaled) return;
  event->Signaled = true;
  if (event->Type & EVT_NOTIFY_SIGNAL) QueueNotify(event);
}

std::vector<std::pair<EFI_GUID, UINTN>>& groupSignals = *new std::vector<std::pair<EFI_GUID, UINTN>>;

// Finds or creates the count. The reference is good only until another group is added, as that can
// move the vector.
UINTN& GroupCount(const EFI_GUID& group) {
  auto found =
      std::find_if(groupSignals.begin(), groupSignals.end(), [&](const auto& g) { return g.first == group; });
  return found == groupSignals.end() ? groupSignals.emplace_back(group, 0).second : found->second;
}

// Signaling one member signals its whole group, as UEFI event groups demand.
void Signal(EventObject* event) {
  if (event->Group) {
    ++GroupCount(*event->Group);
    // The members are only queued here and dispatched afterwards, so higher levels run first
    // whatever the creation order, and no function changes the list during the loop.
    for (EventObject* member : live) {
      if (member->Group == event->Group) SignalOne(member);
    }
  } else {
    SignalOne(event);
  }
  Dispatch();
}

std::optional<UINT64> NextDueTime() {
  // Stays empty when no timer is set and no action is scheduled; WaitForEvent takes that as a wait
  // without end.
  std::optional<UINT64> next;
  for (const EventObject* event : live) {
    if (event->Timer != TimerCancel) next = std::min(next.value_or(event->Due), event->Due);
  }
  for (const auto& action : actions) next = std::min(next.value_or(action.Time), action.Time);
  return next;
}

// Moves the clock to the target, firing every timer and action that falls due on the way, in order.
void AdvanceClockTo(UINT64 target) {
  for (;;) {
    const std::optional<UINT64> due = NextDueTime();
    if (!due || *due > target) break;
    // An overdue time may lie behind the clock, and the clock must not go back.
    now = std::max(now, *due);
    // Actions go before timers that are due at the same moment.
    auto action = std::find_if(actions.begin(), actions.end(), [](const auto& a) { return a.Time <= now; });
    if (action != actions.end()) {
      // Moved out and erased before it runs, because the action may schedule others and so move
      // the vector's storage.
      auto run = std::move(action->Action);
      actions.erase(action);
      detail::NoteActivity();
      run();
      continue;
    }
    for (EventObject* event : live) {
      if (event->Timer == TimerCancel || event->Due > now) continue;
      // A one-shot timer is disarmed before the signal, so that its notify function can set it
      // again.
      if (event->Timer == TimerRelative) {
        event->Timer = TimerCancel;
      } else {
        // Counted from the old due time and not from now, so the period does not drift. A timer
        // several periods late fires once for each of them.
        event->Due += event->Period;
      }
      Signal(event);
      // Only one timer is handled per round: its notify function may create or close events, which
      // would break the iteration over the live list.
      break;
    }
  }
  // A notify function or action may have moved the clock past the target already.
  now = std::max(now, target);
}

// The driver waits until the target. It may wait only so long after it last showed signs of life.
void DriverWaitsUntil(UINT64 target) {
  // Goes only as far as the idle limit and then looks for new activity. With a limit of 300 s,
  // activity at 0 and a target of 1000 s, the clock first stops at 300 s; an action at 200 s moves
  // the next stop to 500 s, and without any activity the wait is given up.
  while (target > lastActivity + idleLimit) {
    const UINT64 before = lastActivity;
    AdvanceClockTo(lastActivity + idleLimit);
    if (lastActivity == before) {
      throw EndlessWait("the driver waited " + std::to_string(idleLimit / SECOND) +
                        " s without reading a key" + (steps.empty() ? "" : ", with a step not done"));
    }
  }
  AdvanceClockTo(target);
}

EFI_TPL RaiseTPL(EFI_TPL newTpl) {
  if (newTpl < currentTpl) {
    detail::Violation(std::string("RaiseTPL to ") + TplName(newTpl) + " from " + TplName(currentTpl));
  }
  if (newTpl > TPL_HIGH_LEVEL) detail::Violation("RaiseTPL above TPL_HIGH_LEVEL");
  // The old level is the caller's to give back to RestoreTPL. Raising makes no waiting
  // notification eligible, so nothing is dispatched.
  return std::exchange(currentTpl, newTpl);
}

void RestoreTPL(EFI_TPL oldTpl) {
  if (oldTpl > currentTpl) {
    detail::Violation(std::string("RestoreTPL to ") + TplName(oldTpl) + " from " + TplName(currentTpl));
  }
  currentTpl = oldTpl;
  // Notifications held back by the higher level run here, before the caller goes on.
  Dispatch();
}

EFI_STATUS CreateEventEx(UINT32 type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify, void* context,
                         const EFI_GUID* group, EFI_EVENT* result) {
  detail::RequireBootServices("CreateEvent");
  detail::RequireTplAtMost(TPL_NOTIFY, "CreateEvent");
  // The two checks above belong to the service; CreateEventInternal does not make them itself.
  return detail::CreateEventInternal(type, tpl, notify, context, group, result);
}

EFI_STATUS CreateEvent(UINT32 type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify, void* context, EFI_EVENT* result) {
  return CreateEventEx(type, tpl, notify, context, nullptr, result);
}

EFI_STATUS SetTimer(EFI_EVENT handle, EFI_TIMER_DELAY type, UINT64 triggerTime) {
  detail::RequireBootServices("SetTimer");
  EventObject* event = Find(handle, "SetTimer");
  if (!event || !(event->Type & EVT_TIMER) || type > TimerRelative) return EFI_INVALID_PARAMETER;
  event->Timer = type;
  // A periodic timer asked for 3 ms runs every 10 ms, and a period of 0 also gives one tick.
  // Without the minimum, a zero period would keep the clock from advancing past the event.
  event->Period = type == TimerPeriodic ? std::max(triggerTime, TIMER_TICK) : 0;
  // A relative time of 0 is due at once but fires only when the clock is next advanced.
  event->Due = now + (type == TimerPeriodic ? event->Period : triggerTime);
  return EFI_SUCCESS;
}

EFI_STATUS SignalEvent(EFI_EVENT handle) {
  detail::RequireBootServices("SignalEvent");
  EventObject* event = Find(handle, "SignalEvent");
  if (!event) return EFI_INVALID_PARAMETER;
  Signal(event);
  return EFI_SUCCESS;
}

EFI_STATUS CloseEvent(EFI_EVENT handle) {
  detail::RequireBootServices("CloseEvent");
  detail::RequireTplAtMost(TPL_NOTIFY, "CloseEvent");
  EventObject* event = Find(handle, "CloseEvent");
  if (!event) return EFI_INVALID_PARAMETER;
  // The object stays in the events list with this mark, so that Find can report later use of the
  // handle.
  event->Closed = true;
  event->Timer = TimerCancel;
  // Drops a notification that has not run yet, so the function is not called after the close.
  std::erase(queue, event);
  std::erase(live, event);
  detail::ForgetRegistrationsOf(event);
  return EFI_SUCCESS;
}

// Asking about a signaled event uses the signal up, so a second check reports EFI_NOT_READY unless
// it was signaled again.
EFI_STATUS Check(EventObject* event) {
  if (event->Type & EVT_NOTIFY_SIGNAL) return EFI_INVALID_PARAMETER;
  if (!event->Signaled && (event->Type & EVT_NOTIFY_WAIT)) {
    // The notify function of a wait event gets its chance to signal it now. If its level is not
    // above the current one it stays queued, and the check reports EFI_NOT_READY.
    QueueNotify(event);
    Dispatch();
  }
  if (!event->Signaled) return EFI_NOT_READY;
  event->Signaled = false;
  return EFI_SUCCESS;
}

// An input event that finds no input lets the test's next step run, at the level the driver looks from.
EFI_STATUS CheckInput(EventObject* event) {
  const EFI_STATUS status = Check(event);
  // RunIdleStep comes last in the condition because it has effects: it must run only for an input
  // event that is not ready. After a completed step the event is checked once more, as the step
  // may have supplied a key.
  if (status != EFI_NOT_READY || !inputEvents.contains(event) || !detail::RunIdleStep()) return status;
  return Check(event);
}

EFI_STATUS CheckEvent(EFI_EVENT handle) {
  detail::RequireBootServices("CheckEvent");
  EventObject* event = Find(handle, "CheckEvent");
  return event ? CheckInput(event) : EFI_INVALID_PARAMETER;
}

EFI_STATUS WaitForEvent(UINTN count, const EFI_EVENT* handles, UINTN* index) {
  detail::RequireBootServices("WaitForEvent");
  // Waiting is allowed at application level only, as UEFI demands.
  if (currentTpl != TPL_APPLICATION) {
    detail::Violation(std::string("WaitForEvent at ") + TplName(currentTpl));
    return EFI_UNSUPPORTED;
  }
  if (count == 0 || !handles || !index) return EFI_INVALID_PARAMETER;
  // The handles are resolved once. The pointers stay usable throughout the wait, since events are
  // not freed even when closed.
  std::vector<EventObject*> waited;
  for (UINTN i = 0; i < count; ++i) {
    EventObject* event = Find(handles[i], "WaitForEvent");
    if (!event || (event->Type & EVT_NOTIFY_SIGNAL)) {
      *index = i;
      return EFI_INVALID_PARAMETER;
    }
    waited.push_back(event);
  }
  for (;;) {
    // Checked in the caller's order, so the lowest index wins when several are signaled, and the
    // signals of the later ones are left in place.
    for (UINTN i = 0; i < count; ++i) {
      // A notify function, action or step may close an awaited event during the wait.
      if (waited[i]->Closed) {
        *index = i;
        return EFI_INVALID_PARAMETER;
      }
      if (CheckInput(waited[i]) == EFI_SUCCESS) {
        *index = i;
        return EFI_SUCCESS;
      }
    }
    const std::optional<UINT64> due = NextDueTime();
    if (!due) throw EndlessWait("the driver waits for events that nothing can signal");
    // Hops to the next due time and looks again; what fires there need not be an awaited event.
    DriverWaitsUntil(*due);
  }
}

EFI_STATUS Stall(UINTN microseconds) {
  detail::RequireBootServices("Stall");
  // Timers and actions fire during the stall, and notify functions above the current level run
  // before it returns.
  DriverWaitsUntil(now + microseconds * MICROSECOND);
  return EFI_SUCCESS;
}

}  // namespace

UINT64 Now() { return now; }

// Time moved by the test does not count as idling: activity is noted before and after, and the
// clock is advanced without the idle limit.
void AdvanceTime(UINT64 units) {
  detail::NoteActivity();
  AdvanceClockTo(now + units);
  detail::NoteActivity();
}

EFI_TPL CurrentTpl() { return currentTpl; }
void SetIdleLimit(UINT64 units) { idleLimit = units; }
// The time is absolute. One that has already passed runs at the next advance of the clock, not in
// this call.
void At(UINT64 time, std::function<void()> action) { actions.push_back({time, std::move(action)}); }
void WhenIdleUntil(std::function<bool()> step) { steps.push_back(std::move(step)); }
// Wraps a step without a result so that it counts as done after one run.
void WhenIdle(std::function<void()> step) {
  steps.push_back([step = std::move(step)] {
    step();
    return true;
  });
}
UINTN PendingSteps() { return steps.size(); }

UINTN GroupSignals(const EFI_GUID& group) { return GroupCount(group); }

namespace detail {

void ResetEvents(bool powerOn) {
  // Makes all earlier handles stale for Find; their objects are kept, so the addresses remain
  // known.
  ++boot;
  queue.clear();
  live.clear();
  inputEvents.clear();
  groupSignals.clear();
  currentTpl = TPL_APPLICATION;
  // A reset without power-on keeps the clock, the actions and the steps, so a test can line up
  // work that goes on after a reboot.
  if (powerOn) {
    now = 0;
    idleLimit = DEFAULT_IDLE_LIMIT;
    actions.clear();
    steps.clear();
  }
  // Set after the clock may have gone back to 0, so the new boot gets its full idle limit.
  lastActivity = now;
}

UINT64 Now() { return now; }
void NoteActivity() { lastActivity = now; }

bool RunIdleStep() {
  if (steps.empty() || runningStep) return false;
  runningStep = true;
  const bool done = steps.front()();
  runningStep = false;
  // A step that is not done stays first and is not noted as activity here, so a step that is never
  // satisfied cannot hold off the idle limit by itself.
  if (done) {
    steps.erase(steps.begin());
    NoteActivity();
  }
  return done;
}

void RequireTplAtMost(EFI_TPL level, const char* service) {
  if (currentTpl > level) {
    Violation(std::string(service) + " at " + TplName(currentTpl) + ", above " + TplName(level));
  }
}

EFI_STATUS CreateEventInternal(UINT32 type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify, void* context,
                               const EFI_GUID* group, EFI_EVENT* result) {
  if (!result) return EFI_INVALID_PARAMETER;
  constexpr UINT32 known = EVT_TIMER | EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL | EVT_SIGNAL_EXIT_BOOT_SERVICES |
                           EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE;
  if ((type & ~known) != 0) return EFI_INVALID_PARAMETER;
  const bool signal = type & EVT_NOTIFY_SIGNAL, wait = type & EVT_NOTIFY_WAIT;
  if (signal && wait) return EFI_INVALID_PARAMETER;
  // An event with a notify function needs the function and a level above application, up to
  // TPL_HIGH_LEVEL. For other events both are ignored.
  if ((signal || wait) && (!notify || tpl <= TPL_APPLICATION || tpl > TPL_HIGH_LEVEL)) {
    return EFI_INVALID_PARAMETER;
  }
  std::optional<EFI_GUID> eventGroup;
  // Compares the whole value, because these two types combine several bits. They are mapped to
  // their event groups, so ending boot services and changing the address map work through
  // SignalGroup.
  if (type == EVT_SIGNAL_EXIT_BOOT_SERVICES) eventGroup = EXIT_BOOT_SERVICES_GROUP;
  if (type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) eventGroup = VIRTUAL_ADDRESS_CHANGE_GROUP;
  if (group) {
    // Such a type already names its group, so a second one is refused.
    if (eventGroup) return EFI_INVALID_PARAMETER;
    eventGroup = *group;
  }
  // The event is stamped with this boot's number. The function is stored only if it can be called,
  // so plain events carry null.
  events.push_back(std::make_unique<EventObject>(
      EventObject{type, tpl, signal || wait ? notify : nullptr, context, eventGroup, boot}));
  live.push_back(events.back().get());
  knownEvents.insert(events.back().get());
  *result = events.back().get();
  return EFI_SUCCESS;
}

void SignalGroup(const EFI_GUID& group) {
  // Counted even when no live event belongs to the group, so a test can see the signal through
  // GroupSignals.
  ++GroupCount(group);
  for (EventObject* member : live) {
    if (member->Group == group) SignalOne(member);
  }
  Dispatch();
}

void MarkInputEvent(EFI_EVENT event) { inputEvents.insert(static_cast<EventObject*>(event)); }

void SignalExitBootServices() { SignalGroup(EXIT_BOOT_SERVICES_GROUP); }
void SignalVirtualAddressChange() { SignalGroup(VIRTUAL_ADDRESS_CHANGE_GROUP); }

void FillEventServices(EFI_BOOT_SERVICES& services) {
  services.RaiseTPL = RaiseTPL;
  services.RestoreTPL = RestoreTPL;
  services.CreateEvent = CreateEvent;
  services.SetTimer = SetTimer;
  services.WaitForEvent = WaitForEvent;
  services.SignalEvent = SignalEvent;
  services.CloseEvent = CloseEvent;
  services.CheckEvent = CheckEvent;
  services.Stall = Stall;
  services.CreateEventEx = CreateEventEx;
}

}  // namespace detail
}  // namespace host
