#include "browser/driver_health.h"

#include <map>
#include <string>

#include "fixture.h"
#include "support/protocol.h"
#include "uefi/oem/post_services.h"

namespace {

// A driver that reports scripted states for its controllers, and repairs what it is asked to.
struct FakeHealthDriver {
  EFI_DRIVER_HEALTH_PROTOCOL Protocol{GetHealthStatus, Repair};
  std::map<EFI_HANDLE, EFI_DRIVER_HEALTH_STATUS> States;
  std::vector<EFI_HANDLE> Repaired;
  std::vector<EFI_DRIVER_HEALTH_HII_MESSAGE> Messages;  // handed out for every controller
  EFI_HII_HANDLE Form = nullptr;

  FakeHealthDriver() { Current = this; }
  ~FakeHealthDriver() { Current = nullptr; }
  static inline FakeHealthDriver* Current = nullptr;
  static FakeHealthDriver& Of(EFI_DRIVER_HEALTH_PROTOCOL*) { return *Current; }

  static EFI_STATUS GetHealthStatus(EFI_DRIVER_HEALTH_PROTOCOL* self, EFI_HANDLE controller, EFI_HANDLE child,
                                    EFI_DRIVER_HEALTH_STATUS* status,
                                    EFI_DRIVER_HEALTH_HII_MESSAGE** messages, EFI_HII_HANDLE* form) {
    FakeHealthDriver& driver = Of(self);
    if (!controller) {
      *status = EfiDriverHealthStatusHealthy;
      return EFI_SUCCESS;
    }
    const auto state = driver.States.find(controller);
    if (child || state == driver.States.end()) return EFI_UNSUPPORTED;
    *status = state->second;
    if (messages && !driver.Messages.empty()) {
      auto* list = static_cast<EFI_DRIVER_HEALTH_HII_MESSAGE*>(
          AllocateBootPool(driver.Messages.size() * sizeof(EFI_DRIVER_HEALTH_HII_MESSAGE)));
      std::copy(driver.Messages.begin(), driver.Messages.end(), list);
      *messages = list;
    }
    if (form) *form = driver.Form;
    return EFI_SUCCESS;
  }

  static EFI_STATUS Repair(EFI_DRIVER_HEALTH_PROTOCOL* self, EFI_HANDLE controller, EFI_HANDLE,
                           EFI_DRIVER_HEALTH_REPAIR_NOTIFY) {
    FakeHealthDriver& driver = Of(self);
    driver.Repaired.push_back(controller);
    driver.States[controller] = EfiDriverHealthStatusHealthy;
    return EFI_SUCCESS;
  }
};

// The POST services' message box, answering as the test says.
struct FakeBoxes {
  static inline std::vector<std::u16string> Shown;
  static inline UINT8 Answer = 0;
  static EFI_STATUS ShowMessageBox(const CHAR16* title, const CHAR16* message, UINT8, UINT8* selection) {
    Shown.push_back(std::u16string(title) + u": " + message);
    *selection = Answer;
    return EFI_SUCCESS;
  }
};

class DriverHealthTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    FakeBoxes::Shown.clear();
    FakeBoxes::Answer = 0;
    post_.ShowMessageBox = FakeBoxes::ShowMessageBox;
    ASSERT_EQ(InstallProtocol(post_), EFI_SUCCESS);
    std::vector<TEST_VARIABLE> variables(24);
    variables[VARIABLE_INDEX_DRIVER_HEALTH_ENABLE] = {
        DRIVER_HEALTH_ENABLE_VARIABLE.Name, VARIABLE_FLAG_EFI_VARSTORE, DRIVER_HEALTH_ENABLE_VARIABLE.Guid};
    variables[VARIABLE_INDEX_DRIVER_HEALTH_COUNT] = {
        DRIVER_HEALTH_COUNT_VARIABLE.Name, VARIABLE_FLAG_EFI_VARSTORE, DRIVER_HEALTH_COUNT_VARIABLE.Guid};
    variables[VARIABLE_INDEX_DRIVER_HEALTH_CONTROLLER_COUNT] = {DRIVER_HEALTH_CONTROLLER_COUNT_VARIABLE.Name,
                                                                VARIABLE_FLAG_EFI_VARSTORE,
                                                                DRIVER_HEALTH_CONTROLLER_COUNT_VARIABLE.Guid};
    UseVariables(variables);
    UseOwnStrings();
  }

  void TearDown() override {
    DriverHealthControllers.Reset();
    BrowserTest::TearDown();
  }

  EFI_HANDLE InstallDriver() {
    EFI_HANDLE handle = nullptr;
    EXPECT_EQ(InstallProtocol(handle, driver_.Protocol), EFI_SUCCESS);
    return handle;
  }

  // A handle that stands for a controller.
  static EFI_HANDLE NewController() {
    static UINT8 marker;
    EFI_HANDLE handle = nullptr;
    EFI_GUID guid = "0AE2D1B3-1F48-4F0A-8CE4-3C3F0F55A001"_guid;
    ProgramBootServices->InstallProtocolInterface(&handle, &guid, EFI_NATIVE_INTERFACE, &marker);
    return handle;
  }

  static UINT64 StoredCount(const VARIABLE_ID& id) {
    const auto data = host::FindVariable(id.Name, id.Guid);
    UINT64 value = ~UINT64{0};
    if (data && data->Data.size() == 8) std::memcpy(&value, data->Data.data(), 8);
    return value;
  }

  // The position of the controller's entry in the selected driver's list.
  static UINTN IndexOf(EFI_HANDLE controller) {
    for (UINTN i = 0; i < DriverHealthControllers.size(); ++i) {
      if (DriverHealthControllers[i].Controller == controller) return i;
    }
    return ~UINTN{0};
  }

  CONTROL_RECORD item_{};
  FakeHealthDriver driver_;
  POST_SERVICES_PROTOCOL post_{};
};

