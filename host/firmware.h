// The in-process firmware that the host tests run the driver on, and what a test may do with it.
//
// One machine exists per process. PowerOn() gives a new one; Reset() restarts it as a reset would, keeping
// what is stored. FirmwareTest does the first before every test.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "uefi/console.h"
#include "uefi/device_path.h"
#include "uefi/media.h"
#include "uefi/system_table.h"

namespace host {

// The machine

void PowerOn();  // a new machine: no variables, no disks
void Reset();    // non-volatile variables, CMOS, disks and firmware volumes stay; all else is gone

EFI_SYSTEM_TABLE* SystemTable();
EFI_BOOT_SERVICES* BootServices();
EFI_RUNTIME_SERVICES* RuntimeServices();

// Rules of the platform that the driver broke, such as raising the TPL with RestoreTPL. Each fails the
// running test, except while a capture exists: then it keeps them for the test to read.
class ViolationCapture {
 public:
  ViolationCapture();
  ~ViolationCapture();
  ViolationCapture(const ViolationCapture&) = delete;
  ViolationCapture& operator=(const ViolationCapture&) = delete;

  const std::vector<std::string>& Messages() const { return messages_; }
  bool Saw(std::string_view part) const;

 private:
  friend void RecordViolation(std::string message);
  std::vector<std::string> messages_;
  ViolationCapture* outer_;
};

// Handles

// Install on a new handle when none is given. A test that breaks the database's rules gets std::logic_error.
EFI_HANDLE Install(const EFI_GUID& protocol, void* interface, EFI_HANDLE handle = nullptr);
void Uninstall(EFI_HANDLE handle, const EFI_GUID& protocol, void* interface);

// A text of the firmware's, in ASCII for a test's message.
std::string Describe(const CHAR16* text);

// The nodes with an end node behind them.
std::vector<UINT8> TerminatedPath(std::span<const UINT8> nodes);

// A device path of the given nodes (the end node is added), kept by the firmware.
EFI_HANDLE InstallDevicePath(std::span<const UINT8> nodes, EFI_HANDLE handle = nullptr);

// Takes away the firmware's own instances of a protocol, for a test that brings one of its own:
// LocateProtocol finds the first instance, and the firmware's are there from power-on.
void RemoveFirmwareProtocol(const EFI_GUID& protocol);

// What ConnectController does; without a handler it finds no driver (EFI_NOT_FOUND).
void OnConnectController(std::function<EFI_STATUS(EFI_HANDLE controller, bool recursive)> handler);

// The system table's configuration tables, in order.
std::vector<EFI_CONFIGURATION_TABLE> ConfigurationTables();
UINTN WatchdogSeconds();
bool BootServicesHaveEnded();

// Images

// What an image does when it is started: the code behind its entry point.
using ImageEntry = std::function<EFI_STATUS(EFI_HANDLE image, EFI_SYSTEM_TABLE* system)>;

struct ImageOptions {
  bool Driver = false;               // stays loaded after a successful start, as a driver does
  EFI_STATUS Verdict = EFI_SUCCESS;  // EFI_SECURITY_VIOLATION or EFI_ACCESS_DENIED: the image check fails
  std::vector<UINT8> PackageList;    // the image's HII resource, on its handle once loaded
};

// LoadImage finds an image by its bytes, wherever they come from (a buffer, a file, a firmware-volume
// section), or by its device path. Registrations last until power-on.
void RegisterImage(std::span<const UINT8> contents, ImageEntry entry, ImageOptions options = {});
void RegisterImageAt(std::span<const UINT8> pathNodes, ImageEntry entry, ImageOptions options = {});

struct StartedImage {
  EFI_HANDLE Device;
  std::vector<UINT8> FilePath;  // after the device, terminated
  std::vector<UINT8> LoadOptions;
};
const std::vector<StartedImage>& StartedImages();

// The firmware's own image, the parent of what tests load.
EFI_HANDLE FirmwareImage();

// Pool and pages

struct PoolUsage {
  UINTN Blocks = 0;
  UINTN Bytes = 0;
  UINTN Pages = 0;
  bool operator==(const PoolUsage&) const = default;
};
PoolUsage OutstandingPool();
UINTN AllocationsSoFar();

// The nth allocation from now (1: the next one) fails, pool or pages.
void FailAllocation(UINTN nth);
// Every allocation after the next `count` fails, until StopFailingAllocations.
void FailAllocationsAfter(UINTN count);
void StopFailingAllocations();

// Events, time and task priority

inline constexpr UINT64 MICROSECOND = 10;
inline constexpr UINT64 MILLISECOND = 1000 * MICROSECOND;
inline constexpr UINT64 SECOND = 1000 * MILLISECOND;

// The virtual clock, in the firmware's unit of 100 ns. It moves only while the driver waits (Stall,
// WaitForEvent) and when a test advances it.
UINT64 Now();
void AdvanceTime(UINT64 units);

EFI_TPL CurrentTpl();

// How often an event group was signalled in this boot, such as EFI_EVENT_GROUP_READY_TO_BOOT.
UINTN GroupSignals(const EFI_GUID& group);

// Thrown to the test when the driver would wait for ever: nothing can signal what it waits for, or the
// clock has run the idle limit past the last key it read and the last step that ran.
struct EndlessWait : std::runtime_error {
  using std::runtime_error::runtime_error;
};
void SetIdleLimit(UINT64 units);  // 5 minutes at power-on

// Runs an action when the clock reaches a time, as a timer would.
void At(UINT64 time, std::function<void()> action);

// A step runs when the driver next looks for a key and finds none; steps run one a look, in order. A step
// given to WhenIdleUntil is offered at each look until it returns true.
void WhenIdle(std::function<void()> step);
void WhenIdleUntil(std::function<bool()> step);
UINTN PendingSteps();

// Reset

// Thrown out of ResetSystem, to the test.
struct ResetRequested : std::exception {
  ResetRequested(EFI_RESET_TYPE type, EFI_STATUS status, std::vector<UINT8> data)
      : Type(type), Status(status), Data(std::move(data)) {}
  const char* what() const noexcept override { return "the driver reset the machine"; }

