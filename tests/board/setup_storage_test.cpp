// The storage behind the board's forms: each buffer store is the UEFI variable of its name and GUID, and a
// store that is missing starts as its standard default.
#include <gmock/gmock.h>

#include <vector>

#include "board/board.h"
#include "support/config_string.h"
#include "support/hii_string.h"
#include "support/nvar_store.h"
#include "support/print.h"
#include "support/variable.h"
#include "tests/support/fixture.h"
#include "tools/ifr/ifr_builder.h"

namespace {

using Bytes = std::vector<UINT8>;

constexpr EFI_GUID FORM_SET = "3E1C7A52-9B04-4D6F-8A21-5C7B9E0D3F16"_guid;
constexpr EFI_GUID STORE_GUID = "C4A81F3D-2E67-4B95-9D0A-71E6B3C85F24"_guid;
constexpr VARIABLE_ID STORE{u"Store", STORE_GUID};

constexpr auto Forms = BuildFormsPackage<256>([](IfrBuilder& ifr) {
  ifr.FormSet(FORM_SET, 1, 1);
  ifr.VarStore(STORE_GUID, 1, 4, "Store");
  ifr.Form(1, 1);
  ifr.End();
  ifr.End();
});
static_assert(Forms.Size != 0);

// Standard defaults that hold one value of the store: a live record with an ASCII name and the first GUID
// of the table, erased space, then the table.
Bytes Defaults(const Bytes& value) {
  Bytes record = {'N', 'V', 'A', 'R', 0, 0, 0xFF, 0xFF, 0xFF, UINT8{NVAR_LIVE | NVAR_ASCII_NAME}, 0};
  for (const char c : std::string_view("Store")) record.push_back(static_cast<UINT8>(c));
  record.push_back(0);
  record.insert(record.end(), value.begin(), value.end());
  record[4] = static_cast<UINT8>(record.size());
  record.insert(record.end(), 32, 0xFF);
  const ByteView guid = BytesOf(STORE_GUID);
  record.insert(record.end(), guid.begin(), guid.end());
  return record;
}

Bytes Stored() {
  const PoolBuffer value = ReadVariable(STORE);
  return value ? Bytes(value.begin(), value.end()) : Bytes{};
}

class SetupStorageTest : public SupportTest {
 protected:
  void SetUp() override {
    SupportTest::SetUp();
    ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
  }

  // Installs the storage on a handle of its own, as the board does on the handle of its forms.
  EFI_HII_CONFIG_ACCESS_PROTOCOL* Install(const Bytes& defaults) {
    EFI_HANDLE handle = nullptr;
    static int marker;
    EXPECT_EQ(
        ProgramBootServices->InstallProtocolInterface(&handle, &FORM_SET, EFI_NATIVE_INTERFACE, &marker),
        EFI_SUCCESS);
    EXPECT_EQ(InstallSetupStorage(handle, Forms.Span(), defaults), EFI_SUCCESS);
    void* access = nullptr;
    ProgramBootServices->HandleProtocol(handle, &EFI_HII_CONFIG_ACCESS_PROTOCOL::Guid, &access);
    return static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL*>(access);
  }

  // A configuration of one byte of the store, in capitals as the routing protocol may hand it on.
  static PoolString Configuration(UINTN offset, UINT8 value) {
    PoolString config = DuplicateString(u"GUID=");
    BufferToConfigHex(config, BytesOf(STORE_GUID));
    config.Append(u"&NAME=");
    StringToConfigHex(config, u"Store");
    config.Append(Format(u"&PATH=00&OFFSET=%lx&WIDTH=1&VALUE=%02X", offset, value));
    for (CHAR16* c = config.data(); *c; ++c) *c = ToUpper(*c);
    return config;
  }
};

TEST_F(SetupStorageTest, AConfigurationIsWrittenIntoTheVariableAndAFailedReadWritesNothing) {
  ASSERT_EQ(WriteVariable(STORE, VARIABLE_NV_BS_RT, Bytes{1, 2, 3, 4}), EFI_SUCCESS);
  EFI_HII_CONFIG_ACCESS_PROTOCOL* access = Install({});
  ASSERT_NE(access, nullptr);
  EFI_STRING progress = nullptr;
  EXPECT_EQ(access->RouteConfig(access, Configuration(1, 9).c_str(), &progress), EFI_SUCCESS);
  EXPECT_EQ(Stored(), (Bytes{1, 9, 3, 4}));

  // Each allocation of the write failing in turn: the variable ends as it was or as it was meant to be.
  const UINTN before = host::AllocationsSoFar();
  EXPECT_EQ(access->RouteConfig(access, Configuration(2, 5).c_str(), &progress), EFI_SUCCESS);
  const UINTN allocations = host::AllocationsSoFar() - before;
  ASSERT_NE(allocations, 0u);
  const PoolString config = Configuration(2, 5);
  for (UINTN nth = 1; nth <= allocations; ++nth) {
    ASSERT_EQ(WriteVariable(STORE, VARIABLE_NV_BS_RT, Bytes{1, 9, 3, 4}), EFI_SUCCESS);
    host::FailAllocation(nth);
    const EFI_STATUS status = access->RouteConfig(access, config.c_str(), &progress);
    host::StopFailingAllocations();
    EXPECT_EQ(Stored(), EFI_ERROR(status) ? (Bytes{1, 9, 3, 4}) : (Bytes{1, 9, 5, 4}))
        << "allocation " << nth;
  }
}

TEST_F(SetupStorageTest, OnlyAMissingStoreStartsAsItsDefault) {
  Install(Defaults({7, 7, 7, 7}));
  EXPECT_EQ(Stored(), (Bytes{7, 7, 7, 7}));

  ASSERT_EQ(WriteVariable(STORE, VARIABLE_NV_BS_RT, Bytes{1, 2, 3, 4}), EFI_SUCCESS);
  host::FailAllocation(1);
  Install(Defaults({7, 7, 7, 7}));
  host::StopFailingAllocations();
  EXPECT_EQ(Stored(), (Bytes{1, 2, 3, 4}));
}

}  // namespace
