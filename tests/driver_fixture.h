// What the test fixtures of the screen-drawing folders share: the driver's strings in English on a
// freshly powered-on host machine, and a text screen of the given size.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/firmware.h"
#include "screen/text_screen.h"
#include "support/hii_string.h"
#include "support/language.h"
#include "support/system.h"
#include "support/variable.h"

// The driver's globals point at the host, "PlatformLang" is en-US and the driver's package is in the
// HII database. Call it through ASSERT_NO_FATAL_FAILURE.
inline void StartDriverStrings() {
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
}

// The console in text mode `mode` and the driver's two screen buffers of that size.
inline void UseTextScreen(UINTN mode, UINT64 rows, UINT64 columns) {
  host::SetTextMode(mode);
  ScreenRows = rows;
  ScreenColumns = columns;
  ASSERT_EQ(AllocateScreenBuffers(), EFI_SUCCESS);
}
