// The setup variable cache: the copy of every setup variable that questions read and write while setup
// runs, the snapshot it was made from, and the rules by which a variable reaches its store.
//
// The functions that the forms engine and the boot manager call are declared in their upcalls.h:
// ReadSetupVariable, CopyCacheEntry, ReadVariableCache, WriteVariableCache, CreateVariableCache,
// LoadVariableCache, ReloadCachedVariable, GetSetupVariable.
#pragma once

#include "support/text.h"  // before the forms headers, which use it
#include "support/variable.h"

#include "boot/upcalls.h"
#include "forms/upcalls.h"

// The variable that tells the platform a reset is pending, by its varstore id.
inline constexpr UINT32 RESET_PENDING_VARSTORE_ID = 0xF017;

extern constinit VARIABLE_ARRAY VariableCache;     // tests false while setup has no cache
extern constinit VARIABLE_ARRAY VariableSnapshot;  // the stored values the cache was made from
inline UINTN VariableSnapshotCount() { return VariableSnapshot.size(); }

// Set by every cache write of a question's variable, cleared when the special items are rebuilt.
extern constinit bool CacheModified;

// Stores the variable and reloads its cache entry. A variable marked no-write stores nothing.
EFI_STATUS WriteSetupVariable(UINT32 index, ByteView data);
// Only stores it: the cache keeps the edits of the variable's other questions.
EFI_STATUS StoreSetupVariable(UINT32 index, ByteView data);

void FreeVariableSnapshot();

// True for a read of a variable that may be stored but could not be read: any error but EFI_NOT_FOUND.
bool IsReadFailure(EFI_STATUS status);

// The default set that an interface names by its first entry, or null.
VARIABLE_ARRAY* FindDefaultSet(VARIABLE_BUFFER* first);

// The cache as it was loaded, and as its variables were stored since: what a save compares with to
// tell the user's edits from the values that only the cache holds (defaults of unreadable variables).
void TakeCacheBaseline();
bool IsCachedVariableEdited(UINT32 index);

// The entry takes a fresh copy of the stored value; it keeps its contents when nothing is stored.
void RefreshCacheEntry(VARIABLE_BUFFER& entry, UINT32 index);

// A copy of `size` bytes of the cache entry; a size of 0 or one larger than the entry means all of it,
// and is updated. Empty when there is no cache or the entry is empty.
PoolBuffer GetCachedVariableCopy(UINT32 index, UINTN& size);

// The name of a variable record, terminated whatever the record holds.
struct VARIABLE_NAME {
  explicit VARIABLE_NAME(const VARIABLE_RECORD& record);
  const CHAR16* c_str() const { return Text; }
  StringView view() const { return Text; }
  CHAR16 Text[VARIABLE_NAME_LENGTH + 1] = {};
};

// The record of the reset-pending variable, or null.
const VARIABLE_RECORD* FindResetPendingVariable(UINT32& index);
