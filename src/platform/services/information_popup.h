// The two-column popup of label and value pairs that the platform publishes.
#pragma once

#include "support/text.h"

struct UI_OBJECT;
struct POPUP_LIST;

EFI_STATUS ShowInformationPopup(EFI_HII_HANDLE handle, UINT16 titleId, UINT16* ids, UINT64 idCount);
EFI_STATUS InstallInformationPopupProtocol();
void MarkInformationRowSelected(void* owner, UI_OBJECT* popup, void* selected);
// Breaks the text at the last blank, tab or line feed at or before the limit, else at the limit.
void SplitInformationValue(StringView text, UINT16 limit, PoolString& first, PoolString& rest);
EFI_STATUS DrawInformationPopup(POPUP_LIST* popup);
