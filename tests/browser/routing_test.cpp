#include "browser/routing.h"

#include "browser/form_browser.h"
#include "browser/load_save.h"
#include "fixture.h"
#include "support/protocol.h"

namespace {

using ::testing::ElementsAre;

constexpr EFI_GUID StoreGuid = "5C0FE2D1-9A44-4E8B-8E71-6B2A1F0C9D33"_guid;

// A driver whose form set keeps an 8-byte buffer storage "Knobs", reached through configuration routing.
struct FakeConfigDriver {
  EFI_HII_CONFIG_ACCESS_PROTOCOL Access{ExtractConfig, RouteConfig, Callback};
  std::vector<UINT8> Bytes = std::vector<UINT8>(8, 0);
  UINTN AnswerSize = 8;  // a driver may answer with less than it declares
  std::vector<std::u16string> Requests;
  bool SawBrowserCallbackAllowed = false;
  std::u16string NameValue;  // the answer to a request for a name/value storage
  // A driver that answers for its storage only under a name of its own, not the one its form declares.
  std::u16string AnswersTo;
  EFI_HANDLE Handle = nullptr;

  std::u16string OwnHeader() const {
    PoolString header;
    BuildConfigHeader(header, StoreGuid, AnswersTo.c_str(), Handle);
    return std::u16string(header.view());
  }
  bool Refuses(const CHAR16* config) const {
    return !AnswersTo.empty() && !std::u16string_view(config).starts_with(OwnHeader());
  }

  FakeConfigDriver() { Current = this; }
  ~FakeConfigDriver() { Current = nullptr; }
  static inline FakeConfigDriver* Current = nullptr;

  static EFI_STATUS ExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const CHAR16* request,
                                  EFI_STRING* progress, EFI_STRING* results) {
    // Asked for everything, a driver with a name of its own tells its header.
    if (!request && Current->AnswersTo.empty()) return EFI_NOT_FOUND;
    const std::u16string asked = request ? request : Current->OwnHeader();
    if (request && Current->Refuses(request)) return EFI_NOT_FOUND;
    request = asked.c_str();
    Current->Requests.emplace_back(request);
    Current->SawBrowserCallbackAllowed = ConfigCallActive;
    if (!Current->NameValue.empty()) {
      *results = DuplicateString(std::u16string(request) + u"=" + Current->NameValue).Release();
      return EFI_SUCCESS;
    }
    // The request asks for the whole storage; answer with what the driver has.
    std::u16string answer(request);
    answer = answer.substr(0, answer.find(u"&OFFSET="));
    const PoolString width = Format(u"&OFFSET=0&WIDTH=%lx", Current->AnswerSize);
    answer += width.view();
    EFI_STRING config = nullptr;
    const EFI_STATUS status = HiiConfigRoutingProtocol->BlockToConfig(HiiConfigRoutingProtocol,
                                                                      answer.c_str(), Current->Bytes.data(),
                                                                      Current->AnswerSize, &config, progress);
    if (!EFI_ERROR(status) && asked == Current->OwnHeader()) {
      // Everything the driver has includes its defaults, under the same header.
      const PoolString settings = PoolString::Adopt(config);
      const std::u16string all = std::u16string(settings.view()) + u"&" + Current->OwnHeader() +
                                 u"&ALTCFG=0000&OFFSET=0&WIDTH=0008&VALUE=0000000000000000";
      config = DuplicateString(all).Release();
    }
    *results = config;
    return status;
  }

  static EFI_STATUS RouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const CHAR16* configuration,
                                EFI_STRING* progress) {
    if (Current->Refuses(configuration)) return EFI_NOT_FOUND;
    UINTN size = Current->Bytes.size();
    return HiiConfigRoutingProtocol->ConfigToBlock(HiiConfigRoutingProtocol, configuration,
                                                   Current->Bytes.data(), &size, progress);
  }

  static EFI_STATUS Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, EFI_BROWSER_ACTION, EFI_QUESTION_ID,
                             UINT8, EFI_IFR_TYPE_VALUE*, EFI_BROWSER_ACTION_REQUEST*) {
    return EFI_UNSUPPORTED;
  }
};

// A vendor node and the end node.
struct [[gnu::packed]] DRIVER_PATH {
  EFI_DEVICE_PATH Vendor{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20};
  EFI_GUID Guid = "AB0C1D2E-3F40-4152-8364-758697A8B9CA"_guid;
  EFI_DEVICE_PATH End{END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4};
};

class RoutingTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    UseOwnStrings();
    ASSERT_EQ(InstallProtocol(driverHandle_, path_.Vendor), EFI_SUCCESS);
    ASSERT_EQ(InstallProtocol(driverHandle_, driver_.Access), EFI_SUCCESS);
    // An empty package list: a header and the end package.
    std::vector<UINT8> list(20 + 4, 0);
    list[16] = 24;
    list[20] = 4;
    list[23] = 0xDF;
    package_ = host::AddPackageList(list, driverHandle_);
    ASSERT_NE(package_, nullptr);

    std::vector<TEST_VARIABLE> variables(2);
    variables[0] = {u"Knobs", 0, StoreGuid, 8};
    variables[1] = {u"Plain", VARIABLE_FLAG_EFI_VARSTORE};
    UseVariables(variables);
    Record(0).HiiHandle = package_;
  }

  EFI_HANDLE driverHandle_ = nullptr;
  DRIVER_PATH path_;
  FakeConfigDriver driver_;
  EFI_HII_HANDLE package_ = nullptr;
};

TEST_F(RoutingTest, ABufferStorageIsReadAndSavedThroughItsDriver) {
  driver_.Bytes = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(LoadVariableCache(nullptr), EFI_SUCCESS);
  EXPECT_THAT(Cached(0), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
  ASSERT_FALSE(driver_.Requests.empty());
  EXPECT_TRUE(driver_.Requests[0].starts_with(u"GUID="));
  EXPECT_NE(driver_.Requests[0].find(u"&NAME="), std::u16string::npos);
  EXPECT_TRUE(driver_.Requests[0].ends_with(u"&OFFSET=0&WIDTH=8"));
  EXPECT_TRUE(driver_.SawBrowserCallbackAllowed);
  EXPECT_FALSE(ConfigCallActive);  // put back after the call

  const UINT8 changed[] = {0xAB, 0xCD};
  ASSERT_EQ(WriteVariableCache(0, 2, sizeof(changed), changed), EFI_SUCCESS);
  EXPECT_THAT(driver_.Bytes, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));  // not before the save
  ASSERT_TRUE(SaveChanges(nullptr));
  EXPECT_THAT(driver_.Bytes, ElementsAre(1, 2, 0xAB, 0xCD, 5, 6, 7, 8));
}

TEST_F(RoutingTest, AShortAnswerIsNeverReadPastItsEnd) {
  driver_.Bytes = {1, 2, 3, 4, 5, 6, 7, 8};
  driver_.AnswerSize = 3;
  ASSERT_EQ(LoadVariableCache(nullptr), EFI_SUCCESS);
  EXPECT_THAT(Cached(0), ElementsAre(1, 2, 3));
  UINT8 bytes[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  ASSERT_EQ(ReadVariableCache(0, 2, sizeof(bytes), bytes), EFI_SUCCESS);
  EXPECT_THAT(bytes, ElementsAre(3, 0, 0, 0));
}

TEST_F(RoutingTest, ADriverThatAnswersUnderANameOfItsOwnIsReadAndSavedUnderThatName) {
  driver_.AnswersTo = u"KnobState";
  driver_.Handle = driverHandle_;
  driver_.Bytes = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(LoadVariableCache(nullptr), EFI_SUCCESS);
  EXPECT_THAT(Cached(0), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));

  const UINT8 changed[] = {0xAB, 0xCD};
  ASSERT_EQ(WriteVariableCache(0, 2, sizeof(changed), changed), EFI_SUCCESS);
  ASSERT_TRUE(SaveChanges(nullptr));
  EXPECT_THAT(driver_.Bytes, ElementsAre(1, 2, 0xAB, 0xCD, 5, 6, 7, 8));
}

