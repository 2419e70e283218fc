// The handle database of the in-process firmware.
#include <gtest/gtest.h>

#include "host/firmware.h"

namespace host {
namespace {

using ProtocolsTest = FirmwareTest;

// Nothing reads through this protocol's interface, so the tests install the addresses of plain
// integers, or null, and compare pointers.
constexpr EFI_GUID WIDGET = "5E1E9A6C-2C87-4F5B-8E4C-0D6B1E2A7F33"_guid;

// Lives outside the tests because the notification is a plain function; a test that uses it must
// set it to zero first.
int arrivals = 0;
void CountArrival(EFI_EVENT, void*) { ++arrivals; }

// Covers the life of a registration: handles from before it are left out, each later arrival
// signals the event and is handed out once, and closing the event ends it.
TEST_F(ProtocolsTest, ARegistrationReportsEachNewHandleOnce) {
  arrivals = 0;
  int first = 1, second = 2;
  const EFI_HANDLE before = Install(WIDGET, &first);  // installed before the registration: not reported

  EFI_EVENT event = nullptr;
  void* registration = nullptr;
  BootServices()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountArrival, nullptr, &event);
  ASSERT_EQ(BootServices()->RegisterProtocolNotify(&WIDGET, event, &registration), EFI_SUCCESS);
  const EFI_HANDLE after = Install(WIDGET, &second);
  EXPECT_EQ(arrivals, 1);

  EFI_HANDLE found = nullptr;
  UINTN size = sizeof(found);
  // This search takes the new handle off the registration's list, so the same call finds nothing
  // the second time.
  EXPECT_EQ(BootServices()->LocateHandle(ByRegisterNotify, nullptr, registration, &size, &found),
            EFI_SUCCESS);
  EXPECT_EQ(found, after);
  EXPECT_EQ(BootServices()->LocateHandle(ByRegisterNotify, nullptr, registration, &size, &found),
            EFI_NOT_FOUND);

  EFI_HANDLE* handles = nullptr;
  UINTN count = 0;
  // Unlike the search by registration, a search by protocol also returns the handle from before
  // it, and returns both however often it is asked.
  ASSERT_EQ(BootServices()->LocateHandleBuffer(ByProtocol, &WIDGET, nullptr, &count, &handles), EFI_SUCCESS);
  EXPECT_EQ(std::vector<EFI_HANDLE>(handles, handles + count), (std::vector<EFI_HANDLE>{before, after}));
  BootServices()->FreePool(handles);

  // A closed event takes its registration with it.
  BootServices()->CloseEvent(event);
  int third = 3;
  Install(WIDGET, &third);
  EXPECT_EQ(arrivals, 1);
}

// The callback needs the registration to ask which handle arrived, so it is kept where both the
// test and the callback can reach it.
void* arrivalRegistration = nullptr;
bool arrivedWithPath = false;
// Runs when WIDGET is installed: fetches the new handle and records whether its device path is
// already there at that moment.
void CheckArrival(EFI_EVENT, void*) {
  EFI_HANDLE handle = nullptr;
  UINTN size = sizeof(handle);
  void* path = nullptr;
  if (BootServices()->LocateHandle(ByRegisterNotify, nullptr, arrivalRegistration, &size, &handle) ==
      EFI_SUCCESS) {
    arrivedWithPath = BootServices()->HandleProtocol(handle, &EFI_DEVICE_PATH::Guid, &path) == EFI_SUCCESS;
  }
}

// Code that waits for one protocol often needs another on the same handle, so both must be in
// place before the event is signalled.
TEST_F(ProtocolsTest, ProtocolsInstalledTogetherArriveTogether) {
  arrivedWithPath = false;
  EFI_EVENT event = nullptr;
  BootServices()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CheckArrival, nullptr, &event);
  BootServices()->RegisterProtocolNotify(&WIDGET, event, &arrivalRegistration);
  const std::vector<UINT8> path =
      TerminatedPath(std::vector<UINT8>{HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, 0, 0, 9});
  int widget = 0;
  EFI_HANDLE handle = nullptr;
  // WIDGET comes first in the list on purpose: if the event were signalled after each single
  // installation, the callback would run before the device path was there.
  ASSERT_EQ(BootServices()->InstallMultipleProtocolInterfaces(&handle, &WIDGET, &widget,
                                                              &EFI_DEVICE_PATH::Guid, path.data(), nullptr),
            EFI_SUCCESS);
  EXPECT_TRUE(arrivedWithPath);
}