TEST_F(DriverHealthTest, TheCountsFollowTheDrivers) {
  UpdateDriverHealthCount();
  EXPECT_EQ(StoredCount(DRIVER_HEALTH_COUNT_VARIABLE), 0u);
  EXPECT_EQ(StoredCount(DRIVER_HEALTH_ENABLE_VARIABLE), 0u);
  InstallDriver();
  UpdateDriverHealthCount();
  EXPECT_EQ(StoredCount(DRIVER_HEALTH_COUNT_VARIABLE), 1u);
  EXPECT_EQ(StoredCount(DRIVER_HEALTH_ENABLE_VARIABLE), 1u);
  EXPECT_FALSE(Cached(VARIABLE_INDEX_DRIVER_HEALTH_COUNT).empty());  // the cache follows
}

TEST_F(DriverHealthTest, ADriverWithoutNameOrPathIsNamedByItsHandle) {
  const EFI_HANDLE handle = InstallDriver();
  const PoolString text = GetDriverHealthItemText(0);
  const PoolString expected = Format(u"Driver At Handle %lx", handle);
  EXPECT_EQ(text.view(), expected.view());
  EXPECT_FALSE(GetDriverHealthItemText(1));
}

TEST_F(DriverHealthTest, EachStateRunsItsStep) {
  InstallDriver();
  const EFI_HANDLE healthy = NewController();
  const EFI_HANDLE broken = NewController();
  const EFI_HANDLE failed = NewController();
  driver_.States = {{healthy, EfiDriverHealthStatusHealthy},
                    {broken, EfiDriverHealthStatusRepairRequired},
                    {failed, EfiDriverHealthStatusFailed}};
  const EFI_STRING_ID message = AddStringInAllLanguages(OWN_HII_PACKAGE, u"Cable unplugged");
  SelectDriverHealthDriver(0);
  ASSERT_EQ(DriverHealthControllers.size(), 3u);
  EXPECT_EQ(StoredCount(DRIVER_HEALTH_CONTROLLER_COUNT_VARIABLE), 3u);
  // The controllers' page repeats its item by the cached count: it is this driver's at once.
  const std::vector<UINT8> cached = Cached(VARIABLE_INDEX_DRIVER_HEALTH_CONTROLLER_COUNT);
  ASSERT_EQ(cached.size(), 8u);
  EXPECT_EQ(cached[0], 3);
  driver_.Messages = {{ProgramHiiHandle, message, 0}, {nullptr, 0, 0}};

  RunDriverHealthAction(item_, IndexOf(healthy));
  ASSERT_EQ(FakeBoxes::Shown.size(), 1u);
  EXPECT_EQ(FakeBoxes::Shown[0], u"Driver Health: Cable unplugged\n");

  RunDriverHealthAction(item_, IndexOf(broken));
  EXPECT_THAT(driver_.Repaired, ::testing::ElementsAre(broken));
  EXPECT_EQ(FakeBoxes::Shown.size(), 2u);  // the messages after the repair

  RunDriverHealthAction(item_, IndexOf(failed));
  EXPECT_EQ(FakeBoxes::Shown.size(), 3u);
  EXPECT_TRUE(driver_.Repaired.size() == 1);
}

