// The forms engine's own state: the compiled tables, the build lists that a build and the parser fill,
// and the form-set records. Only src/forms reads this header.
#pragma once

#include "forms/ifr_walk.h"
#include "forms/setup_data.h"

// The compiled blob, as found beside the driver; never changed once adopted.
struct COMPILED_SETUP_DATA {
  PoolBuffer Section;
  UINT8* Header = nullptr;  // the SETUP_DATA_HEADER, 16 bytes into the section
  OFFSET_TABLE* Pages = nullptr;
  UINT8* Controls = nullptr;
  UINTN ControlsSize = 0;
  OFFSET_TABLE* Variables = nullptr;
  OFFSET_TABLE* PageIds = nullptr;
  std::span<const PACKAGE_LENGTH_ENTRY> PackageLengths;
  OFFSET_TABLE* GuidList = nullptr;
  SCREEN_STRINGS_RECORD* ScreenStrings = nullptr;
};
extern constinit COMPILED_SETUP_DATA Compiled;

// The tables in force become the compiled ones (all null without a blob).
void PointAtCompiledTables();

// The build lists. Pages are kept one buffer each; page i of the list is page number i + 1, the root page
// (number 0) being held apart.
struct BUILD_LISTS {
  PoolBuffer RootPage;
  PoolArray<PoolBuffer> Pages;
  PoolArray<VARIABLE_RECORD> Variables;
  PoolArray<PAGE_ID_RECORD> PageIds;
  bool Built = false;  // the lists hold a build
};
extern constinit BUILD_LISTS Lists;

// The control area of a build: records at 8-byte aligned offsets. ControlData points into it.
extern constinit PoolBuffer ControlArea;

extern constinit PoolArray<FORM_SET_RECORD> FormSetTable;
extern constinit PoolArray<EFI_HII_HANDLE> FormSetHandles;
extern constinit PoolArray<EFI_GUID> CompiledPageGuids;
extern constinit UINT32 RootGotoCount;

// A page of the build lists by number, the root page for 0; null when there is none.
PoolBuffer* ListPage(UINT32 pageNumber);
inline PAGE_RECORD& AsPage(PoolBuffer& page) { return *reinterpret_cast<PAGE_RECORD*>(page.data()); }
UINT32 ListPageCount();  // the root page included

// Appending to the lists. Each returns EFI_OUT_OF_RESOURCES when memory runs out.
EFI_STATUS AppendControl(const CONTROL_RECORD& record, UINT32& offset);
EFI_STATUS AppendControlOffset(PoolBuffer& page, UINT32 offset);
EFI_STATUS AppendPage(PoolBuffer page);
EFI_STATUS AppendVariable(const VARIABLE_RECORD& record, UINT32& index);
UINT32 AddPageId(const EFI_GUID& formSet, UINT16 classCode, UINT16 subclass);
EFI_STATUS AppendPageId(const PAGE_ID_RECORD& record, UINT32& index);
// A page record with room for its controls and none yet.
PoolBuffer NewPageRecord();
// The root page gets a goto to the page; separators keep seven gotos to a row.
EFI_STATUS AppendRootGoto(const CONTROL_RECORD& gotoRecord);

// Merging the lists into the tables in force, and taking them apart again.
EFI_STATUS MergePageIdTables();
EFI_STATUS MergeVariableTables();
EFI_STATUS MergePageTables();
EFI_STATUS SplitSetupTables();
EFI_STATUS ReparseFormSet(FORM_SET_RECORD& formSet);
EFI_STATUS ResolveGotoTarget(PAGE_RECORD& page, CONTROL_RECORD& control);

// The parser.
EFI_STATUS ParseFormsPackage(FORM_SET_RECORD& formSet);
void ScanFormSetClass(FORM_SET_RECORD& formSet);
UINT32 FindFormSetOfForm(const EFI_GUID& formSet, UINT16 classCode, UINT16 subclass, UINT16 formId);
EFI_STATUS FindVarStoreIndex(UINT16 varStoreId, EFI_HII_HANDLE handle, UINT32& index);
UINT16 GetCheckboxControlType(const CONTROL_RECORD& control);
EFI_STATUS ShowUnrecoverableError(const CHAR16* message);
UINT16 GetFormPage(UINT16 formId);
// A re-parsed form took the page number kept instead of discarded: the form map closes the gap.
void CloseFormPageGap(UINT16 formId, UINT16 kept, UINT16 discarded);
// Copies a typed value (givenWidth bytes of a BUFFER or REF) and returns its width; 0 when it has none.
UINTN ConvertIfrValue(UINT8 type, ByteView value, UINTN givenWidth, PoolBuffer& out,
                      const EFI_IFR_OP_HEADER* opcode);

// The first opcode of a package copy, behind its 4-byte header.
inline const EFI_IFR_OP_HEADER* FirstOpcode(const PoolBuffer& package) {
  return package.size() > 4 ? OpcodeAt(package.data(), 4) : nullptr;
}
const EFI_GUID* FormSetGuidOf(const PoolBuffer& package);

// Counts the changes of parsed form sets, by which a caller tells that the records it holds are stale.
extern constinit UINT64 FormsGeneration;

// Refresh events (callbacks); the GUID of the REFRESH_ID that the parser or the merge met last.
extern constinit EFI_GUID PendingRefreshGuid;
EFI_STATUS CreateRefreshEvent(const CONTROL_RECORD& control);
void CloseRefreshEventsOf(EFI_HII_HANDLE handle);

// Package notifications: while a removal is pending, pages and controls that the parser appends reuse
// the slots of the removed ones.
extern constinit bool FormSetRemovalPending;
bool ReusePage(PoolBuffer& page);
bool ReuseControlSlot(const CONTROL_RECORD& record, UINTN size, UINT32& offset);
EFI_STATUS RegisterPackageNotifications();
void UnregisterPackageNotifications();
void WriteDynamicPageCount();

// The page for the question accessors: the screen's current page, else AccessorCurrentPage.
UINT32 CurrentAccessorPage();
