// The host machine, with the support library pointed at it.
#pragma once

#include "host/firmware.h"
#include "support/system.h"

class SupportTest : public host::FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    // A test may have ended boot services, so the pointers are set again rather than initialised once.
    ProgramSystemTable = host::SystemTable();
    ProgramBootServices = host::BootServices();
    ProgramRuntimeServices = host::RuntimeServices();
  }
};
