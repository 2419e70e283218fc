#include "platform/post/password_prompts.h"

#include <deque>

#include "fixture.h"
#include "uefi/oem/password_guard.h"

// The prompt-state SMI belongs to the platform's services; where they are not linked in, nothing is raised.
[[gnu::weak]] void RaisePromptStateSmi(UINT8) {}

namespace {

using ::testing::ElementsAre;

// A guard that answers the text prompt from a script and remembers what it was handed.
struct ScriptedGuard {
  static inline std::deque<std::pair<GUARD_DECISION, UINT64>> Answers;
  static inline std::vector<std::u16string> Typed;
  static inline GUARD_DECISION CheckAnswer = GUARD_PROMPT_TEXT;
  static inline UINT64 PromptKind = GUARD_PROMPT_SETUP;

  static GUARD_DECISION Check(GUARD_CODE, UINT64, PASSWORD_GUARD_INFO* info) {
    info->PromptKind = PromptKind;
    return CheckAnswer;
  }
  static GUARD_DECISION Verify(GUARD_CODE, void* input, PASSWORD_GUARD_INFO*, UINT64* message) {
    Typed.emplace_back(static_cast<const CHAR16*>(input));
    const auto [decision, code] = Answers.front();
    Answers.pop_front();
    *message = code;
    return decision;
  }
  static inline PASSWORD_GUARD_PROTOCOL Protocol{Check, Verify};
};

// A guard that takes keys one by one, as the alternate prompt hands them over.
struct KeyGuard {
  static inline KEY_CODE_DATA Seen{};
  static GUARD_DECISION Verify(GUARD_CODE, void* input, PASSWORD_GUARD_INFO*, UINT64*) {
    Seen = *static_cast<const KEY_CODE_DATA*>(input);
    return GUARD_GO_ON_ADMIN;
  }
};

class PasswordPromptTest : public PostTest {
 protected:
  bool UsesBoardGuard() const override { return false; }
  void SetUp() override {
    PostTest::SetUp();
    ScriptedGuard::Answers.clear();
    ScriptedGuard::Typed.clear();
    ScriptedGuard::CheckAnswer = GUARD_PROMPT_TEXT;
    ScriptedGuard::PromptKind = GUARD_PROMPT_SETUP;
  }
  static void InstallGuard() { host::Install(PASSWORD_GUARD_PROTOCOL::Guid, &ScriptedGuard::Protocol); }

