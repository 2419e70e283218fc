// What the console start-up calls in the folders after it: the boot manager's hooks, key options, POST
// state and setup password record, and the browser's driver-health count. Those folders define these.
#pragma once

#include "support/pool.h"
#include "uefi/base.h"

// The boot manager's progress through POST; the console start-up sets the text-screen and logo states.
enum POST_STATE : UINT64;
extern constinit POST_STATE PostState;

// Hook dispatch entries.
void InvokeDrawLogoHook();
bool InvokeCheckPostPasswordHook();  // true: a handler drew on the screen
void InvokeCheckPostKeysHook(EFI_EVENT event, void* context);
void InvokeConsoleReadyHook();
void InvokePostScreenDrawnHook();

// Rebuilds the Key#### hot keys.
void LoadKeyOptions();

// A copy of the setup password record; its byte 128 says whether the boot is quiet.
PoolBuffer GetSetupPasswordRecord();

// Publishes the number of driver-health instances to setup.
void UpdateDriverHealthCount();
