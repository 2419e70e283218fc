// Reads NVRAM-store images: runs of "NVAR" records, with a table of GUIDs growing down from the end.
#pragma once

#include <optional>

#include "support/variable.h"

inline constexpr UINT32 NVAR_SIGNATURE = Signature32("NVAR");
inline constexpr UINT32 NVAR_NO_NEXT = 0xFFFFFF;

enum NVAR_FLAGS : UINT8 {
  NVAR_ASCII_NAME = 0x02,
  NVAR_INLINE_GUID = 0x04,
  NVAR_CONTINUATION = 0x08,  // data only: a newer copy of an earlier record
  NVAR_TRAILER = 0x10,
  NVAR_LIVE = 0x80,
  NVAR_ERASED = 0xFF,
};

// Followed by a GUID or its index and a terminated name (neither in a continuation), data and trailer.
struct [[gnu::packed]] NVAR_HEADER {
  UINT32 Signature;
  UINT16 Size;
  UINT32 Next : 24;  // from this record to its newer copy
  UINT32 Flags : 8;
};
static_assert(sizeof(NVAR_HEADER) == 10);

// A valid record, taken apart. The views lie in the store's image.
struct NVAR_RECORD {
  UINTN Offset;
  NVAR_HEADER Header;
  EFI_GUID Guid;
  ByteView Name;  // without its terminator
  ByteView Data;
};

// The GUID with index i lies 16 x (i + 1) bytes before the end of the image.
struct NVAR_STORE {
  ByteView Image;         // empty when it does not begin with a valid record
  UINTN FirstRecord = 0;  // the offset of the first variable
};

NVAR_STORE OpenNvarStore(ByteView image);

// The record at an offset, when it is valid: inside the image with its name, data and trailer, its GUID
// inside the GUID table, its newer copy inside the image, and its checksum right.
std::optional<NVAR_RECORD> CheckNvarRecord(const NVAR_STORE& store, UINTN offset);

// The variables of the store: its valid, live records that are no continuation.
std::optional<NVAR_RECORD> FirstNvarRecord(const NVAR_STORE& store);
std::optional<NVAR_RECORD> NextNvarRecord(const NVAR_STORE& store, const NVAR_RECORD& record);

bool MatchNvarName(const NVAR_RECORD& record, StringView name);
bool MatchNvarRecord(const NVAR_RECORD& record, const VARIABLE_ID& id);
std::optional<NVAR_RECORD> FindNvarRecord(const NVAR_STORE& store, const VARIABLE_ID& id);

// The data of the record's newest valid copy.
ByteView LocateNewestNvarData(const NVAR_STORE& store, NVAR_RECORD record);

// The value of a variable, in place.
std::optional<ByteView> ReadStoreVariable(const NVAR_STORE& store, const VARIABLE_ID& id);
