// The handle database: handles, their protocols, who opened them, and who waits for them.
#include <algorithm>
#include <cstdarg>
#include <deque>
#include <memory>
#include <unordered_set>

#include "host/firmware.h"
#include "host/internal.h"

namespace host {
namespace {

// Together with EXCLUSIVE, this marks the opens that claim a protocol: they shut out other claims
// and block its removal. The remaining attributes are only recorded.
constexpr UINT32 BY_DRIVER = EFI_OPEN_PROTOCOL_BY_DRIVER;
constexpr UINT32 EXCLUSIVE = 0x20;

// One protocol on one handle. Entries sit by value in HandleObject::Protocols, so a pointer from
// FindEntry holds only until that vector next grows or loses an element.
struct ProtocolEntry {
  EFI_GUID Guid;
  void* Interface;
  // Reinstalling takes a fresh number too, which moves the handle to the end of the search order.
  UINTN Installed;  // when, among all installs: searches by protocol go in this order, as the firmware's do
  std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> Opens;
  // InstallInterface sets this after the install; RemoveFirmwareProtocol uses it to leave the
  // entries of a driver or a test alone.
  bool Firmware = false;  // installed by the firmware itself, not by the driver or a test
};

// What an EFI_HANDLE points to. The object outlives its use as a handle: Boot and Removed tell
// Find whether the handle still counts.
struct HandleObject {
  UINTN Boot;
  // Set when the last protocol goes, and not cleared again. Such a handle is refused from then on,
  // even for a new install.
  bool Removed = false;
  std::vector<ProtocolEntry> Protocols;
};

// One RegisterProtocolNotify call. Its own address is the key that the caller gets back, which is
// why the objects are held by unique_ptr: the address must not change when the vector grows.
struct Registration {
  EFI_GUID Guid;
  EFI_EVENT Event;
  // May hold handles that have since lost the protocol, and the same handle twice after a
  // reinstall. NextPending drops the stale ones when they reach the front.
  std::deque<EFI_HANDLE> Pending;  // installed since the last look, oldest first
};

// The containers are never destroyed: the driver's globals may reach the database while the process
// exits. Handles are never freed, so that no address is reused.
std::vector<std::unique_ptr<HandleObject>>& handles = *new std::vector<std::unique_ptr<HandleObject>>;
// Every handle ever created, of this boot or an earlier one, so that Find can judge an arbitrary
// pointer without reading through it.
std::unordered_set<const void*>& knownHandles = *new std::unordered_set<const void*>;
// This boot's handles, oldest first.
std::vector<HandleObject*>& database = *new std::vector<HandleObject*>;
std::vector<std::unique_ptr<Registration>>& registrations = *new std::vector<std::unique_ptr<Registration>>;
// ProtocolsPerHandle hands out pointers to these.
std::deque<EFI_GUID>& internedGuids = *new std::deque<EFI_GUID>;
// Device paths that tests put on handles.
std::deque<std::vector<UINT8>>& paths = *new std::deque<std::vector<UINT8>>;
// While this is empty, ConnectController answers EFI_NOT_FOUND.
std::function<EFI_STATUS(EFI_HANDLE, bool)> connectHandler;
// The current boot's number, stamped into each new handle. Raising it makes all older handles
// stale at once.
UINTN boot = 0;
// Not reset between boots; only the order of the numbers matters.
UINTN installs = 0;

// Gate for every handle that comes from outside. It yields null for a null pointer, a foreign
// pointer, a handle of an earlier boot and a removed handle, so callers need only one check.
HandleObject* Find(EFI_HANDLE handle) {
  // Has to come before the cast: the pointer may lead anywhere, and only addresses in this set are
  // known to be a HandleObject.
  if (!knownHandles.contains(handle)) return nullptr;
  auto* object = static_cast<HandleObject*>(handle);
  return object->Boot == boot && !object->Removed ? object : nullptr;
}

// Accepts a null handle, so that it can be chained directly onto Find.
ProtocolEntry* FindEntry(HandleObject* handle, const EFI_GUID& protocol) {
  if (!handle) return nullptr;
  auto entry = std::find_if(handle->Protocols.begin(), handle->Protocols.end(),
                            [&](const ProtocolEntry& e) { return e.Guid == protocol; });
  return entry == handle->Protocols.end() ? nullptr : &*entry;
}

// Returns a lasting address for a GUID. The deque does not move its elements when it grows at the
// end, and looking for an equal GUID first keeps it to one copy per value.
const EFI_GUID* Intern(const EFI_GUID& guid) {
  auto found = std::find(internedGuids.begin(), internedGuids.end(), guid);
  if (found != internedGuids.end()) return &*found;
  return &internedGuids.emplace_back(guid);
}

// Call this only once the entry is in place: a notify function may run from within SignalEvent and
// will look for the handle. For the same reason the handle is queued before the event is
// signalled.
void Announce(HandleObject* handle, const EFI_GUID& protocol) {
  for (const auto& registration : registrations) {
    if (registration->Guid != protocol) continue;
    registration->Pending.push_back(handle);
    BootServices()->SignalEvent(registration->Event);
  }
}

// Compares addresses only, so a stale or made-up key is refused without being dereferenced.
Registration* FindRegistration(const void* key) {
  auto found = std::find_if(registrations.begin(), registrations.end(),
                            [key](const auto& r) { return r.get() == key; });
  return found == registrations.end() ? nullptr : found->get();
}

// The next handle that a registration reports, still carrying the protocol.
EFI_HANDLE NextPending(Registration& registration, bool take) {
  // Stale handles are dropped even when take is false; only the live one is then left in place.
  // With A (uninstalled) and B pending, a peek drops A and returns B, and a later call with take
  // returns B again and removes it.
  while (!registration.Pending.empty()) {
    EFI_HANDLE handle = registration.Pending.front();
    if (FindEntry(Find(handle), registration.Guid)) {
      if (take) registration.Pending.pop_front();
      return handle;
    }
    registration.Pending.pop_front();
  }
  return nullptr;
}

// A protocol has at most one such open, because OpenProtocol accepts a new one only when there is
// none.
bool OpenedByDriver(const ProtocolEntry& entry) {
  return std::any_of(entry.Opens.begin(), entry.Opens.end(),
                     [](const auto& open) { return (open.Attributes & (BY_DRIVER | EXCLUSIVE)) != 0; });
}

EFI_STATUS InstallProtocolInterface(EFI_HANDLE* handle, const EFI_GUID* protocol, EFI_INTERFACE_TYPE type,
                                    void* interface) {
  detail::RequireBootServices("InstallProtocolInterface");
  detail::RequireTplAtMost(TPL_NOTIFY, "InstallProtocolInterface");
  if (!handle || !protocol || type != EFI_NATIVE_INTERFACE) return EFI_INVALID_PARAMETER;
  HandleObject* object = nullptr;
  // A null *handle asks for a new handle. Otherwise the handle must be live and must not carry the
  // protocol yet: there is one entry per GUID and handle, which FindEntry relies on.
  if (*handle) {
    object = Find(*handle);
    if (!object || FindEntry(object, *protocol)) return EFI_INVALID_PARAMETER;
  } else {
    // The handle list owns the object for good, while the database holds a plain pointer that goes
    // away at removal or at the next boot.
    object = handles.emplace_back(std::make_unique<HandleObject>(HandleObject{boot})).get();
    knownHandles.insert(object);
    database.push_back(object);
    *handle = object;
  }
  object->Protocols.push_back({*protocol, interface, ++installs, {}});
  Announce(object, *protocol);
  return EFI_SUCCESS;
}

EFI_STATUS UninstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID* protocol, void* interface) {
  detail::RequireBootServices("UninstallProtocolInterface");
  detail::RequireTplAtMost(TPL_NOTIFY, "UninstallProtocolInterface");
  HandleObject* object = Find(handle);
  if (!object || !protocol) return EFI_INVALID_PARAMETER;
  ProtocolEntry* entry = FindEntry(object, *protocol);
  // The interface has to match as well as the GUID, so that nobody removes an instance other than
  // the one they mean.
  if (!entry || entry->Interface != interface) return EFI_NOT_FOUND;
  // Only driver and exclusive opens stand in the way. Records of other opens vanish together with
  // the entry.
  if (OpenedByDriver(*entry)) return EFI_ACCESS_DENIED;
  // Turns the entry pointer into an index for the iterator; the entry pointer is invalid after
  // this.
  object->Protocols.erase(object->Protocols.begin() + (entry - object->Protocols.data()));
  // A handle lives only as long as it has a protocol. The object itself stays allocated, marked as
  // removed, so that Find can still recognise and refuse it.
  if (object->Protocols.empty()) {
    object->Removed = true;
    std::erase(database, object);
  }
  return EFI_SUCCESS;
}

EFI_STATUS ReinstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID* protocol, void* old,
                                      void* replacement) {
  detail::RequireBootServices("ReinstallProtocolInterface");
  detail::RequireTplAtMost(TPL_NOTIFY, "ReinstallProtocolInterface");
  HandleObject* object = Find(handle);
  if (!object || !protocol) return EFI_INVALID_PARAMETER;
  ProtocolEntry* entry = FindEntry(object, *protocol);
  if (!entry || entry->Interface != old) return EFI_NOT_FOUND;
  if (OpenedByDriver(*entry)) return EFI_ACCESS_DENIED;
  // The entry is changed in place, so its recorded opens survive. The new number and the
  // announcement make it look like a fresh install to searches and to waiting registrations.
  entry->Interface = replacement;
  entry->Installed = ++installs;
  Announce(object, *protocol);
  return EFI_SUCCESS;
}

