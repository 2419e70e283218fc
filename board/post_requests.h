// What the board's hot-key request service and password guard share: the POST requests made so far.
#pragma once

#include "uefi/base.h"

bool IsPostRequestPending(UINT64 action);
void WithdrawPostRequest(UINT64 action);
