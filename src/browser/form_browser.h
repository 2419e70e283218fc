// The platform's form browser: EFI_FORM_BROWSER2_PROTOCOL, through which other drivers show their forms
// (SendForm) and read or change the browser's copy of their storage from their callbacks
// (BrowserCallback).
#pragma once

#include "browser/variable_cache.h"

// The instance that the driver installs. RemoveFormBrowser2 and GetFormBrowser2Instance are declared
// with the boot manager's calls.
extern const EFI_FORM_BROWSER2_PROTOCOL FormBrowser2;

EFI_STATUS SendForm(const EFI_FORM_BROWSER2_PROTOCOL* self, EFI_HII_HANDLE* handles, UINTN handleCount,
                    EFI_GUID* formSetGuid, EFI_FORM_ID formId, const EFI_SCREEN_DESCRIPTOR* screen,
                    EFI_BROWSER_ACTION_REQUEST* actionRequest);

EFI_STATUS BrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL* self, UINTN* resultsDataSize,
                           EFI_STRING resultsData, BOOLEAN retrieveData, const EFI_GUID* variableGuid,
                           const CHAR16* variableName);

// The configuration string of the whole variable: "<header>&OFFSET=0&WIDTH=<size>&VALUE=<bytes>".
EFI_STATUS BlockToConfigResults(const VARIABLE_RECORD& variable, ByteView data, StringView header,
                                PoolString& configuration);
// The value of a one-block response. An undecodable value gives no bytes.
EFI_STATUS ConfigToBlockResults(PoolBuffer& bytes, StringView response);
// Writes each "&OFFSET=..&WIDTH=..&VALUE=.." block of a configuration at its own place in the variable's
// bytes; the bytes that no block names stay. A block outside the variable is refused.
EFI_STATUS ApplyConfigBlocks(PoolBuffer& variable, StringView configuration);
