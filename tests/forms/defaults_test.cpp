// The default sets: stored values, then the controls' defaults, then the platform's default stores.
#include "support/nvar_store.h"
#include "support/variable.h"
#include "tests/forms/forms_fixture.h"

namespace forms_test {
namespace {

constexpr EFI_GUID FORM_SET = "4D5E6F70-8192-43A4-B5C6-D7E8F90A1B2C"_guid;
constexpr EFI_GUID LIST = "5E6F7081-92A3-44B5-C6D7-E8F90A1B2C3D"_guid;

constexpr auto Forms = BuildFormsPackage<1024>([](IfrBuilder& ifr) {
  ifr.FormSet(FORM_SET, 1, 1);
  // Positions 1, 7 and 8 hold the browser's own variables, so the store lies behind two others.
  ifr.VarStore(FORM_SET, 2, 4, "First");
  ifr.VarStore(FORM_SET, 3, 4, "Second");
  ifr.VarStoreEfi(1, FORM_SET, VARIABLE_NV_BS, 16, "Store");
  ifr.Form(1, 1);
  // Two questions on byte 0: the later one decides.
  ifr.OneOf({1, 1, 1, 1, 0}, EFI_IFR_TYPE_NUM_SIZE_8);
  ifr.Option(1, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 4);
  ifr.End();
  ifr.OneOf({1, 1, 2, 1, 0}, EFI_IFR_TYPE_NUM_SIZE_8);
  ifr.Option(1, EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG, EFI_IFR_TYPE_NUM_SIZE_8, 9);
  ifr.End();
  ifr.End();
  ifr.End();
});

// A store image of one variable record, as the compiler writes them.
std::vector<UINT8> Store(const CHAR16* name, const EFI_GUID& guid, std::vector<UINT8> data) {
  std::vector<UINT8> image;
  const std::u16string_view text(name);
  NVAR_HEADER header{NVAR_SIGNATURE, 0, NVAR_NO_NEXT, NVAR_LIVE | NVAR_INLINE_GUID};
  header.Size = static_cast<UINT16>(sizeof(header) + sizeof(guid) + 2 * (text.size() + 1) + data.size());
  const auto put = [&image](ByteView bytes) { image.insert(image.end(), bytes.begin(), bytes.end()); };
  put(BytesOf(header));
  put(BytesOf(guid));
  for (const CHAR16 c : text) put(BytesOf(c));
  put(BytesOf(CHAR16{0}));
  image.insert(image.end(), data.begin(), data.end());
  return image;
}

class DefaultsTest : public FormsTest {};

TEST_F(DefaultsTest, ControlsThenStoresMakeTheDefaultSets) {
  PublishForms(PackageList(LIST, Forms.Span()));
  ASSERT_EQ(BuildSetupData(), EFI_SUCCESS);
  const UINT32 store = FindControl(1)->VariableIndex;
  const std::vector<UINT8> stored(16, 0xEE);
  ASSERT_EQ(WriteVariable({u"Store", FORM_SET}, VARIABLE_NV_BS, ByteView(stored.data(), stored.size())),
            EFI_SUCCESS);
  // The standard store holds 10 bytes of the 16.
  const auto image = Store(u"Store", FORM_SET, std::vector<UINT8>(10, 0x11));
  ASSERT_EQ(
      WriteVariable({u"StdDefaults", DEFAULTS_STORE_GUID}, VARIABLE_BS, ByteView(image.data(), image.size())),
      EFI_SUCCESS);

  ASSERT_EQ(BuildDefaultBuffers(), EFI_SUCCESS);
  const PoolBuffer& standard = StandardDefaults[store].Data;
  const PoolBuffer& manufacturing = ManufacturingDefaults[store].Data;
  ASSERT_EQ(standard.size(), 16u);
  EXPECT_EQ(standard[0], 0x11) << "the store is laid over the controls";
  EXPECT_EQ(standard[9], 0x11);
  EXPECT_EQ(standard[10], 0xEE) << "bytes past the store's copy stay as stored";
  ASSERT_EQ(manufacturing.size(), 16u);
  EXPECT_EQ(manufacturing[0], 9) << "the later control decides";
  EXPECT_EQ(manufacturing[1], 0xEE);
}

}  // namespace
}  // namespace forms_test
