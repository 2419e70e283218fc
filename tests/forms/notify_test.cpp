// Driver callbacks, and drivers that add, remove and replace their forms while setup data exists.
#include <functional>

#include "forms/upcalls.h"
#include "support/hii_string.h"
#include "tests/forms/forms_fixture.h"

namespace forms_test {
namespace {

// Runs the browser's callback and package-notification code against a driver that records its
// calls. Each test starts from setup data built from one published form set and a zeroed 64-byte
// store, then runs a question's callback or changes the HII database and has the queue processed.
// The recorder also notes what the cache held during a call, so the tests can check the order of
// calls and the cache around them.
constexpr EFI_GUID FORM_SET = "1A2B3C4D-5E6F-4071-8293-A4B5C6D7E8F9"_guid;
constexpr EFI_GUID LIST = "2B3C4D5E-6F70-4182-93A4-B5C6D7E8F90A"_guid;
constexpr UINT16 STORE = 1;
constexpr UINT16 CHOICE = 0x10;    // a one-of with a callback
constexpr UINT16 SECRET = 0x11;    // a password with a callback
constexpr UINT16 RELOADER = 0x12;  // an action whose callback replaces the forms
constexpr EFI_STRING_ID OLD_PROMPT = 2, NEW_PROMPT = 3;

// The prompt id is the sole difference between the instances. Question and form ids stay the same,
// so the same lookups work after a replacement, and PromptId tells which package the records came
// from.
template <EFI_STRING_ID Prompt>
constexpr auto Forms = BuildFormsPackage<1024>([](IfrBuilder& ifr) {
  ifr.FormSet(FORM_SET, 1, 1);
  ifr.VarStore(FORM_SET, STORE, 64, "Store");
  ifr.Form(1, 1);
  ifr.OneOf({Prompt, 1, CHOICE, STORE, 0, EFI_IFR_FLAG_CALLBACK}, EFI_IFR_TYPE_NUM_SIZE_8);
  ifr.Option(1, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1);
  ifr.Option(1, 0, EFI_IFR_TYPE_NUM_SIZE_8, 2);
  ifr.End();
  ifr.Password({Prompt, 1, SECRET, STORE, 8, EFI_IFR_FLAG_CALLBACK}, 0, 8);
  ifr.Action({Prompt, 1, RELOADER, STORE, 0, EFI_IFR_FLAG_CALLBACK});
  // Form 2 gets its page only further on, and the link must point at that page again after the
  // forms are replaced.
  ifr.Ref({Prompt, 1, 0x13}, 2);
  ifr.End();
  ifr.Form(2, 1);
  ifr.Text(Prompt);
  ifr.End();
  ifr.End();
});

struct CALL {
  EFI_BROWSER_ACTION Action;
  UINT16 Question;
  UINT8 Type;
  UINT64 Value;
  UINT8 CachedThen;
  std::u16string Text;  // the text of a STRING value when the driver got it
};

// A driver's configuration access that records its calls and does what the test asks of it.
struct RecordingDriver {
  EFI_HII_CONFIG_ACCESS_PROTOCOL Access{nullptr, nullptr, &Callback};
  std::vector<CALL> Calls;
  EFI_STATUS Answer = EFI_SUCCESS;
  std::function<void()> During;
  EFI_HII_HANDLE Hii = nullptr;
  UINT32 Variable = 0;

