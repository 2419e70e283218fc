// The host machine, with the support library pointed at it.
#pragma once

#include "host/firmware.h"
#include "tests/driver_fixture.h"

class SupportTest : public host::FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    ConnectDriverToHost();
  }
};
