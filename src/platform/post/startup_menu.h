// The startup menu: what ESC at POST brings up. It lists the POST function keys and hands the first one
// pressed to the hot-key request service as a request.
#pragma once

#include "uefi/oem/password_guard.h"

// The decision is the guard's for the menu; what the menu shows does not depend on it.
void RunStartupMenu(GUARD_DECISION decision);
