// The host machine as setup sees it: the driver's strings and a 100 x 31 setup screen.
#pragma once

#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/firmware.h"
#include "host/stand_ins.h"
#include "screen/text_screen.h"
#include "support/hii_string.h"
#include "support/language.h"
#include "support/system.h"
#include "tests/driver_fixture.h"

class SetupTest : public host::FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartDriverStrings());
    ASSERT_NO_FATAL_FAILURE(UseTextScreen(2, 31, 100));
    host::InstallKeyCodeInput();
    ClearScreenBuffer(0x17);
  }

  // The characters of a row of the working screen.
  static std::u16string WorkingRow(UINTN row, UINTN column = 0, UINTN count = 100) {
    const CHAR16* start = WorkingScreen->Char + row * ScreenColumns + column;
    return std::u16string(start, start + count);
  }
};