EFI_STATUS HandleProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface) {
  detail::RequireBootServices("HandleProtocol");
  detail::RequireTplAtMost(TPL_NOTIFY, "HandleProtocol");
  if (!interface) return EFI_INVALID_PARAMETER;
  *interface = nullptr;
  HandleObject* object = Find(handle);
  if (!object || !protocol) return EFI_INVALID_PARAMETER;
  ProtocolEntry* entry = FindEntry(object, *protocol);
  if (!entry) return EFI_UNSUPPORTED;
  *interface = entry->Interface;
  return EFI_SUCCESS;
}

EFI_STATUS RegisterProtocolNotify(const EFI_GUID* protocol, EFI_EVENT event, void** registration) {
  detail::RequireBootServices("RegisterProtocolNotify");
  detail::RequireTplAtMost(TPL_NOTIFY, "RegisterProtocolNotify");
  if (!protocol || !registration) return EFI_INVALID_PARAMETER;
  // A null event turns the call round: *registration is then read as the key of a registration to
  // drop, instead of being written.
  if (!event) {
    const auto removed =
        std::erase_if(registrations, [&](const auto& r) { return r.get() == *registration; });
    return removed != 0 ? EFI_SUCCESS : EFI_NOT_FOUND;
  }
  // Pending starts empty, so handles that already carry the protocol are not reported; a caller
  // has to search for those separately.
  registrations.push_back(std::make_unique<Registration>(Registration{*protocol, event, {}}));
  *registration = registrations.back().get();
  return EFI_SUCCESS;
}