  EFI_RESET_TYPE Type;
  EFI_STATUS Status;
  std::vector<UINT8> Data;
};

// Runs code of the driver; a reset it asks for comes back as the result.
std::optional<ResetRequested> CatchReset(const std::function<void()>& code);

// The last reset of this power-on, caught or not.
std::optional<ResetRequested> LastReset();

// Sets the real-time clock, which the virtual clock then moves on. It reads 2026-06-01 12:00 at power-on.
void SetClock(const EFI_TIME& time);

// Variables

struct StoredVariable {
  std::u16string Name;
  EFI_GUID Guid;
  UINT32 Attributes;
  std::vector<UINT8> Data;
};

// The store is empty at power-on: a test sets "PlatformLang" and the like as its machine would have them.
std::optional<StoredVariable> FindVariable(std::u16string_view name, const EFI_GUID& guid);
void PutVariable(std::u16string_view name, const EFI_GUID& guid, UINT32 attributes,
                 std::span<const UINT8> data);
std::vector<StoredVariable> AllVariables();

// Every SetVariable call that the store accepted, in order, with its data (empty for a deletion).
const std::vector<StoredVariable>& VariableWrites();

// SetVariable of the name answers the status; the store keeps its old value.
void RefuseVariable(std::u16string_view name, const EFI_GUID& guid,
                    EFI_STATUS status = EFI_INVALID_PARAMETER);
void MakeVariableReadOnly(std::u16string_view name, const EFI_GUID& guid);
// After `count` more accepted writes, every SetVariable fails with the status.
void FailVariableWritesAfter(UINTN count, EFI_STATUS status = EFI_DEVICE_ERROR);

// Consoles

// The text input and output, the graphics output and console control are installed at power-on and on
// the system table. A test can take them away, to let them arrive after the driver has started.
void InstallConsoles();
void RemoveConsoles();

// Keys wait in a queue until the driver reads them. Key notify functions run when a key is typed.
void TypeKey(EFI_KEY_DATA key);
void TypeKey(UINT16 scanCode, CHAR16 character, UINT32 shiftState = 0);
void PressKey(UINT16 scanCode, UINT32 shiftState = 0);
void TypeText(std::u16string_view text);  // '\n' is Enter
UINTN PendingKeys();

struct ScreenSize {
  UINTN Width;  // columns or pixels
  UINTN Height;
};

// The text screen: one character a cell (a wide character fills two, and counts once), and its colours.
std::u16string ScreenLine(UINTN row);
std::string ScreenText();  // every line without its trailing blanks, in UTF-8, for messages
bool ScreenShows(std::u16string_view text);
UINT8 ScreenAttribute(UINTN column, UINTN row);
ScreenSize TextScreenSize();
SIMPLE_TEXT_OUTPUT_MODE TextOutputMode();
void SetTextMode(UINTN mode);               // 0: 80 x 25, 2: 100 x 31
const std::u16string& ConsoleTranscript();  // every character sent to OutputString
EFI_CONSOLE_CONTROL_SCREEN_MODE ConsoleScreenMode();

EFI_GRAPHICS_OUTPUT_BLT_PIXEL FramePixel(UINTN x, UINTN y);
ScreenSize GraphicsResolution();
std::span<const EFI_GRAPHICS_OUTPUT_BLT_PIXEL> FrameBuffer();

// Disks

struct VolumeOptions {
  bool Removable = false;
  bool ReadOnly = false;
  bool FileSystem = true;  // false: block I/O only, like a disk without a known file system
  std::u16string Label = u"DISK";
  UINTN Blocks = 128;  // of 512 bytes, for block I/O and disk I/O
};

// A disk on a handle of its own with its device path. Files are named from the root, with '\\' between
// their parts, and found whatever their case.
class Volume {
 public:
  Volume(std::span<const UINT8> pathNodes, bool removable);

  EFI_HANDLE Handle() const { return handle_; }  // a new one after every reset
  std::vector<UINT8> Path() const;               // terminated
  void AddFile(std::u16string_view name, std::span<const UINT8> contents);
  std::optional<std::vector<UINT8>> ReadFile(std::u16string_view name) const;