  // Each entry is typed when the prompt waits for it: Enter empties the keyboard's buffer.
  static void TypeWhenAsked(const std::vector<std::u16string>& entries) {
    for (const std::u16string& entry : entries) host::WhenIdle([entry] { host::TypeText(entry); });
  }
};

TEST_F(PasswordPromptTest, HandsEachEntryToTheGuardUntilItDecides) {
  InstallGuard();
  ScriptedGuard::Answers = {{GUARD_TRY_AGAIN, GUARD_MESSAGE_WRONG}, {GUARD_GO_ON_USER, GUARD_MESSAGE_OK}};
  TypeWhenAsked({u"wrong\n", u"abx\b\bright\n"});
  PASSWORD_GUARD_INFO info{.PromptKind = GUARD_PROMPT_SETUP};
  EXPECT_EQ(PromptPasswordText(GUARD_SETUP, &info), GUARD_GO_ON_USER);
  EXPECT_THAT(ScriptedGuard::Typed, ElementsAre(u"wrong", u"aright"));
  EXPECT_TRUE(Shows(u"Enter Setup Password"));
  EXPECT_FALSE(Shows(u"right"));  // only the mask is shown
}

TEST_F(PasswordPromptTest, EscHandsOverAnEmptyPasswordAndLongEntriesStopAt32) {
  InstallGuard();
  ScriptedGuard::Answers = {{GUARD_TRY_AGAIN, GUARD_MESSAGE_WRONG}, {GUARD_GO_ON_ADMIN, GUARD_MESSAGE_OK}};
  host::TypeText(u"half");
  host::PressKey(SCAN_ESC);
  TypeWhenAsked({std::u16string(40, u'k') + u"\n"});
  PASSWORD_GUARD_INFO info{};
  EXPECT_EQ(PromptPasswordText(GUARD_SETUP, &info), GUARD_GO_ON_ADMIN);
  EXPECT_THAT(ScriptedGuard::Typed, ElementsAre(u"", std::u16string(32, u'k')));
}

TEST_F(PasswordPromptTest, HoweverManyTriesTheEntriesStayInsideTheBox) {
  InstallGuard();
  for (int attempt = 0; attempt < 9; ++attempt) {
    ScriptedGuard::Answers.push_back({GUARD_TRY_AGAIN, GUARD_MESSAGE_WRONG_WITH_NOTICE});
    TypeWhenAsked({u"x\n"});
  }
  ScriptedGuard::Answers.push_back({GUARD_GO_ON_USER, GUARD_MESSAGE_OK});
  TypeWhenAsked({u"y\n"});
  PASSWORD_GUARD_INFO info{};
  // Decision 3 leaves the box on the screen.
  ASSERT_EQ(PromptPasswordText(GUARD_SETUP, &info), GUARD_GO_ON_USER);
  FlushScreen();
  // The box spans rows 7 to 16 of the 25; nothing is drawn below it.
  for (UINTN row = 17; row < 25; ++row)
    EXPECT_EQ(host::ScreenLine(row).find_first_not_of(u' '), std::u16string::npos) << row;
}

TEST_F(PasswordPromptTest, TheAlternatePromptWithoutAGuardLocks) {
  PASSWORD_GUARD_INFO info{};
  EXPECT_EQ(PromptPasswordAlternate(GUARD_POWER_ON, &info), GUARD_LOCK);
  EXPECT_EQ(PromptPasswordText(GUARD_POWER_ON, &info), GUARD_LOCK);
}

TEST_F(PasswordPromptTest, OutsideTheAlternateModeTheAlternatePromptSendsOneF1) {
  InstallGuard();
  ScriptedGuard::Protocol.Verify = KeyGuard::Verify;
  PASSWORD_GUARD_INFO info{};
  EXPECT_EQ(PromptPasswordAlternate(GUARD_POWER_ON, &info), GUARD_GO_ON_ADMIN);
  ScriptedGuard::Protocol.Verify = ScriptedGuard::Verify;
  EXPECT_EQ(KeyGuard::Seen.ScanCode, SCAN_F1);
  EXPECT_EQ(KeyGuard::Seen.UnicodeChar, 0);
}

TEST_F(PasswordPromptTest, ThePowerOnCheckPutsTheCallersPriorityBack) {
  InstallGuard();
  ScriptedGuard::PromptKind = GUARD_PROMPT_POWER_ON;
  ScriptedGuard::Answers = {{GUARD_GO_ON_USER, GUARD_MESSAGE_OK}};
  // The POST keys are polled for a second first; the password is typed once the box is up.
  host::WhenIdleUntil([] {
    if (!Shows(u"Enter Power-on Password")) return false;
    host::TypeText(u"secret\n");
    return true;
  });
  const EFI_TPL entry = ProgramBootServices->RaiseTPL(TPL_CALLBACK);
  EXPECT_FALSE(CheckPowerOnPassword());
  EXPECT_EQ(host::CurrentTpl(), TPL_CALLBACK);
  ProgramBootServices->RestoreTPL(entry);
  EXPECT_THAT(ScriptedGuard::Typed, ElementsAre(u"secret"));
}

// The board's guard over the board's passwords.
class BoardGuardTest : public PostTest {};

TEST_F(BoardGuardTest, PowerOnAndSetupPasswordsAndTheLockAfterThreeWrongEntries) {
  auto& guard = *Locate<PASSWORD_GUARD_PROTOCOL>();
  PASSWORD_GUARD_INFO info{};
  UINT64 message = 0;
  const auto verify = [&](GUARD_CODE code, std::u16string typed) {
    return guard.Verify(code, typed.data(), &info, &message);
  };

  // Without passwords nothing is asked; setup goes on only when it was asked for.
  EXPECT_EQ(guard.Check(GUARD_POWER_ON, 0, &info), GUARD_GO_ON_ADMIN);
  EXPECT_NE(guard.Check(GUARD_SETUP, 0, &info), GUARD_GO_ON_ADMIN);
  Locate<HOT_KEY_REQUEST_PROTOCOL>()->SetRequest(POST_ACTION_SETUP, true);
  EXPECT_EQ(guard.Check(GUARD_SETUP, 0, &info), GUARD_GO_ON_ADMIN);

  ASSERT_TRUE(Passwords().Set(SETUP_PASSWORD_POWER_ON, u"opensesame"));
  ASSERT_TRUE(Passwords().Set(SETUP_PASSWORD_ADMIN, u"keeper"));
  ASSERT_EQ(guard.Check(GUARD_POWER_ON, 0, &info), GUARD_PROMPT_TEXT);
  EXPECT_EQ(info.PromptKind, GUARD_PROMPT_POWER_ON);
  EXPECT_EQ(verify(GUARD_POWER_ON, u"guess"), GUARD_TRY_AGAIN);
  EXPECT_EQ(message, GUARD_MESSAGE_WRONG);
  EXPECT_EQ(verify(GUARD_POWER_ON, u"opensesame"), GUARD_GO_ON_ADMIN);
  EXPECT_EQ(message, GUARD_MESSAGE_OK);
  EXPECT_EQ(guard.Check(GUARD_POWER_ON, 0, &info), GUARD_GO_ON_ADMIN);  // asked once a start
  // What the power-on password opens, it opens with user rights.
  Locate<HOT_KEY_REQUEST_PROTOCOL>()->SetRequest(POST_ACTION_BOOT_MENU, true);
  EXPECT_EQ(guard.Check(GUARD_BOOT_MENU, 0, &info), GUARD_GO_ON_USER);

  // Setup asks for the setup password; the power-on password gives user rights there.
  Locate<HOT_KEY_REQUEST_PROTOCOL>()->SetRequest(POST_ACTION_SETUP, true);
  ASSERT_EQ(guard.Check(GUARD_SETUP, 0, &info), GUARD_PROMPT_TEXT);
  EXPECT_EQ(info.PromptKind, GUARD_PROMPT_SETUP);
  EXPECT_EQ(verify(GUARD_SETUP, u"opensesame"), GUARD_GO_ON_USER);

  Locate<HOT_KEY_REQUEST_PROTOCOL>()->SetRequest(POST_ACTION_SETUP, true);
  ASSERT_EQ(guard.Check(GUARD_SETUP, 0, &info), GUARD_PROMPT_TEXT);
  EXPECT_EQ(verify(GUARD_SETUP, u"one"), GUARD_TRY_AGAIN);
  EXPECT_EQ(verify(GUARD_SETUP, u""), GUARD_TRY_AGAIN);
  EXPECT_EQ(verify(GUARD_SETUP, u"three"), GUARD_LOCK);
}

TEST_F(BoardGuardTest, PasswordsAreStoredSaltedAndHashedOutOfTheSystemsReach) {
  ASSERT_TRUE(Passwords().Set(SETUP_PASSWORD_ADMIN, u"hunter2"));
  const auto stored = host::FindVariable(u"PlatformPasswords", "5B1F0C7E-2D3A-4F68-9E41-7A6C2B8D0F13"_guid);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Attributes & EFI_VARIABLE_RUNTIME_ACCESS, 0u);
  const std::u16string clear = u"hunter2";
  const std::string bytes(stored->Data.begin(), stored->Data.end());
  EXPECT_EQ(bytes.find(std::string(reinterpret_cast<const char*>(clear.data()), clear.size() * 2)),
            std::string::npos);