// The handles that a search finds. A search by registration takes the next notified handle only.
EFI_STATUS Search(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* protocol, void* key,
                  std::vector<EFI_HANDLE>& found, Registration** notified) {
  switch (type) {
    case AllHandles: found.assign(database.begin(), database.end()); break;
    case ByRegisterNotify: {
      Registration* registration = FindRegistration(key);
      if (!registration) return EFI_INVALID_PARAMETER;
      // Only peeks. The caller takes the notification once the handle has been delivered, so a
      // buffer that is too small or a failed allocation does not lose it.
      if (EFI_HANDLE next = NextPending(*registration, false)) found.push_back(next);
      *notified = registration;
      break;
    }
    case ByProtocol:
      if (!protocol) return EFI_INVALID_PARAMETER;
      // These come in order of installation, whereas AllHandles gives the order in which the
      // handles were created.
      found = detail::HandlesWithProtocol(*protocol);
      break;
    default: return EFI_INVALID_PARAMETER;
  }
  return found.empty() ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS LocateHandle(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* protocol, void* key, UINTN* size,
                        EFI_HANDLE* buffer) {
  detail::RequireBootServices("LocateHandle");
  detail::RequireTplAtMost(TPL_NOTIFY, "LocateHandle");
  if (!size) return EFI_INVALID_PARAMETER;
  std::vector<EFI_HANDLE> found;
  Registration* notified = nullptr;
  TRY(Search(type, protocol, key, found, &notified));
  const UINTN needed = found.size() * sizeof(EFI_HANDLE);
  // Checked before the buffer pointer, so a caller can pass size 0 and a null buffer to learn the
  // size. With three handles of 8 bytes each, a size of 16 is replaced by 24.
  if (*size < needed) {
    *size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!buffer) return EFI_INVALID_PARAMETER;
  std::copy(found.begin(), found.end(), buffer);
  *size = needed;
  // Takes the handle that Search peeked at. Every return above leaves it pending for the next
  // call.
  if (notified) NextPending(*notified, true);
  return EFI_SUCCESS;
}

EFI_STATUS LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* protocol, void* key, UINTN* count,
                              EFI_HANDLE** buffer) {
  detail::RequireBootServices("LocateHandleBuffer");
  detail::RequireTplAtMost(TPL_NOTIFY, "LocateHandleBuffer");
  if (!count || !buffer) return EFI_INVALID_PARAMETER;
  *count = 0;
  *buffer = nullptr;
  std::vector<EFI_HANDLE> found;
  Registration* notified = nullptr;
  TRY(Search(type, protocol, key, found, &notified));
  // Comes from the pool that the driver sees: it counts as an allocation, can be made to fail by a
  // test, and is the caller's to free with FreePool.
  auto* copy = static_cast<EFI_HANDLE*>(detail::AllocateForDriver(found.size() * sizeof(EFI_HANDLE)));
  if (!copy) return EFI_OUT_OF_RESOURCES;
  std::copy(found.begin(), found.end(), copy);
  *buffer = copy;
  *count = found.size();
  // Only now is the notification used up; after a failed allocation the same handle is found
  // again.
  if (notified) NextPending(*notified, true);
  return EFI_SUCCESS;
}

