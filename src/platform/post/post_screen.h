// The graphics POST screen: the product logo in a high graphics mode, the POST prompts in graphics text,
// and at start-up the key and arrow glyphs of the password prompts and the platform's boot-flow table.
#pragma once

#include "support/text.h"

EFI_STATUS InstallPasswordGlyphFont();
void AppendProgramString(EFI_STRING_ID id, StringView text);

void DrawPostLogo();
void DrawPostPrompts();
void SelectPostGraphicsMode();
EFI_STATUS DrawPostGraphicsText(const CHAR16* text, UINT64 x, UINT64 y, UINT32 alignment, UINT32 foreground,
                                UINT32 background);
void RestorePostGraphicsMode();
