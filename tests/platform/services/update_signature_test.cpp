#include "platform/services/update_signature.h"

#include <algorithm>
#include <cstring>

#include "fixture.h"
#include "platform/services/crypto_heap.h"
#include "test_key.h"

namespace {

class SignatureTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    host::AddFirmwareVolume(
        "6D1E3E5A-97C4-4D0B-8F3F-0E1D2C3B4A59"_guid,
        {{UPDATE_PUBLIC_KEY_FILE,
          EFI_FV_FILETYPE_RAW,
          {{EFI_SECTION_RAW, std::vector<UINT8>(std::begin(TEST_MODULUS), std::end(TEST_MODULUS))}}}});
  }

  static std::vector<UINT8> Data() {
    return {TEST_SIGNED_DATA, TEST_SIGNED_DATA + std::strlen(TEST_SIGNED_DATA)};
  }
  static std::vector<UINT8> Signature() { return {std::begin(TEST_SIGNATURE), std::end(TEST_SIGNATURE)}; }

  static bool Verify(const std::vector<UINT8>& data, const std::vector<UINT8>& signature) {
    return VerifyUpdateSignature(data.data(), data.size(), signature.data(), signature.size());
  }
};

TEST(Sha1Test, GivesTheStandardDigests) {
  const SHA1_DIGEST abc = Sha1HashBuffers({"abc", 3});
  const SHA1_DIGEST expectedAbc = {0xA9, 0x99, 0x3E, 0x36, 0x47, 0x06, 0x81, 0x6A, 0xBA, 0x3E,
                                   0x25, 0x71, 0x78, 0x50, 0xC2, 0x6C, 0x9C, 0xD0, 0xD8, 0x9D};
  EXPECT_EQ(abc, expectedAbc);
  // Two blocks, the padding in the second.
  const char* twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const SHA1_DIGEST expectedTwo = {0x84, 0x98, 0x3E, 0x44, 0x1C, 0x3B, 0xD2, 0x6E, 0xBA, 0xAE,
                                   0x4A, 0xA1, 0xF9, 0x51, 0x29, 0xE5, 0xE5, 0x46, 0x70, 0xF1};
  EXPECT_EQ(Sha1HashBuffers({twoBlocks, std::strlen(twoBlocks)}), expectedTwo);
}

TEST_F(SignatureTest, AcceptsThePlatformSignatureAndNothingChanged) {
  EXPECT_TRUE(Verify(Data(), Signature()));

  std::vector<UINT8> changed = Data();
  changed[3] ^= 1;
  EXPECT_FALSE(Verify(changed, Signature()));

  std::vector<UINT8> forged = Signature();
  forged[100] ^= 0x40;
  EXPECT_FALSE(Verify(Data(), forged));
}

TEST_F(SignatureTest, RefusesSignaturesOfAnotherLengthWithoutReadingThem) {
  std::vector<UINT8> longer = Signature();
  longer.push_back(0);
  EXPECT_FALSE(Verify(Data(), longer));
  std::vector<UINT8> shorter = Signature();
  shorter.pop_back();
  EXPECT_FALSE(Verify(Data(), shorter));
  EXPECT_FALSE(VerifyUpdateSignature(nullptr, 0, TEST_SIGNATURE, sizeof(TEST_SIGNATURE)));
}

TEST_F(SignatureTest, WithoutTheKeyFileNothingIsValid) {
  host::PowerOn();
  ProgramBootServices = host::BootServices();
  EXPECT_FALSE(Verify(Data(), Signature()));
}

TEST_F(SignatureTest, RejectsAnInputAboveTheModulus) {
  ASSERT_TRUE(Verify(Data(), Signature()));  // sets the heap up
  InitCryptoHeap();
  const UINT8 exponent[] = {1, 0, 1};
  RSA_PUBLIC_KEY* key = CreateRsaPublicKey(TEST_MODULUS, sizeof(TEST_MODULUS), exponent);
  ASSERT_NE(key, nullptr);
  std::vector<UINT8> input(sizeof(TEST_MODULUS), 0xFF);
  std::vector<UINT8> output(sizeof(TEST_MODULUS));
  UINT64 length = output.size();
  EXPECT_EQ(RsaPublicOperation(input.data(), input.size(), output.data(), &length, key), -1);
  FreeRsaKey(key);
  ResetCryptoHeap();
}

TEST_F(SignatureTest, CryptoHeapHandsOutWholeUnits) {
  ASSERT_TRUE(Verify(Data(), Signature()));
  InitCryptoHeap();
  EXPECT_EQ(CryptoHeapAllocate(CRYPTO_HEAP_MAX_UNITS * CRYPTO_HEAP_UNIT), nullptr);  // larger than the heap
  EXPECT_EQ(CryptoHeapAllocate(CRYPTO_HEAP_MAX_UNITS * CRYPTO_HEAP_UNIT + 1), nullptr);
  auto* one = static_cast<UINT8*>(CryptoHeapAllocate(256));
  auto* two = static_cast<UINT8*>(CryptoHeapAllocate(257));
  auto* three = static_cast<UINT8*>(CryptoHeapAllocate(1));
  ASSERT_TRUE(one && two && three);
  EXPECT_EQ(two - one, 256);
  EXPECT_EQ(three - two, 512);
  // A freed block is wiped and serves the next request that fits it.
  std::memset(two, 0xAB, 512);
  CryptoHeapFree(two);
  EXPECT_TRUE(std::all_of(two, two + 512, [](UINT8 b) { return b == 0; }));
  EXPECT_EQ(CryptoHeapAllocate(300), two);
  ResetCryptoHeap();
}

}  // namespace