EFI_STATUS LocateProtocol(const EFI_GUID* protocol, void* key, void** interface) {
  detail::RequireBootServices("LocateProtocol");
  detail::RequireTplAtMost(TPL_NOTIFY, "LocateProtocol");
  if (!protocol || !interface) return EFI_INVALID_PARAMETER;
  *interface = nullptr;
  EFI_HANDLE handle = nullptr;
  if (key) {
    Registration* registration = FindRegistration(key);
    if (!registration) return EFI_INVALID_PARAMETER;
    // Uses up the notification, so repeated calls with the same key walk through the newly
    // installed handles one by one.
    handle = NextPending(*registration, true);
  } else {
    // Without a key the instance installed longest ago wins; a reinstall counts as new.
    const auto found = detail::HandlesWithProtocol(*protocol);
    if (!found.empty()) handle = found.front();
  }
  if (!handle) return EFI_NOT_FOUND;
  *interface = FindEntry(Find(handle), *protocol)->Interface;
  return EFI_SUCCESS;
}

// Whether the handle's path is a whole-node prefix of the nodes.
bool PathLeadsInto(std::span<const UINT8> prefix, std::span<const UINT8> nodes) {
  if (prefix.size() > nodes.size() || !std::equal(prefix.begin(), prefix.end(), nodes.begin())) return false;
  // Equal bytes are not enough: the prefix must also end where a node ends. Each step adds the
  // node's length, stored low byte first in its bytes 2 and 3. For a first node of 6 bytes, a
  // prefix of 6 steps from 0 to 6 and matches; one of 4 bytes steps to 6, past its end, and does
  // not. An empty prefix matches.
  UINTN at = 0;
  while (at < prefix.size()) at += nodes[at + 2] | nodes[at + 3] << 8;
  return at == prefix.size();
}

EFI_STATUS LocateDevicePath(const EFI_GUID* protocol, const EFI_DEVICE_PATH** path, EFI_HANDLE* device) {
  detail::RequireBootServices("LocateDevicePath");
  detail::RequireTplAtMost(TPL_NOTIFY, "LocateDevicePath");
  if (!protocol || !path || !*path || !device) return EFI_INVALID_PARAMETER;
  const std::span<const UINT8> nodes = detail::PathNodes(*path);
  EFI_HANDLE best = nullptr;
  UINTN bestSize = 0;
  for (EFI_HANDLE handle : detail::HandlesWithProtocol(*protocol)) {
    auto* own = static_cast<const EFI_DEVICE_PATH*>(detail::FindInterface(handle, EFI_DEVICE_PATH::Guid));
    // Handles that carry the protocol but have no device path cannot be matched.
    if (!own) continue;
    const std::span<const UINT8> prefix = detail::PathNodes(own);
    // The longest match wins, and on a tie the one installed first stays. The test of best is
    // needed because an empty path also matches, with a size of 0 that would not exceed bestSize.
    if (PathLeadsInto(prefix, nodes) && (!best || prefix.size() > bestSize)) {
      best = handle;
      bestSize = prefix.size();
    }
  }
  // On failure *path and *device stay as they were. On success the path moves past the matched
  // nodes: with nodes of 12, 6 and 8 bytes and handles matching 12 and 18, the second wins and
  // *path points at the 8-byte node.
  if (!best) return EFI_NOT_FOUND;
  *device = best;
  *path = reinterpret_cast<const EFI_DEVICE_PATH*>(reinterpret_cast<const UINT8*>(*path) + bestSize);
  return EFI_SUCCESS;
}