  // The same password twice gets another salt, and so another hash.
  ASSERT_TRUE(Passwords().Set(SETUP_PASSWORD_POWER_ON, u"hunter2"));
  const auto both = host::FindVariable(u"PlatformPasswords", "5B1F0C7E-2D3A-4F68-9E41-7A6C2B8D0F13"_guid);
  EXPECT_FALSE(std::equal(both->Data.begin() + 1, both->Data.begin() + 49, both->Data.begin() + 50));

  EXPECT_TRUE(Passwords().Verify(SETUP_PASSWORD_ADMIN, u"hunter2"));
  EXPECT_FALSE(Passwords().Verify(SETUP_PASSWORD_ADMIN, u"hunter3"));
}

TEST_F(BoardGuardTest, ChangingASetupPassword) {
  EXPECT_EQ(ChangeSetupPassword(SETUP_PASSWORD_ADMIN, u"", u"first"), EFI_SUCCESS);
  EXPECT_EQ(ChangeSetupPassword(SETUP_PASSWORD_ADMIN, u"wrong", u"second"), EFI_ACCESS_DENIED);
  EXPECT_EQ(ChangeSetupPassword(SETUP_PASSWORD_ADMIN, u"first", u"second"), EFI_SUCCESS);
  EXPECT_TRUE(Passwords().Verify(SETUP_PASSWORD_ADMIN, u"second"));
  // An empty new password clears it, once the old one was given.
  EXPECT_EQ(ChangeSetupPassword(SETUP_PASSWORD_ADMIN, u"second", u""), EFI_SUCCESS);
  EXPECT_FALSE(Passwords().IsInstalled(SETUP_PASSWORD_ADMIN));

  ASSERT_EQ(WritePasswordStatus(), EFI_SUCCESS);
  const auto status = host::FindVariable(u"BvPasswordStatus", "D1B4CC2A-C71E-4EFB-BEBF-922756FB216D"_guid);
  ASSERT_TRUE(status);
  EXPECT_THAT(status->Data, ElementsAre(0, 0));
}

}  // namespace