TEST_F(ProtocolsTest, SearchesByProtocolFollowTheOrderOfInstallation) {
  constexpr EFI_GUID OTHER = "7A4E2C1B-3D5F-4E6A-8B9C-0D1E2F3A4B5C"_guid;
  int first = 1, second = 2;
  // Creates the handle with an unrelated protocol, so that the age of the handles and the order in
  // which they get WIDGET differ.
  const EFI_HANDLE older = Install(OTHER, nullptr);
  const EFI_HANDLE newer = Install(WIDGET, &first);
  Install(WIDGET, &second, older);  // the older handle gets the protocol later
  EFI_HANDLE found[2] = {};
  UINTN size = sizeof(found);
  ASSERT_EQ(BootServices()->LocateHandle(ByProtocol, &WIDGET, nullptr, &size, found), EFI_SUCCESS);
  EXPECT_EQ(found[0], newer);
  EXPECT_EQ(found[1], older);
  void* interface = nullptr;
  // LocateProtocol follows the same order and gives the interface that was installed first.
  BootServices()->LocateProtocol(&WIDGET, nullptr, &interface);
  EXPECT_EQ(interface, &first);
}

// Removal depends on three things: the interface pointer must match, no driver may still hold the
// protocol open, and the handle itself disappears with its last protocol.
TEST_F(ProtocolsTest, TheLastProtocolTakesItsHandleAway) {
  int widget = 0;
  const EFI_HANDLE handle = Install(WIDGET, &widget);
  void* interface = nullptr;
  // The handle has WIDGET, but with another interface pointer, so nothing is removed.
  EXPECT_EQ(BootServices()->UninstallProtocolInterface(handle, &WIDGET, nullptr), EFI_NOT_FOUND);

  // The agent and the controller only have to be valid handles, so each gets a protocol with a
  // null interface.
  EFI_HANDLE agent = Install(EFI_LOADED_IMAGE_PROTOCOL::Guid, nullptr);
  const EFI_HANDLE controller = Install(EFI_BLOCK_IO_PROTOCOL::Guid, nullptr);
  ASSERT_EQ(BootServices()->OpenProtocol(handle, &WIDGET, &interface, agent, controller,
                                         EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_SUCCESS);
  // The open by a driver blocks the removal until CloseProtocol is called with the same agent and
  // controller.
  EXPECT_EQ(BootServices()->UninstallProtocolInterface(handle, &WIDGET, &widget), EFI_ACCESS_DENIED);
  EXPECT_EQ(BootServices()->CloseProtocol(handle, &WIDGET, agent, controller), EFI_SUCCESS);

  EXPECT_EQ(BootServices()->UninstallProtocolInterface(handle, &WIDGET, &widget), EFI_SUCCESS);
  // The error is for an invalid handle and not for an unsupported protocol, which shows that the
  // handle is gone.
  EXPECT_EQ(BootServices()->HandleProtocol(handle, &WIDGET, &interface), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BootServices()->LocateProtocol(&WIDGET, nullptr, &interface), EFI_NOT_FOUND);
}

// Both handles carry WIDGET and both paths are prefixes of the file's path, so the disk is the
// right answer only because its match is longer.
TEST_F(ProtocolsTest, LocateDevicePathTakesTheLongestPrefix) {
  const UINT8 pci[] = {HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, 0, 1, 0x1F};
  const UINT8 pciSata[] = {HARDWARE_DEVICE_PATH,
                           HW_PCI_DP,
                           6,
                           0,
                           1,
                           0x1F,
                           MESSAGING_DEVICE_PATH,
                           MSG_SATA_DP,
                           10,
                           0,
                           2,
                           0,
                           0xFF,
                           0xFF,
                           0,
                           0};
  const EFI_HANDLE controller = InstallDevicePath(pci);
  const EFI_HANDLE disk = InstallDevicePath(pciSata);
  Install(WIDGET, nullptr, controller);
  Install(WIDGET, nullptr, disk);

  std::vector<UINT8> file(std::begin(pciSata), std::end(pciSata));
  // The file node is 8 bytes long: a 4-byte header, "a" and the terminator.
  file.insert(file.end(), {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, 8, 0, 'a', 0, 0, 0});
  const std::vector<UINT8> path = TerminatedPath(file);
  const auto* rest = reinterpret_cast<const EFI_DEVICE_PATH*>(path.data());
  EFI_HANDLE found = nullptr;
  // On success the path pointer is moved past the matched nodes, here 6 + 10 = 16 bytes, and so
  // points at the file node.
  ASSERT_EQ(BootServices()->LocateDevicePath(&WIDGET, &rest, &found), EFI_SUCCESS);
  EXPECT_EQ(found, disk);
  EXPECT_EQ(reinterpret_cast<const UINT8*>(rest) - path.data(), static_cast<ptrdiff_t>(sizeof(pciSata)));
  EXPECT_TRUE(rest->Is(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP));

  // The same path cannot be installed on two handles at once.
  const std::vector<UINT8> again = TerminatedPath(pci);
  EFI_HANDLE other = nullptr;
  // The copy has equal bytes at another address, so the check must compare the contents of paths.
  // On failure no handle is created.
  EXPECT_EQ(BootServices()->InstallMultipleProtocolInterfaces(&other, &EFI_DEVICE_PATH::Guid, again.data(),
                                                              nullptr),
            EFI_ALREADY_STARTED);
  EXPECT_EQ(other, nullptr);
}

}  // namespace
}  // namespace host