EFI_STATUS OpenProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface, EFI_HANDLE agent,
                        EFI_HANDLE controller, UINT32 attributes) {
  detail::RequireBootServices("OpenProtocol");
  detail::RequireTplAtMost(TPL_NOTIFY, "OpenProtocol");
  if (!protocol) return EFI_INVALID_PARAMETER;
  // A mere test hands out no interface, so it alone may pass a null pointer for it.
  if (attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
    if (!interface) return EFI_INVALID_PARAMETER;
    *interface = nullptr;
  }
  HandleObject* object = Find(handle);
  if (!object) return EFI_INVALID_PARAMETER;
  // Compares whole values, not bits, so any combination other than those listed is refused.
  switch (attributes) {
    case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL:
    case EFI_OPEN_PROTOCOL_GET_PROTOCOL:
    case EFI_OPEN_PROTOCOL_TEST_PROTOCOL: break;
    case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
    case BY_DRIVER:
    case BY_DRIVER | EXCLUSIVE:
      // These opens are made on behalf of a controller, which must be a live handle other than the
      // one being opened. The agent is checked by the case below.
      if (!Find(controller) || controller == handle) return EFI_INVALID_PARAMETER;
      [[fallthrough]];
    case EXCLUSIVE:
      // Find refuses null, so an exclusive open without an agent fails here, while the simple
      // opens above accept one.
      if (!Find(agent)) return EFI_INVALID_PARAMETER;
      break;
    default: return EFI_INVALID_PARAMETER;
  }
  ProtocolEntry* entry = FindEntry(object, *protocol);
  if (!entry) return EFI_UNSUPPORTED;
  // Leaves before anything is recorded: a test does not show up among the opens.
  if (attributes == EFI_OPEN_PROTOCOL_TEST_PROTOCOL) return EFI_SUCCESS;
  *interface = entry->Interface;
  // Say agent A holds the protocol BY_DRIVER. A asking for the same again gets
  // EFI_ALREADY_STARTED; agent B, or A with EXCLUSIVE added, gets EFI_ACCESS_DENIED. The
  // controller is not compared. Plain opens neither cause nor meet this conflict.
  if (attributes & (BY_DRIVER | EXCLUSIVE)) {
    for (const auto& open : entry->Opens) {
      if (!(open.Attributes & (BY_DRIVER | EXCLUSIVE))) continue;
      return open.AgentHandle == agent && open.Attributes == attributes ? EFI_ALREADY_STARTED
                                                                        : EFI_ACCESS_DENIED;
    }
  }
  // Repeating an open with the same agent, controller and attributes only raises its count. Driver
  // and exclusive opens get here only when no other exists, so for them a new record is made.
  for (auto& open : entry->Opens) {
    if (open.AgentHandle == agent && open.ControllerHandle == controller && open.Attributes == attributes) {
      ++open.OpenCount;
      return EFI_SUCCESS;
    }
  }
  entry->Opens.push_back({agent, controller, attributes, 1});
  return EFI_SUCCESS;
}