TEST_F(DriverHealthTest, AReconnectOrRebootWaitsForTheUser) {
  InstallDriver();
  const EFI_HANDLE reconnect = NewController();
  const EFI_HANDLE reboot = NewController();
  const EFI_HANDLE broken = NewController();
  driver_.States = {{reconnect, EfiDriverHealthStatusReconnectRequired},
                    {reboot, EfiDriverHealthStatusRebootRequired},
                    {broken, EfiDriverHealthStatusRepairRequired}};
  SelectDriverHealthDriver(0);
  const UINTN rebootIndex = IndexOf(reboot);
  const UINTN reconnectIndex = IndexOf(reconnect);

  FakeBoxes::Answer = 1;  // Cancel
  EXPECT_FALSE(host::CatchReset([&] { RunDriverHealthAction(item_, rebootIndex); }));
  EXPECT_TRUE(driver_.Repaired.empty());
  RunDriverHealthAction(item_, reconnectIndex);
  EXPECT_EQ(FakeBoxes::Shown.back(), u"Driver Health: Proceed with Reconnecting the Controller");

  FakeBoxes::Answer = 0;  // OK
  const auto reset = host::CatchReset([&] { RunDriverHealthAction(item_, rebootIndex); });
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->Type, EfiResetCold);
  EXPECT_THAT(driver_.Repaired, ::testing::ElementsAre(broken));  // repaired first
  EXPECT_EQ(FakeBoxes::Shown.back(), u"Driver Health: Proceed with Sytem Reboot");
}

TEST_F(DriverHealthTest, AConfigurationRequiredOpensTheDriversFormUnderTheItem) {
  UsePages({{{.Offset = 0}}, {{.Offset = 1}}});
  PAGE_RECORD* form = nullptr;
  ASSERT_EQ(GetPageInfo(1, &form), EFI_SUCCESS);
  form->Flags = PAGE_FLAG_NO_TAB;
  InstallDriver();
  const EFI_HANDLE controller = NewController();
  driver_.States = {{controller, EfiDriverHealthStatusConfigurationRequired}};
  driver_.Form = TestFormSet;
  SelectDriverHealthDriver(0);

  item_.PageNumber = 7;
  RunDriverHealthAction(item_, IndexOf(controller));
  EXPECT_EQ(item_.DestinationPage, 1);  // the first page of the driver's form set
  EXPECT_EQ(form->ParentPageNumber, 7);
  EXPECT_EQ(form->Flags & PAGE_FLAG_NO_TAB, 0u);
}

TEST_F(DriverHealthTest, SeventeenMessagesShowTheFirstFifteen) {
  std::vector<EFI_DRIVER_HEALTH_HII_MESSAGE> messages;
  for (int i = 0; i < 17; ++i) {
    const std::u16string text = u"M" + std::u16string(1, static_cast<char16_t>(u'a' + i));
    messages.push_back({ProgramHiiHandle, AddStringInAllLanguages(OWN_HII_PACKAGE, text.c_str()), 0});
  }
  messages.push_back({nullptr, 0, 0});
  ShowDriverHealthMessages(messages.data());
  ASSERT_EQ(FakeBoxes::Shown.size(), 1u);
  EXPECT_EQ(FakeBoxes::Shown[0],
            u"Driver Health: Ma\nMb\nMc\nMd\nMe\nMf\nMg\nMh\nMi\nMj\nMk\nMl\nMm\nMn\nMo\n");
}

TEST_F(DriverHealthTest, ShortPathTexts) {
  const UINT8 path[] = {1,    1,    6,  0, 2, 0x1F,                    // PCI function 2, device 0x1F
                        3,    5,    6,  0, 3, 1,                       // USB port 3, interface 1
                        2,    1,    12, 0, 0, 0,    0, 0, 0, 0, 0, 0,  // ACPI: nothing
                        9,    9,    4,  0,                             // unknown
                        0x7F, 0xFF, 4,  0};
  EXPECT_EQ(GetDevicePathShortText(path).view(), u"PCI(1F|2)\\USB(3,1)\\DevicePath(Type 9, SubType 9)");
}

}  // namespace
