#include "support/event.h"

#include <algorithm>

void CloseEventAndClear(EFI_EVENT& event) {
  if (event && ProgramBootServices) ProgramBootServices->CloseEvent(event);
  event = nullptr;
}

EFI_STATUS CreateTimerEvent(Event& timer, EFI_EVENT_NOTIFY notify, void* context, EFI_TIMER_DELAY type,
                            UINT64 triggerTime) {
  const UINT32 kind = notify ? EVT_TIMER | EVT_NOTIFY_SIGNAL : EVT_TIMER;
  TRY(ProgramBootServices->CreateEvent(kind, TPL_CALLBACK, notify, context, timer.Receive()));
  const EFI_STATUS status = ProgramBootServices->SetTimer(timer.get(), type, triggerTime);
  if (EFI_ERROR(status)) timer.Close();
  return status;
}

EFI_STATUS WatchProtocolInstalls(PROTOCOL_WATCH& watch, const EFI_GUID& protocol, EFI_EVENT_NOTIFY notify,
                                 void* context) {
  TRY(ProgramBootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, notify, context,
                                       watch.Arrival.Receive()));
  const EFI_STATUS status =
      ProgramBootServices->RegisterProtocolNotify(&protocol, watch.Arrival.get(), &watch.Registration);
  if (EFI_ERROR(status)) watch.Arrival.Close();
  return status;
}

EFI_STATUS ListenForEventGroup(Event& event, const EFI_GUID& group, EFI_EVENT_NOTIFY notify, void* context) {
  return ProgramBootServices->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK,
                                            notify ? notify : DoNothing<EFI_EVENT, void*>, context, &group,
                                            event.Receive());
}

EFI_STATUS ListenForReadyToBoot(Event& event, EFI_EVENT_NOTIFY notify) {
  return ListenForEventGroup(event, EFI_EVENT_GROUP_READY_TO_BOOT, notify);
}

// Signalling one member of a group signals all of them.
EFI_STATUS SignalEventGroup(const EFI_GUID& group) {
  Event member;
  TRY(ListenForEventGroup(member, group, nullptr));
  return ProgramBootServices->SignalEvent(member.get());
}

void SetFlagOnSignal(EFI_EVENT, void* flag) {
  if (flag) *static_cast<volatile bool*>(flag) = true;
}

EFI_TPL LowerToApplicationTpl() {
  const EFI_TPL previous = ProgramBootServices->RaiseTPL(TPL_HIGH_LEVEL);
  ProgramBootServices->RestoreTPL(TPL_APPLICATION);
  return previous;
}

// RaiseTPL may not lower the level, so the level is found out first.
ScopedRaisedTpl::ScopedRaisedTpl(EFI_TPL level) : previous_(ProgramBootServices->RaiseTPL(TPL_HIGH_LEVEL)) {
  ProgramBootServices->RestoreTPL(std::max(previous_, level));
}