  // The protocol takes a plain function, so Callback finds its recorder here; the pointer must be
  // set before the first call.
  static RecordingDriver* Current;
  static EFI_STATUS Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, EFI_BROWSER_ACTION action,
                             EFI_QUESTION_ID question, UINT8 type, EFI_IFR_TYPE_VALUE* value,
                             EFI_BROWSER_ACTION_REQUEST*) {
    RecordingDriver& self = *Current;
    UINT8 cached = 0;
    ReadVariableCache(self.Variable, 0, 1, &cached);
    // The whole union is read as 64 bits, so a test that expects 2 from the 8-bit one-of also
    // needs the upper bytes to be zero. A null value is recorded as 0.
    CALL call{action, question, type, value ? value->u64 : 0, cached, {}};
    // The text is copied during the call, since the password's string is emptied once the callback
    // is over.
    if (type == EFI_IFR_TYPE_STRING) call.Text = GetHiiString(self.Hii, value->string).view();
    self.Calls.push_back(call);
    // The hook runs after the call is recorded and before the driver answers, so it can replace
    // the forms while the browser is still inside the callback.
    if (self.During) self.During();
    return self.Answer;
  }
};
RecordingDriver* RecordingDriver::Current = nullptr;

class NotifyTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    RecordingDriver::Current = &driver_;
    published_ = PublishForms(List<OLD_PROMPT>(), &driver_.Access);
    driver_.Hii = published_.Hii;
    ASSERT_EQ(BuildSetupDataAndCache(), EFI_SUCCESS);
    driver_.Variable = FindControl(CHOICE)->VariableIndex;
    // The driver answers no ExtractConfig, so the store starts out as zeros in the cache.
    const std::vector<UINT8> zeros(64);
    ASSERT_EQ(WriteVariableCache(driver_.Variable, 0, zeros.size(), zeros.data()), EFI_SUCCESS);
  }

  template <EFI_STRING_ID Prompt>
  static std::vector<UINT8> List() {
    return PackageList(LIST, Forms<Prompt>.Span(), {u"English", u"Old", u"New"});
  }

  void Update(const std::vector<UINT8>& list) {
    HiiDatabaseProtocol->UpdatePackageList(HiiDatabaseProtocol, published_.Hii,
                                           reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()));
  }

  // The user changes the callback one-of: the value from before the edit is kept for the callback.
  void EditChoice(UINT8 from, UINT8 to) {
    // The order matters: SaveCallbackValue has to find the old value in the cache. EditChoice(1,
    // 2) writes 1, saves it, then writes 2; saving last would keep 2 as the old value.
    WriteVariableCache(driver_.Variable, 0, 1, &from);
    SaveCallbackValue(FindControl(CHOICE));
    WriteVariableCache(driver_.Variable, 0, 1, &to);
  }

  RecordingDriver driver_;
  FormsDriver published_;
};

TEST_F(NotifyTest, ChangedOneOfSeesTheOldValueWhileTheDriverDecides) {
  EditChoice(1, 2);

  ASSERT_EQ(RunControlCallback(*FindControl(CHOICE), CHOICE, 0, EFI_BROWSER_ACTION_CHANGED), EFI_SUCCESS);
  ASSERT_EQ(driver_.Calls.size(), 2u);
  EXPECT_EQ(driver_.Calls[0].Action, EFI_BROWSER_ACTION_CHANGING);
  EXPECT_EQ(driver_.Calls[0].Value, 2u);
  // The new value 2 travels in the argument while the cache is back at 1 for the CHANGING call.
  EXPECT_EQ(driver_.Calls[0].CachedThen, 1);
  EXPECT_EQ(driver_.Calls[1].Action, EFI_BROWSER_ACTION_CHANGED);
  EXPECT_EQ(driver_.Calls[1].Value, 2u);
  EXPECT_EQ(CacheBytes(driver_.Variable)[0], 2);
}

TEST_F(NotifyTest, RefusedChangeKeepsTheOldValue) {
  EditChoice(1, 2);
  driver_.Answer = EFI_ACCESS_DENIED;

  EXPECT_EQ(RunControlCallback(*FindControl(CHOICE), CHOICE, 0, EFI_BROWSER_ACTION_CHANGED),
            EFI_ACCESS_DENIED);
  EXPECT_EQ(driver_.Calls.size(), 1u) << "no CHANGED";
  EXPECT_EQ(CacheBytes(driver_.Variable)[0], 1);
  // An unknown action is turned down without reaching the driver, so the count stays at 1.
  EXPECT_EQ(RunControlCallback(*FindControl(CHOICE), CHOICE, 0, 0x7777), EFI_UNSUPPORTED);
  EXPECT_EQ(driver_.Calls.size(), 1u);
}

TEST_F(NotifyTest, ADriverThatDoesNotHandleChangingStillSeesTheChange) {
  EditChoice(1, 2);
  // The recorder gives this answer to both calls, and neither may stop the change or become the
  // result.
  driver_.Answer = EFI_UNSUPPORTED;

  EXPECT_EQ(RunControlCallback(*FindControl(CHOICE), CHOICE, 0, EFI_BROWSER_ACTION_CHANGED), EFI_SUCCESS);
  ASSERT_EQ(driver_.Calls.size(), 2u);
  EXPECT_EQ(driver_.Calls[1].Action, EFI_BROWSER_ACTION_CHANGED);
  EXPECT_EQ(CacheBytes(driver_.Variable)[0], 2);
}

