// The scalar types, status codes and GUIDs that every UEFI interface is written in.
//
// Interfaces carry no calling-convention marker: the firmware compiler's native convention is UEFI's,
// and on the host both sides of every call come from the same compiler.
#pragma once

#include <cstddef>
#include <cstdint>

using UINT8 = std::uint8_t;
using UINT16 = std::uint16_t;
using UINT32 = std::uint32_t;
using UINT64 = std::uint64_t;
using UINTN = std::uint64_t;
using INT8 = std::int8_t;
using INT16 = std::int16_t;
using INT32 = std::int32_t;
using INT64 = std::int64_t;
using INTN = std::int64_t;
using CHAR8 = char;
using CHAR16 = char16_t;

// Not bool: another driver may hand over any byte. Code inside the driver uses bool.
using BOOLEAN = UINT8;

using EFI_HANDLE = void*;
using EFI_EVENT = void*;
using EFI_HII_HANDLE = void*;
using EFI_STRING_ID = UINT16;
using EFI_TPL = UINTN;
using EFI_LBA = UINT64;
using EFI_PHYSICAL_ADDRESS = UINT64;

inline constexpr UINTN EFI_ERROR_BIT = UINTN{1} << 63;

enum EFI_STATUS : UINTN {
  EFI_SUCCESS = 0,

  EFI_WARN_UNKNOWN_GLYPH = 1,
  EFI_WARN_DELETE_FAILURE,
  EFI_WARN_WRITE_FAILURE,
  EFI_WARN_BUFFER_TOO_SMALL,

  EFI_LOAD_ERROR = EFI_ERROR_BIT | 1,
  EFI_INVALID_PARAMETER,
  EFI_UNSUPPORTED,
  EFI_BAD_BUFFER_SIZE,
  EFI_BUFFER_TOO_SMALL,
  EFI_NOT_READY,
  EFI_DEVICE_ERROR,
  EFI_WRITE_PROTECTED,
  EFI_OUT_OF_RESOURCES,
  EFI_VOLUME_CORRUPTED,
  EFI_VOLUME_FULL,
  EFI_NO_MEDIA,
  EFI_MEDIA_CHANGED,
  EFI_NOT_FOUND,
  EFI_ACCESS_DENIED,
  EFI_NO_RESPONSE,
  EFI_NO_MAPPING,
  EFI_TIMEOUT,
  EFI_NOT_STARTED,
  EFI_ALREADY_STARTED,
  EFI_ABORTED,
  EFI_ICMP_ERROR,
  EFI_TFTP_ERROR,
  EFI_PROTOCOL_ERROR,
  EFI_INCOMPATIBLE_VERSION,
  EFI_SECURITY_VIOLATION,
  EFI_CRC_ERROR,
  EFI_END_OF_MEDIA,
  EFI_END_OF_FILE = EFI_ERROR_BIT | 31,
  EFI_INVALID_LANGUAGE,
  EFI_COMPROMISED_DATA,
};

constexpr bool EFI_ERROR(EFI_STATUS status) { return (status & EFI_ERROR_BIT) != 0; }

// Evaluates a status and returns it from the enclosing function when it is an error.
#define TRY(...)                                                                                  \
  do {                                                                                            \
    if (const EFI_STATUS triedStatus = (__VA_ARGS__); EFI_ERROR(triedStatus)) return triedStatus; \
  } while (false)

// Packed, because GUIDs lie at any address in IFR, device paths and variables.
struct [[gnu::packed]] EFI_GUID {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];

  constexpr bool operator==(const EFI_GUID&) const = default;
};
static_assert(sizeof(EFI_GUID) == 16);

// Never defined: reaching it in a constant expression is what fails the build.
void MalformedGuidLiteral();

// A GUID in registry form: "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"_guid.
consteval EFI_GUID operator""_guid(const char* text, std::size_t length) {
  if (length != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
    MalformedGuidLiteral();
  }
  const auto hex = [text](std::size_t first, std::size_t digits) {
    UINT32 value = 0;
    for (std::size_t i = first; i < first + digits; ++i) {
      const int digit = text[i] <= '9' ? text[i] - '0' : (text[i] | 0x20) - 'a' + 10;
      if (digit < 0 || digit > 15) MalformedGuidLiteral();
      value = value << 4 | static_cast<UINT32>(digit);
    }
    return value;
  };
  EFI_GUID guid{hex(0, 8), static_cast<UINT16>(hex(9, 4)), static_cast<UINT16>(hex(14, 4)), {}};
  for (std::size_t i = 0; i < 8; ++i) guid.Data4[i] = static_cast<UINT8>(hex((i < 2 ? 19 : 20) + 2 * i, 2));
  return guid;
}

// The value that four ASCII characters have when they are read as one little-endian field.
consteval UINT32 Signature32(const char (&text)[5]) {
  return static_cast<UINT32>(text[0] | text[1] << 8 | text[2] << 16 | text[3] << 24);
}

struct EFI_TIME {
  UINT16 Year;
  UINT8 Month;
  UINT8 Day;
  UINT8 Hour;
  UINT8 Minute;
  UINT8 Second;
  UINT8 Pad1;
  UINT32 Nanosecond;
  INT16 TimeZone;
  UINT8 Daylight;
  UINT8 Pad2;
};
static_assert(sizeof(EFI_TIME) == 16);
