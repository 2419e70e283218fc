// Runtime services other than variables: the real-time clock on the virtual clock, reset, and the
// switch to virtual addresses.
#include "host/firmware.h"
#include "host/internal.h"

namespace host {
namespace {

constexpr INT16 UNSPECIFIED_TIMEZONE = 0x07FF;
constexpr UINTN OPTIONAL_POINTER = 1;

struct TimeCapabilities {
  UINT32 Resolution;
  UINT32 Accuracy;
  BOOLEAN SetsToZero;
};

constexpr EFI_TIME POWER_ON_TIME{2026, 6, 1, 12, 0, 0, 0, 0, UNSPECIFIED_TIMEZONE, 0, 0};

INT64 clockBase = 0;  // seconds since 1970 at virtual time 0
INT16 timeZone = UNSPECIFIED_TIMEZONE;
UINT8 daylight = 0;
bool wakeupEnabled = false;
EFI_TIME wakeupTime{};
UINT32 highMonotonicCount = 0;

// Days since 1970-01-01 of a civil date, and back.
INT64 DaysFromCivil(INT64 year, UINT32 month, UINT32 day) {
  year -= month <= 2;
  const INT64 era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<UINT32>(year - era * 400);
  const UINT32 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const UINT32 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<INT64>(dayOfEra) - 719468;
}

void CivilFromDays(INT64 days, UINT16& year, UINT8& month, UINT8& day) {
  days += 719468;
  const INT64 era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<UINT32>(days - era * 146097);
  const UINT32 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const UINT32 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const UINT32 shifted = (5 * dayOfYear + 2) / 153;
  day = static_cast<UINT8>(dayOfYear - (153 * shifted + 2) / 5 + 1);
  month = static_cast<UINT8>(shifted < 10 ? shifted + 3 : shifted - 9);
  year = static_cast<UINT16>(static_cast<INT64>(yearOfEra) + era * 400 + (month <= 2));
}

bool IsValid(const EFI_TIME& time) {
  static constexpr UINT8 DAYS[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = time.Year % 4 == 0 && (time.Year % 100 != 0 || time.Year % 400 == 0);
  return time.Year >= 1900 && time.Year <= 9999 && time.Month >= 1 && time.Month <= 12 && time.Day >= 1 &&
         time.Day <= DAYS[time.Month - 1] && !(time.Month == 2 && time.Day == 29 && !leap) &&
         time.Hour < 24 && time.Minute < 60 && time.Second < 60 && time.Nanosecond < 1'000'000'000 &&
         (time.TimeZone == UNSPECIFIED_TIMEZONE || (time.TimeZone >= -1440 && time.TimeZone <= 1440)) &&
         (time.Daylight & ~3) == 0;
}

INT64 SecondsOf(const EFI_TIME& time) {
  return DaysFromCivil(time.Year, time.Month, time.Day) * 86400 + time.Hour * 3600 + time.Minute * 60 +
         time.Second;
}

INT64 VirtualSeconds() { return static_cast<INT64>(detail::Now() / SECOND); }

EFI_STATUS GetTime(EFI_TIME* time, void* capabilities) {
  if (!time) return EFI_INVALID_PARAMETER;
  const INT64 seconds = clockBase + VirtualSeconds();
  *time = {};
  CivilFromDays(seconds / 86400, time->Year, time->Month, time->Day);
  time->Hour = static_cast<UINT8>(seconds % 86400 / 3600);
  time->Minute = static_cast<UINT8>(seconds % 3600 / 60);
  time->Second = static_cast<UINT8>(seconds % 60);
  time->TimeZone = timeZone;
  time->Daylight = daylight;
  if (capabilities) *static_cast<TimeCapabilities*>(capabilities) = {1, 50'000'000, 0};
  return EFI_SUCCESS;
}

EFI_STATUS SetTime(const EFI_TIME* time) {
  if (!time || !IsValid(*time)) return EFI_INVALID_PARAMETER;
  clockBase = SecondsOf(*time) - VirtualSeconds();
  timeZone = time->TimeZone;
  daylight = time->Daylight;
  return EFI_SUCCESS;
}

EFI_STATUS GetWakeupTime(BOOLEAN* enabled, BOOLEAN* pending, EFI_TIME* time) {
  if (!enabled || !pending || !time) return EFI_INVALID_PARAMETER;
  *enabled = wakeupEnabled;
  *pending = 0;
  *time = wakeupTime;
  return EFI_SUCCESS;
}

EFI_STATUS SetWakeupTime(BOOLEAN enable, const EFI_TIME* time) {
  if (enable && (!time || !IsValid(*time))) return EFI_INVALID_PARAMETER;
  wakeupEnabled = enable != 0;
  if (time) wakeupTime = *time;
  return EFI_SUCCESS;
}

EFI_STATUS SetVirtualAddressMap(UINTN, UINTN, UINT32, void* map) {
  if (!detail::BootServicesEnded) return EFI_UNSUPPORTED;
  if (!map) return EFI_INVALID_PARAMETER;
  detail::SignalVirtualAddressChange();
  return EFI_SUCCESS;
}

// The process keeps its addresses, so every pointer stays as it is.
EFI_STATUS ConvertPointer(UINTN disposition, void** address) {
  if (!address) return EFI_INVALID_PARAMETER;
  if (!*address && !(disposition & OPTIONAL_POINTER)) return EFI_INVALID_PARAMETER;
  return EFI_SUCCESS;
}

EFI_STATUS GetNextHighMonotonicCount(UINT32* count) {
  if (!count) return EFI_INVALID_PARAMETER;
  *count = ++highMonotonicCount;
  return EFI_SUCCESS;
}

std::optional<ResetRequested> lastReset;

[[noreturn]] void ResetSystem(EFI_RESET_TYPE type, EFI_STATUS status, UINTN dataSize, const void* data) {
  const auto* bytes = static_cast<const UINT8*>(data);
  lastReset.emplace(type, status, std::vector<UINT8>(bytes, bytes + (bytes ? dataSize : 0)));
  throw *lastReset;
}

}  // namespace

void SetClock(const EFI_TIME& time) {
  clockBase = SecondsOf(time) - VirtualSeconds();
  timeZone = time.TimeZone;
  daylight = time.Daylight;
}

std::optional<ResetRequested> LastReset() { return lastReset; }

std::optional<ResetRequested> CatchReset(const std::function<void()>& code) {
  try {
    code();
  } catch (ResetRequested& reset) {
    return std::move(reset);
  }
  return std::nullopt;
}

namespace detail {

void ResetRuntime(bool powerOn) {
  if (!powerOn) return;
  lastReset.reset();
  SetClock(POWER_ON_TIME);
  wakeupEnabled = false;
  wakeupTime = {};
}

void ResetMachine(EFI_RESET_TYPE type) { ResetSystem(type, EFI_SUCCESS, 0, nullptr); }

void FillRuntimeServices(EFI_RUNTIME_SERVICES& services) {
  FillVariableServices(services);
  services.GetTime = GetTime;
  services.SetTime = SetTime;
  services.GetWakeupTime = GetWakeupTime;
  services.SetWakeupTime = SetWakeupTime;
  services.SetVirtualAddressMap = SetVirtualAddressMap;
  services.ConvertPointer = ConvertPointer;
  services.GetNextHighMonotonicCount = GetNextHighMonotonicCount;
  services.ResetSystem = ResetSystem;
}

}  // namespace detail
}  // namespace host
