#include "support/nvar_store.h"

namespace {

constexpr UINTN NVAR_MIN_SIZE = 11;
constexpr UINTN NVAR_FREE_SIZE = 0xFFFF;
constexpr UINT8 NVAR_TRAILER_CHECKSUM = 0x01;

// Erased flash and the space behind the last record end a scan.
bool IsFreeSpace(const NVAR_STORE& store, UINTN offset, UINTN size) {
  return size < NVAR_MIN_SIZE || size == NVAR_FREE_SIZE || !store.Image.Holds(offset, size);
}

bool IsVariable(const NVAR_RECORD& record) {
  return (record.Header.Flags & NVAR_LIVE) && !(record.Header.Flags & NVAR_CONTINUATION);
}

// The flags, the size and everything from the GUID to the end of the trailer sum to zero.
bool ChecksumHolds(ByteView record) {
  UINT8 sum = record.data()[4] + record.data()[5] + record.data()[9];
  for (const UINT8 byte : record.Clip(sizeof(NVAR_HEADER))) sum = static_cast<UINT8>(sum + byte);
  return sum == 0;
}

// The bytes of the terminated name at the start of the view, without its terminator.
std::optional<ByteView> TerminatedName(ByteView rest, bool ascii) {
  const UINTN unit = ascii ? 1 : sizeof(CHAR16);
  for (UINTN at = 0; rest.Holds(at, unit); at += unit) {
    if (rest.Clip(at, unit).IsAllZero()) return rest.Clip(0, at);
  }
  return std::nullopt;
}

// The variable that the stepping starts from: the record at the offset, else the next one.
std::optional<NVAR_RECORD> VariableFrom(const NVAR_STORE& store, UINTN offset) {
  while (const auto header = store.Image.Read<NVAR_HEADER>(offset)) {
    if (IsFreeSpace(store, offset, header->Size)) break;
    if (const auto record = CheckNvarRecord(store, offset); record && IsVariable(*record)) return record;
    offset += header->Size;
  }
  return std::nullopt;
}

}  // namespace

NVAR_STORE OpenNvarStore(ByteView image) {
  const NVAR_STORE whole{image};
  if (!CheckNvarRecord(whole, 0)) return {};
  const auto first = VariableFrom(whole, 0);
  return {image, first ? first->Offset : 0};
}

std::optional<NVAR_RECORD> CheckNvarRecord(const NVAR_STORE& store, UINTN offset) {
  const auto header = store.Image.Read<NVAR_HEADER>(offset);
  if (!header || header->Signature != NVAR_SIGNATURE || header->Flags == NVAR_ERASED) return std::nullopt;
  if (IsFreeSpace(store, offset, header->Size)) return std::nullopt;
  if (header->Next != NVAR_NO_NEXT &&
      (header->Next < header->Size || !store.Image.Holds(offset, header->Next))) {
    return std::nullopt;
  }
  const ByteView bytes = store.Image.Clip(offset, header->Size);
  NVAR_RECORD record{offset, *header, {}, {}, {}};

  UINTN dataOffset = sizeof(NVAR_HEADER);
  if (!(header->Flags & NVAR_CONTINUATION)) {
    if (header->Flags & NVAR_INLINE_GUID) {
      const auto guid = bytes.Read<EFI_GUID>(dataOffset);
      if (!guid) return std::nullopt;
      record.Guid = *guid;
      dataOffset += sizeof(EFI_GUID);
    } else {
      const UINTN index = bytes.data()[dataOffset];
      const UINTN fromEnd = (index + 1) * sizeof(EFI_GUID);
      if (fromEnd > store.Image.size()) return std::nullopt;
      record.Guid = *store.Image.Read<EFI_GUID>(store.Image.size() - fromEnd);
      dataOffset += 1;
    }
    const bool ascii = header->Flags & NVAR_ASCII_NAME;
    const auto name = TerminatedName(bytes.Clip(dataOffset), ascii);
    if (!name) return std::nullopt;
    record.Name = *name;
    dataOffset += name->size() + (ascii ? 1 : sizeof(CHAR16));
  }

  UINTN dataEnd = bytes.size();
  if (header->Flags & NVAR_TRAILER) {
    const auto trailerSize = bytes.Read<UINT16>(bytes.size() - sizeof(UINT16));
    if (!trailerSize || *trailerSize < sizeof(UINT16) || *trailerSize > bytes.size() - dataOffset)
      return std::nullopt;
    dataEnd -= *trailerSize;
    const bool checksummed = bytes.data()[dataEnd] & NVAR_TRAILER_CHECKSUM;
    if (checksummed && (header->Flags & NVAR_LIVE) && !ChecksumHolds(bytes)) return std::nullopt;
  }
  if (dataEnd < dataOffset) return std::nullopt;
  record.Data = bytes.Clip(dataOffset, dataEnd - dataOffset);
  return record;
}

std::optional<NVAR_RECORD> FirstNvarRecord(const NVAR_STORE& store) {
  if (store.Image.empty()) return std::nullopt;
  return VariableFrom(store, store.FirstRecord);
}

std::optional<NVAR_RECORD> NextNvarRecord(const NVAR_STORE& store, const NVAR_RECORD& record) {
  return VariableFrom(store, record.Offset + record.Header.Size);
}

bool MatchNvarName(const NVAR_RECORD& record, StringView name) {
  if (record.Header.Flags & NVAR_ASCII_NAME) {
    return record.Name.size() == name.size() && std::equal(name.begin(), name.end(), record.Name.begin(),
                                                           [](CHAR16 c, UINT8 byte) { return c == byte; });
  }
  return record.Name.size() == name.size() * sizeof(CHAR16) && record.Name == ElementBytes(name);
}

bool MatchNvarRecord(const NVAR_RECORD& record, const VARIABLE_ID& id) {
  return id.Name && MatchNvarName(record, id.Name) && record.Guid == id.Guid;
}

std::optional<NVAR_RECORD> FindNvarRecord(const NVAR_STORE& store, const VARIABLE_ID& id) {
  for (auto record = FirstNvarRecord(store); record; record = NextNvarRecord(store, *record)) {
    if (MatchNvarRecord(*record, id)) return record;
  }
  return std::nullopt;
}

// Each copy names its newer one; the chain ends at the first link that leads to no valid record.
ByteView LocateNewestNvarData(const NVAR_STORE& store, NVAR_RECORD record) {
  while (record.Header.Next != NVAR_NO_NEXT) {
    const auto newer = CheckNvarRecord(store, record.Offset + record.Header.Next);
    if (!newer) break;
    record = *newer;
  }
  return record.Data;
}

std::optional<ByteView> ReadStoreVariable(const NVAR_STORE& store, const VARIABLE_ID& id) {
  const auto record = FindNvarRecord(store, id);
  if (!record) return std::nullopt;
  return LocateNewestNvarData(store, *record);
}