TEST_F(NotifyTest, PasswordStringIsEmptiedAfterTheCall) {
  ASSERT_EQ(SetPendingPasswordText(u"hunter2"), EFI_SUCCESS);
  ASSERT_EQ(RunControlCallback(*FindControl(SECRET), SECRET, 0, EFI_BROWSER_ACTION_CHANGING), EFI_SUCCESS);
  ASSERT_FALSE(driver_.Calls.empty());
  EXPECT_EQ(driver_.Calls[0].Type, EFI_IFR_TYPE_STRING);
  EXPECT_EQ(driver_.Calls[0].Text, u"hunter2");
  const auto carrier = static_cast<EFI_STRING_ID>(driver_.Calls[0].Value);
  EXPECT_EQ(GetHiiString(published_.Hii, carrier).view(), u"") << "the database no longer holds the password";
}

TEST_F(NotifyTest, FormsReplacedInsideACallbackKeepTheirPage) {
  const UINT32 page = FindPage(1, published_.Hii)->PageNumber;
  const UINT32 pages = PageCount();
  driver_.During = [&] { Update(List<NEW_PROMPT>()); };

  ASSERT_EQ(RunControlCallback(*FindControl(RELOADER), RELOADER, 0, EFI_BROWSER_ACTION_CHANGING),
            EFI_SUCCESS);
  // The page is looked up again because the replacement rebuilds the records; the old number was
  // kept as a plain value.
  const PAGE_RECORD* after = FindPage(1, published_.Hii);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->PageNumber, page);
  EXPECT_EQ(PageCount(), pages) << "the new pages took the old slots";
  EXPECT_EQ(FindControl(CHOICE)->PromptId, NEW_PROMPT);
  EXPECT_EQ(FindControl(0x13)->DestinationPage, FindPage(2, published_.Hii)->PageNumber);
  // The test does not call ProcessPackageNotifications, so the callback run itself must have
  // applied the replacement.
  EXPECT_FALSE(PackageNotificationsPending);
}

TEST_F(NotifyTest, QueuedReportsThatCancelOutAreDropped) {
  // Added and removed again before processing: neither is applied.
  const FormsDriver other = PublishForms(PackageList("3C4D5E6F-7081-4293-A4B5-C6D7E8F90A1B"_guid,
                                                     Forms<OLD_PROMPT>.Span(), {u"English", u"Old", u"New"}));
  HiiDatabaseProtocol->RemovePackageList(HiiDatabaseProtocol, other.Hii);
  // Two replacements of the same form set: only the newer is applied.
  Update(List<OLD_PROMPT>());
  Update(List<NEW_PROMPT>());
  EXPECT_TRUE(PackageNotificationsPending);
  const UINT32 pages = PageCount();

  EXPECT_EQ(ProcessPackageNotifications(), EFI_SUCCESS);
  EXPECT_EQ(FindPage(1, other.Hii), nullptr);
  EXPECT_EQ(FindControl(CHOICE)->PromptId, NEW_PROMPT);
  EXPECT_EQ(PageCount(), pages);
  // The first pass emptied the queue, and an empty queue is reported as EFI_NOT_FOUND.
  EXPECT_EQ(ProcessPackageNotifications(), EFI_NOT_FOUND);
  EXPECT_FALSE(PackageNotificationsPending);
}

TEST_F(NotifyTest, RemovedFormSetLeavesNoPointerIntoItsPackage) {
  // The number is taken first, as the page loses its handle and can no longer be found by it.
  const UINT32 page = FindPage(1, published_.Hii)->PageNumber;
  HiiDatabaseProtocol->RemovePackageList(HiiDatabaseProtocol, published_.Hii);
  ASSERT_EQ(ProcessPackageNotifications(), EFI_SUCCESS);
  ASSERT_EQ(FinalizeRemovedFormSets(), EFI_SUCCESS);
  PAGE_RECORD* dead = nullptr;
  ASSERT_EQ(GetPageInfo(page, &dead), EFI_SUCCESS);
  EXPECT_EQ(dead->HiiHandle, nullptr);
  // The page keeps its slot, but Opcode and Conditional pointed into the removed package and must
  // be null. A control without a condition counts as COND_NORMAL.
  for (UINT32 i = 0; i < dead->ControlCount; ++i) {
    EXPECT_EQ(PageControl(*dead, i)->Opcode, nullptr);
    EXPECT_EQ(PageControl(*dead, i)->Conditional, nullptr);
    EXPECT_EQ(GetControlCondition(*PageControl(*dead, i)), COND_NORMAL);
  }
}

}  // namespace
}  // namespace forms_test