  bool Removable;
  bool ReadOnly = false;
  bool HasFileSystem = true;
  std::u16string Label;
  std::vector<UINT8> Blocks;

  // The firmware's side.
  struct Entry;
  struct State;
  void Install();
  std::shared_ptr<State> state_;
  EFI_HANDLE handle_ = nullptr;
};

Volume& AddVolume(std::span<const UINT8> pathNodes, VolumeOptions options = {});

// Firmware volumes

// What ReadSection of the section gives: the section without its common header.
struct FirmwareSection {
  EFI_SECTION_TYPE Type;
  std::vector<UINT8> Data;
};

struct FirmwareFile {
  EFI_GUID Name;
  EFI_FV_FILETYPE Type;
  std::vector<FirmwareSection> Sections;
};

// Volumes stay until power-on, on new handles after a reset. A volume of a name already there gets the files.
EFI_HANDLE AddFirmwareVolume(const EFI_GUID& name, std::vector<FirmwareFile> files);
std::vector<UINT8> FirmwareFilePath(EFI_HANDLE volume, const EFI_GUID& file);  // terminated

// HII

// The package list that the build makes of the driver's strings, and the same list deflated in the
// package list that the driver's image carries as its resource.
const std::vector<UINT8>& DriverStrings();
const std::vector<UINT8>& DriverStringsResource();

EFI_HII_HANDLE AddPackageList(std::span<const UINT8> list, EFI_HANDLE driverHandle = nullptr);
std::vector<EFI_HII_HANDLE> PackageLists();
std::vector<UINT8> ExportPackageList(EFI_HII_HANDLE handle);  // empty for an unknown handle
std::optional<std::u16string> HiiString(EFI_HII_HANDLE handle, EFI_STRING_ID id,
                                        std::string_view language = "en-US");

// The system font: 8 or 16 pixels, 0 for a character without a glyph. A test can take glyphs away.
UINTN GlyphWidth(CHAR16 character);
void RemoveGlyphs(CHAR16 first, CHAR16 last);

// Services of the platform: Unicode collation (2 and the EFI 1.1 one), status codes, ACPI tables, the
// system timer and device-path text are installed at power-on.

struct StatusCode {
  UINT32 Type;
  UINT32 Value;
  UINT32 Instance;
};
const std::vector<StatusCode>& StatusCodes();

// The tables that InstallAcpiTable was given and still has, their checksums set.
std::vector<std::vector<UINT8>> AcpiTables();

// The board's hardware, which the driver reaches through BOARD_IO_PROTOCOL

// Installed at power-on; a test that brings a board of its own takes it away with RemoveFirmwareProtocol.
// A bank is named by its index port, 0x70 or 0x72.
UINT8 CmosByte(UINT16 bank, UINT8 index);
void SetCmosByte(UINT16 bank, UINT8 index, UINT8 value);

struct SoftwareSmi {
  UINT8 Code;
  UINT64 Rbx;
  UINT64 Rcx;
};

struct PortWrite {
  UINT16 Port;
  UINTN Width;
  UINT32 Value;
};

const std::vector<UINT8>& PostCodes();           // written to port 0x80
const std::vector<SoftwareSmi>& SoftwareSmis();  // raised, or written to port 0xB2
const std::vector<PortWrite>& PortWrites();
void OnSoftwareSmi(std::function<void(const SoftwareSmi&)> handler);

// A port that no device answers reads as all ones; a reset through port 0xCF9 throws ResetRequested.
void AnswerPort(UINT16 port, std::function<UINT32(UINTN width)> reader);

// Physical memory outside the driver's own, such as PCI configuration space; unset bytes read 0xFF.
void SetPhysicalMemory(EFI_PHYSICAL_ADDRESS address, std::span<const UINT8> bytes);
std::vector<UINT8> PhysicalMemory(EFI_PHYSICAL_ADDRESS address, UINTN size);

// The driver

// The volume and the file that the driver is loaded from.
inline constexpr EFI_GUID DRIVER_VOLUME = "4F1C2A9E-7D35-4B8C-A6E1-92D7C3B05F18"_guid;
inline constexpr EFI_GUID DRIVER_FILE = "B6A3E4D2-1C58-4F97-8E0A-D5C7293F6B41"_guid;

}  // namespace host

extern "C" EFI_STATUS DriverEntryPoint(EFI_HANDLE image, EFI_SYSTEM_TABLE* system);

namespace host {

struct DriverOptions {
  EFI_IMAGE_ENTRY_POINT Entry = DriverEntryPoint;
  std::vector<UINT8> Strings = DriverStringsResource();  // the image's HII resource; empty: none
  std::vector<FirmwareSection> Sections;                 // of the driver's file, after its PE32 section
};

// Loads the driver from its firmware volume and starts it, as the DXE dispatcher would: its image handle
// has the loaded image (whose DeviceHandle is the volume) and the package list of its strings.
EFI_STATUS StartDriver(const DriverOptions& options = {});
EFI_HANDLE DriverImage();  // null until StartDriver

// The test fixture

class FirmwareTest : public ::testing::Test {
 protected:
  void SetUp() override { PowerOn(); }
};

}  // namespace host
