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

// The driver's service pointers aim at the host's tables, as the driver's entry sets them. A test may
// have ended boot services, so fixtures set them again in each SetUp rather than once.
inline void ConnectDriverToHost() {
  ProgramSystemTable = host::SystemTable();
  ProgramBootServices = host::BootServices();
  ProgramRuntimeServices = host::RuntimeServices();
}

// "PlatformLang" is en-US and the driver's package is in the HII database, as the driver's start
// registers it. Call it through ASSERT_NO_FATAL_FAILURE.
inline void UseDriverStrings() {
  const std::string language = "en-US";
  host::PutVariable(u"PlatformLang", EFI_GLOBAL_VARIABLE, VARIABLE_BS_RT,
                    std::vector<UINT8>(language.begin(), language.end() + 1));
  RefreshCurrentLanguage();
  ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
  ProgramHiiHandle = host::AddPackageList(host::DriverStrings());
  ASSERT_NE(ProgramHiiHandle, nullptr);
}

// The driver's globals point at the host, its strings are registered and its language list is built.
// Call it through ASSERT_NO_FATAL_FAILURE.
inline void StartDriverStrings() {
  ConnectDriverToHost();
  ASSERT_NO_FATAL_FAILURE(UseDriverStrings());
  BuildLanguageList();
}

// The console in text mode `mode` and the driver's two screen buffers of that size.
inline void UseTextScreen(UINTN mode, UINT64 rows, UINT64 columns) {
  host::SetTextMode(mode);
  ScreenRows = rows;
  ScreenColumns = columns;
  ASSERT_EQ(AllocateScreenBuffers(), EFI_SUCCESS);
}
