// Configuration routing: the variables of drivers' form sets that are no plain UEFI variables are read and
// written through HII configuration strings, and a driver's callback may ask for a form to be submitted
// or discarded.
#pragma once

#include "support/text.h"  // before the forms headers, which use it

#include "forms/upcalls.h"

// Set around every call into a driver, so that the driver may call BrowserCallback. A nested call leaves
// ConfigCallActive set, because each call puts back the value it found.
extern constinit EFI_HII_HANDLE ConfigCallHandle;
extern constinit UINT32 ConfigCallVariable;

// Set when an action request discards a form: the callback's value is then not written back.
extern constinit bool DiscardCallbackValue;

// The pages one submit or discard walk has handled; emptied after every action request.
extern constinit PoolArray<UINT32> VisitedPages;

// "GUID=...&NAME=...&PATH=..." for a storage of the driver. An error of the driver's device path is
// returned.
EFI_STATUS BuildConfigHeader(PoolString& header, const EFI_GUID& guid, const CHAR16* name, EFI_HANDLE driver);
// The header of the variable's storage, for the driver of its package list.
EFI_STATUS GetVariableConfigHeader(const VARIABLE_RECORD& variable, PoolString& header);
EFI_STATUS AppendOffsetWidth(PoolString& header, UINTN offset, UINTN width);

// EFI_NOT_FOUND unless the response has the routing part and, for a block storage, the block's fields,
// in their order.
EFI_STATUS ValidateConfigResponse(StringView response, bool nameValue);

EFI_STATUS DecodeHexValue(PoolBuffer& bytes, StringView text);
EFI_STATUS DecodeNameValue(PoolBuffer& bytes, StringView text, UINTN width);

// The status of RouteConfig for the whole value of the variable.
EFI_STATUS RouteVariableConfig(const VARIABLE_RECORD& variable, ByteView data);

EFI_STATUS GetPageControl(UINT32 pageNumber, UINT32 n, CONTROL_RECORD** control);
EFI_STATUS GetPageControlCount(UINT32 pageNumber, UINT32& count);
bool IsPageVisited(UINT32 pageNumber);

// Store, or reload from the store, the questions of the page and of the pages it leads to.
EFI_STATUS SubmitPageValues(UINT32 pageNumber);
EFI_STATUS DiscardPageValues(UINT32 pageNumber);
