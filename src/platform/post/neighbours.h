// Flags of the platform layer that POST keeps and the platform's services also set.
#pragma once

#include "uefi/base.h"

extern constinit UINT8 DiagnosticsRunning;  // a diagnostics run is under way: the POST hot keys rest
extern constinit BOOLEAN RecoveryFound;     // the recovery scan found a recovery environment