EFI_STATUS CloseProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, EFI_HANDLE agent,
                         EFI_HANDLE controller) {
  detail::RequireBootServices("CloseProtocol");
  detail::RequireTplAtMost(TPL_NOTIFY, "CloseProtocol");
  HandleObject* object = Find(handle);
  // A null controller is allowed and matches the opens that were recorded without one.
  if (!object || !protocol || !Find(agent) || (controller && !Find(controller))) return EFI_INVALID_PARAMETER;
  ProtocolEntry* entry = FindEntry(object, *protocol);
  if (!entry) return EFI_NOT_FOUND;
  // Attributes and OpenCount play no part: one close drops every record of this agent and
  // controller, even one that was opened twice.
  const auto closed = std::erase_if(entry->Opens, [&](const auto& open) {
    return open.AgentHandle == agent && open.ControllerHandle == controller;
  });
  return closed != 0 ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS OpenProtocolInformation(EFI_HANDLE handle, const EFI_GUID* protocol,
                                   EFI_OPEN_PROTOCOL_INFORMATION_ENTRY** entries, UINTN* count) {
  detail::RequireBootServices("OpenProtocolInformation");
  if (!protocol || !entries || !count) return EFI_INVALID_PARAMETER;
  ProtocolEntry* entry = FindEntry(Find(handle), *protocol);
  if (!entry) return EFI_NOT_FOUND;
  // May be 0 when nobody has the protocol open. AllocatePool still returns a block for that, so
  // the caller gets success, a count of 0 and a buffer to free.
  const UINTN size = entry->Opens.size() * sizeof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY);
  auto* copy = static_cast<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY*>(detail::AllocateForDriver(size));
  if (!copy) return EFI_OUT_OF_RESOURCES;
  std::copy(entry->Opens.begin(), entry->Opens.end(), copy);
  *entries = copy;
  *count = entry->Opens.size();
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolsPerHandle(EFI_HANDLE handle, EFI_GUID*** protocols, UINTN* count) {
  detail::RequireBootServices("ProtocolsPerHandle");
  HandleObject* object = Find(handle);
  if (!object || !protocols || !count) return EFI_INVALID_PARAMETER;
  auto* list =
      static_cast<EFI_GUID**>(detail::AllocateForDriver(object->Protocols.size() * sizeof(EFI_GUID*)));
  if (!list) return EFI_OUT_OF_RESOURCES;
  for (UINTN i = 0; i < object->Protocols.size(); ++i) {
    // Pointers into the handle's own entries would dangle after the next install or uninstall. The
    // caller frees the list, but not the GUIDs it points to.
    list[i] = const_cast<EFI_GUID*>(Intern(object->Protocols[i].Guid));
  }
  *protocols = list;
  *count = object->Protocols.size();
  return EFI_SUCCESS;
}

// Borrows the caller's GUID pointer, so it is good only during the call that read it.
struct Pair {
  const EFI_GUID* Protocol;
  void* Interface;
};

// The list ends at the first null protocol, which the caller must supply. A null interface does
// not end it, since it is read as the second half of a pair.
std::vector<Pair> ReadPairs(va_list arguments) {
  std::vector<Pair> pairs;
  while (const auto* protocol = va_arg(arguments, const EFI_GUID*)) {
    pairs.push_back({protocol, va_arg(arguments, void*)});
  }
  return pairs;
}

// Looks for an equal device path on any live handle, by content rather than by address. The handle
// about to receive the path is not exempt.
bool PathInstalledElsewhere(const Pair& pair) {
  if (*pair.Protocol != EFI_DEVICE_PATH::Guid || !pair.Interface) return false;
  const auto nodes = detail::PathNodes(static_cast<const EFI_DEVICE_PATH*>(pair.Interface));
  for (EFI_HANDLE other : detail::HandlesWithProtocol(EFI_DEVICE_PATH::Guid)) {
    const auto* path =
        static_cast<const EFI_DEVICE_PATH*>(detail::FindInterface(other, EFI_DEVICE_PATH::Guid));
    const auto otherNodes = detail::PathNodes(path);
    // The form with both ends also compares lengths, so a path that merely starts like the other
    // is not taken for it.
    if (path && std::equal(nodes.begin(), nodes.end(), otherNodes.begin(), otherNodes.end())) return true;
  }
  return false;
}

// Holds back notifications until the end of the scope.
class NotifyAfterwards {
 public:
  // Notify functions wait while the TPL is this high and run when the destructor restores it.
  // Taking the maximum means that a caller already above TPL_NOTIFY is not lowered.
  NotifyAfterwards() : previous_(BootServices()->RaiseTPL(std::max(CurrentTpl(), TPL_NOTIFY))) {}
  ~NotifyAfterwards() { BootServices()->RestoreTPL(previous_); }
  // A copy would restore the TPL a second time, perhaps while a batch is still under way.
  NotifyAfterwards(const NotifyAfterwards&) = delete;
  NotifyAfterwards& operator=(const NotifyAfterwards&) = delete;

 private:
  EFI_TPL previous_;
};

EFI_STATUS InstallMultipleProtocolInterfaces(EFI_HANDLE* handle, ...) {
  if (!handle) return EFI_INVALID_PARAMETER;
  va_list arguments;
  va_start(arguments, handle);
  const std::vector<Pair> pairs = ReadPairs(arguments);
  va_end(arguments);
  // Judged for all pairs before the first install, so nothing has to be undone on this path.
  if (std::any_of(pairs.begin(), pairs.end(), PathInstalledElsewhere)) return EFI_ALREADY_STARTED;
  // As on the firmware, those who wait for one of the protocols see the handle with all of them.
  NotifyAfterwards batch;
  // Null if the call is to create a handle. The first install overwrites *handle, so the old value
  // is kept for the rollback.
  const EFI_HANDLE given = *handle;
  for (UINTN i = 0; i < pairs.size(); ++i) {
    const EFI_STATUS status =
        InstallProtocolInterface(handle, pairs[i].Protocol, EFI_NATIVE_INTERFACE, pairs[i].Interface);
    // Undoes the earlier pairs, newest first; i itself failed and is skipped. If the third pair
    // fails, i is 2 and pairs 1 and 0 are removed. For a handle created here, that removes the
    // handle as well, and the caller gets its null back.
    if (EFI_ERROR(status)) {
      while (i-- > 0) UninstallProtocolInterface(*handle, pairs[i].Protocol, pairs[i].Interface);
      *handle = given;
      return status;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS UninstallMultipleProtocolInterfaces(EFI_HANDLE handle, ...) {
  va_list arguments;
  va_start(arguments, handle);
  const std::vector<Pair> pairs = ReadPairs(arguments);
  va_end(arguments);
  for (UINTN i = 0; i < pairs.size(); ++i) {
    // Whatever the reason for the failure, the caller sees EFI_INVALID_PARAMETER. The pairs
    // already removed are put back as new installs, so they are announced again and come last in
    // searches.
    if (EFI_ERROR(UninstallProtocolInterface(handle, pairs[i].Protocol, pairs[i].Interface))) {
      while (i-- > 0) {
        // The install takes the handle by address and could write to it, so it works on a copy.
        EFI_HANDLE same = handle;
        InstallProtocolInterface(&same, pairs[i].Protocol, EFI_NATIVE_INTERFACE, pairs[i].Interface);
      }
      return EFI_INVALID_PARAMETER;
    }
  }
  return EFI_SUCCESS;
}

// The driver list and the remaining path are ignored; a handler set by the test decides the
// outcome. The TPL limit is lower than that of the other services here.
EFI_STATUS ConnectController(EFI_HANDLE controller, EFI_HANDLE*, const EFI_DEVICE_PATH*, BOOLEAN recursive) {
  detail::RequireBootServices("ConnectController");
  detail::RequireTplAtMost(TPL_CALLBACK, "ConnectController");
  if (!Find(controller)) return EFI_INVALID_PARAMETER;
  return connectHandler ? connectHandler(controller, recursive != 0) : EFI_NOT_FOUND;
}

// Checks the handle and reports success; opens and protocols stay as they are.
EFI_STATUS DisconnectController(EFI_HANDLE controller, EFI_HANDLE, EFI_HANDLE) {
  detail::RequireBootServices("DisconnectController");
  detail::RequireTplAtMost(TPL_CALLBACK, "DisconnectController");
  return Find(controller) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

}  // namespace

// Handle is a copy: if it is null, the install fills it with a new handle, which is then returned.
// A failed install is an error in the test itself, hence an exception rather than a status.
EFI_HANDLE Install(const EFI_GUID& protocol, void* interface, EFI_HANDLE handle) {
  const EFI_STATUS status = InstallProtocolInterface(&handle, &protocol, EFI_NATIVE_INTERFACE, interface);
  if (EFI_ERROR(status))
    throw std::logic_error("the test installed " + detail::Describe(protocol) + " twice");
  return handle;
}

void Uninstall(EFI_HANDLE handle, const EFI_GUID& protocol, void* interface) {
  if (EFI_ERROR(UninstallProtocolInterface(handle, &protocol, interface))) {
    throw std::logic_error("the test uninstalled " + detail::Describe(protocol) + ", which is not there");
  }
}

EFI_HANDLE InstallDevicePath(std::span<const UINT8> nodes, EFI_HANDLE handle) {
  // The database stores just the pointer, so the bytes must stay put. The deque keeps its vectors
  // in place as it grows, and it is not emptied between boots.
  const std::vector<UINT8>& path = paths.emplace_back(detail::TerminatedPath(nodes));
  return Install(EFI_DEVICE_PATH::Guid, const_cast<UINT8*>(path.data()), handle);
}

std::vector<UINT8> TerminatedPath(std::span<const UINT8> nodes) { return detail::TerminatedPath(nodes); }

void RemoveFirmwareProtocol(const EFI_GUID& protocol) {
  // Walks a snapshot, so that uninstalling may take handles out of the database during the loop.
  for (EFI_HANDLE handle : detail::HandlesWithProtocol(protocol)) {
    const ProtocolEntry* entry = FindEntry(Find(handle), protocol);
    if (entry->Firmware) UninstallProtocolInterface(handle, &protocol, entry->Interface);
  }
}

// There is one handler at a time: a new one replaces the old, and the next boot clears it.
void OnConnectController(std::function<EFI_STATUS(EFI_HANDLE, bool)> handler) {
  connectHandler = std::move(handler);
}

namespace detail {

// Starts a new boot without freeing any handle. The raised number makes Find refuse all earlier
// ones, and clearing the registrations makes their keys unknown. Interned GUIDs and test paths
// stay, because old pointers may still lead to them.
void ResetHandles(bool) {
  ++boot;
  database.clear();
  registrations.clear();
  connectHandler = nullptr;
}

bool IsHandle(EFI_HANDLE handle) { return Find(handle) != nullptr; }

// Null means either that the handle lacks the protocol or that a null interface was installed.
void* FindInterface(EFI_HANDLE handle, const EFI_GUID& protocol) {
  ProtocolEntry* entry = FindEntry(Find(handle), protocol);
  return entry ? entry->Interface : nullptr;
}

EFI_STATUS InstallInterface(EFI_HANDLE* handle, const EFI_GUID& protocol, void* interface) {
  TRY(InstallProtocolInterface(handle, &protocol, EFI_NATIVE_INTERFACE, interface));
  // The entry is found anew through *handle, which the install may just have filled in.
  FindEntry(Find(*handle), protocol)->Firmware = true;
  return EFI_SUCCESS;
}

EFI_STATUS UninstallInterface(EFI_HANDLE handle, const EFI_GUID& protocol, void* interface) {
  return UninstallProtocolInterface(handle, &protocol, interface);
}

// Returns a snapshot in order of installation. If A got number 1 and B number 2, and A's protocol
// is then reinstalled as number 3, the result is B, A. The numbers are unique, so the sort does
// not fall back on comparing addresses.
std::vector<EFI_HANDLE> HandlesWithProtocol(const EFI_GUID& protocol) {
  std::vector<std::pair<UINTN, EFI_HANDLE>> installed;
  for (HandleObject* handle : database) {
    if (const ProtocolEntry* entry = FindEntry(handle, protocol))
      installed.emplace_back(entry->Installed, handle);
  }
  std::sort(installed.begin(), installed.end());
  std::vector<EFI_HANDLE> found;
  for (const auto& [when, handle] : installed) found.push_back(handle);
  return found;
}

// Pending handles go with the registration, its key stops working, and Announce no longer signals
// the event.
void ForgetRegistrationsOf(EFI_EVENT event) {
  std::erase_if(registrations, [event](const auto& r) { return r->Event == event; });
}

// The driver reaches these functions through the table, while the helpers above call them
// directly; both work on the same database.
void FillHandleServices(EFI_BOOT_SERVICES& services) {
  services.InstallProtocolInterface = InstallProtocolInterface;
  services.ReinstallProtocolInterface = ReinstallProtocolInterface;
  services.UninstallProtocolInterface = UninstallProtocolInterface;
  services.HandleProtocol = HandleProtocol;
  services.RegisterProtocolNotify = RegisterProtocolNotify;
  services.LocateHandle = LocateHandle;
  services.LocateDevicePath = LocateDevicePath;
  services.ConnectController = ConnectController;
  services.DisconnectController = DisconnectController;
  services.OpenProtocol = OpenProtocol;
  services.CloseProtocol = CloseProtocol;
  services.OpenProtocolInformation = OpenProtocolInformation;
  services.ProtocolsPerHandle = ProtocolsPerHandle;
  services.LocateHandleBuffer = LocateHandleBuffer;
  services.LocateProtocol = LocateProtocol;
  services.InstallMultipleProtocolInterfaces = InstallMultipleProtocolInterfaces;
  services.UninstallMultipleProtocolInterfaces = UninstallMultipleProtocolInterfaces;
}

}  // namespace detail
}  // namespace host
