// The host machine as the board leaves it for POST: the driver's strings, an 80 x 25 text screen, and the
// board's key-code input, hot-key requests, password guard and setup passwords.
#pragma once

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "board/board.h"
#include "board/post_requests.h"
#include "boot/boot_manager.h"
#include "boot/post_services.h"
#include "host/firmware.h"
#include "platform/post/hot_keys.h"
#include "platform/post/post_flow.h"
#include "screen/post_area.h"
#include "screen/text_screen.h"
#include "support/hii_string.h"
#include "support/language.h"
#include "support/protocol.h"
#include "support/system.h"
#include "tests/driver_fixture.h"
#include "uefi/oem/hot_key_request.h"
#include "uefi/oem/setup_password.h"

class PostTest : public host::FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartDriverStrings());
    ASSERT_NO_FATAL_FAILURE(UseTextScreen(0, 25, 80));
    ClearScreenBuffer(0x07);
    PostOutputAllowed = 1;

    host::Install(POST_SERVICES_PROTOCOL::Guid, &PostServices);
    ASSERT_EQ(InstallKeyCodeInput(), EFI_SUCCESS);
    ASSERT_EQ(InstallHotKeyRequests(), EFI_SUCCESS);
    if (UsesBoardGuard()) {
      ASSERT_EQ(InstallPasswordGuard(), EFI_SUCCESS);
    }
    ASSERT_EQ(InstallSetupPasswords(), EFI_SUCCESS);
    // What an earlier POST of this process asked for is forgotten.
    for (UINT64 action = 1; action < 32; ++action) WithdrawPostRequest(action);
    CurrentBootFlow = 0;
    CurrentBootFlowMirror = 0;
    SetupRequested = 0;
    DiagnosticsRequested = 0;
    SystemInfoRequested = 0;
    PostModeFlags = 0;
  }

  void TearDown() override { ControlKeyFilter(nullptr, nullptr); }

  // A test that brings a guard of its own says so.
  virtual bool UsesBoardGuard() const { return true; }

  static SETUP_PASSWORD_PROTOCOL& Passwords() { return *Locate<SETUP_PASSWORD_PROTOCOL>(); }

  static bool Shows(std::u16string_view text) {
    FlushScreen();
    return host::ScreenShows(text);
  }
};
