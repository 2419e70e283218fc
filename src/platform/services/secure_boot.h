// Requests from the operating system to switch Secure Boot on or to clear its keys, and what the setup
// pages are told about the key variables.
#pragma once

#include "uefi/base.h"

EFI_STATUS ProcessSecureBootRequests();
// EFI_SUCCESS when the code was typed and confirmed, EFI_ABORTED on Esc.
EFI_STATUS PromptSecureBootPassCode(UINT8* setup);
void DeleteSecureBootKeys();
EFI_STATUS PublishSecureBootState();