TEST_F(RoutingTest, ANameOfTheDriversOwnIsTakenOnlyWhenItCanBeNoOtherStore) {
  struct CASE {
    const char16_t* AnswersTo;
    UINTN AnswerSize;
  };
  // Another store of the same form set, and an answer that does not cover the store.
  for (const CASE& test : {CASE{u"Plain", 8}, CASE{u"KnobState", 4}}) {
    Record(1).Guid = StoreGuid;
    Record(1).HiiHandle = package_;
    driver_.AnswersTo = test.AnswersTo;
    driver_.AnswerSize = test.AnswerSize;
    driver_.Handle = driverHandle_;
    driver_.Bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    PoolBuffer bytes;
    EXPECT_EQ(ExtractVariableConfig(Record(0), bytes, 0, 8), EFI_NOT_FOUND);
    const UINT8 other[8] = {};
    EXPECT_EQ(RouteVariableConfig(Record(0), other), EFI_NOT_FOUND);
    EXPECT_THAT(driver_.Bytes, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
  }
}

TEST_F(RoutingTest, ANameValueStorageIsANumberUpToEightBytesAndElseAText) {
  Record(0).Flags = VARIABLE_FLAG_NAME_VALUE;
  driver_.NameValue = u"00000102";
  PoolBuffer number;
  ASSERT_EQ(ExtractVariableConfig(Record(0), number, 0, 4), EFI_SUCCESS);
  EXPECT_TRUE(driver_.Requests.back().ends_with(u"&Knobs"));
  EXPECT_THAT(std::vector<UINT8>(number.begin(), number.end()), ElementsAre(2, 1, 0, 0));

  driver_.NameValue = u"004F004B";  // "OK", four digits to a character
  PoolBuffer text;
  ASSERT_EQ(ExtractVariableConfig(Record(0), text, 0, 16), EFI_SUCCESS);
  ASSERT_GE(text.size(), 16u);
  EXPECT_EQ(text[0], 'O');
  EXPECT_EQ(text[2], 'K');
}

TEST_F(RoutingTest, ResponsesNeedTheirFieldsInOrder) {
  EXPECT_EQ(ValidateConfigResponse(u"GUID=00&NAME=00&PATH=00&OFFSET=0&WIDTH=1&VALUE=00", false), EFI_SUCCESS);
  EXPECT_EQ(ValidateConfigResponse(u"GUID=00&NAME=00&PATH=00&Knob=1", true), EFI_SUCCESS);
  EXPECT_EQ(ValidateConfigResponse(u"GUID=00&PATH=00&NAME=00&OFFSET=0&WIDTH=1&VALUE=00", false),
            EFI_NOT_FOUND);
  EXPECT_EQ(ValidateConfigResponse(u"GUID=00&NAME=00&PATH=00&WIDTH=1&OFFSET=0&VALUE=00", false),
            EFI_NOT_FOUND);
  EXPECT_EQ(ValidateConfigResponse(u"NAME=00&GUID=00&PATH=00", true), EFI_NOT_FOUND);
}

TEST_F(RoutingTest, BrowserCallbackGivesAndTakesTheCachedValue) {
  driver_.Bytes = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(LoadVariableCache(nullptr), EFI_SUCCESS);
  UINTN size = 0;
  EXPECT_EQ(BrowserCallback(&FormBrowser2, &size, nullptr, true, &StoreGuid, u"Knobs"), EFI_UNSUPPORTED);

  ScopedValue calling(BrowserDataActive, true);
  EXPECT_EQ(BrowserCallback(&FormBrowser2, &size, nullptr, true, &StoreGuid, u"Knobs"), EFI_BUFFER_TOO_SMALL);
  std::u16string results(size / sizeof(CHAR16), u'\0');
  ASSERT_EQ(BrowserCallback(&FormBrowser2, &size, results.data(), true, &StoreGuid, u"Knobs"), EFI_SUCCESS);
  EXPECT_TRUE(results.starts_with(u"OFFSET=0&WIDTH=8&VALUE=")) << std::string(results.begin(), results.end());
  EXPECT_EQ(BrowserCallback(&FormBrowser2, &size, results.data(), true, &StoreGuid, u"Other"), EFI_NOT_FOUND);

  // A driver that changes two bytes of the middle leaves the others alone.
  std::u16string update = u"OFFSET=3&WIDTH=2&VALUE=BBAA";
  size = (update.size() + 1) * sizeof(CHAR16);
  ASSERT_EQ(BrowserCallback(&FormBrowser2, &size, update.data(), false, &StoreGuid, u"Knobs"), EFI_SUCCESS);
  EXPECT_THAT(Cached(0), ElementsAre(1, 2, 3, 0xAA, 0xBB, 6, 7, 8));

  update = u"OFFSET=7&WIDTH=2&VALUE=0000";  // past the end of the storage
  size = (update.size() + 1) * sizeof(CHAR16);
  EXPECT_EQ(BrowserCallback(&FormBrowser2, &size, update.data(), false, &StoreGuid, u"Knobs"),
            EFI_INVALID_PARAMETER);
  EXPECT_THAT(Cached(0), ElementsAre(1, 2, 3, 0xAA, 0xBB, 6, 7, 8));
}

}  // namespace
