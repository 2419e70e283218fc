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

class SetupTest : public host::FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    ProgramSystemTable = host::SystemTable();
    ProgramBootServices = host::BootServices();
    ProgramRuntimeServices = host::RuntimeServices();
    const std::string language = "en-US";
    host::PutVariable(u"PlatformLang", EFI_GLOBAL_VARIABLE, VARIABLE_BS_RT,
                      std::vector<UINT8>(language.begin(), language.end() + 1));
    RefreshCurrentLanguage();
    ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
    ProgramHiiHandle = host::AddPackageList(host::DriverStrings());
    BuildLanguageList();
    host::SetTextMode(2);
    ScreenRows = 31;
    ScreenColumns = 100;
    ASSERT_EQ(AllocateScreenBuffers(), EFI_SUCCESS);
    host::InstallKeyCodeInput();
    ClearScreenBuffer(0x17);
  }

  // The characters of a row of the working screen.
  static std::u16string WorkingRow(UINTN row, UINTN column = 0, UINTN count = 100) {
    const CHAR16* start = WorkingScreen->Char + row * ScreenColumns + column;
    return std::u16string(start, start + count);
  }
};
