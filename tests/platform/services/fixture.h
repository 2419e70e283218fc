// A machine for the platform services: the firmware's tables in the driver's globals, and helpers to read
// and set the variables that the services keep.
#pragma once

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "host/firmware.h"
#include "support/system.h"
#include "support/variable.h"
#include "tests/driver_fixture.h"

class ServicesTest : public host::FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    ConnectDriverToHost();
  }

  static void Put(const VARIABLE_ID& id, std::vector<UINT8> data, UINT32 attributes = VARIABLE_NV_BS_RT) {
    host::PutVariable(id.Name, id.Guid, attributes, data);
  }

  // Empty when the variable is missing.
  static std::vector<UINT8> Stored(const VARIABLE_ID& id) {
    const auto variable = host::FindVariable(id.Name, id.Guid);
    return variable ? variable->Data : std::vector<UINT8>{};
  }
};
