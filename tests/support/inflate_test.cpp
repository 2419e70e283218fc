#include "support/inflate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<UINT8>;

struct Sample {
  std::string Name;
  Bytes Inflated;
  Bytes Deflated;
};

// Streams that Python's zlib made of known data: every block type, both codes, long and overlapping
// copies, flushes between blocks.
std::vector<Sample> ZlibSamples() {
  std::ifstream file(FOYER_DEFLATE_SAMPLES, std::ios::binary);
  const Bytes bytes{std::istreambuf_iterator<char>(file), {}};
  std::vector<Sample> samples;
  for (size_t at = 0; at < bytes.size();) {
    Sample sample;
    sample.Name.assign(bytes.begin() + at + 1, bytes.begin() + at + 1 + bytes[at]);
    at += 1 + bytes[at];
    UINT32 sizes[2];
    std::memcpy(sizes, bytes.data() + at, sizeof(sizes));
    at += sizeof(sizes);
    sample.Inflated.assign(bytes.begin() + at, bytes.begin() + at + sizes[0]);
    at += sizes[0];
    sample.Deflated.assign(bytes.begin() + at, bytes.begin() + at + sizes[1]);
    at += sizes[1];
    samples.push_back(std::move(sample));
  }
  return samples;
}

EFI_STATUS InflateInto(const Bytes& deflated, size_t size, Bytes* inflated = nullptr) {
  Bytes output(size);
  const EFI_STATUS status = Inflate(deflated, output);
  if (inflated) *inflated = std::move(output);
  return status;
}

TEST(Inflate, GivesBackWhatZlibDeflated) {
  const std::vector<Sample> samples = ZlibSamples();
  ASSERT_GE(samples.size(), 10u);
  for (const Sample& sample : samples) {
    SCOPED_TRACE(sample.Name);
    Bytes inflated;
    ASSERT_EQ(InflateInto(sample.Deflated, sample.Inflated.size(), &inflated), EFI_SUCCESS);
    EXPECT_TRUE(inflated == sample.Inflated);
  }
}

TEST(Inflate, AStreamMustFillItsBufferExactlyAndEndWithTheInput) {
  for (const Sample& sample : ZlibSamples()) {
    SCOPED_TRACE(sample.Name);
    const Bytes& deflated = sample.Deflated;
    const size_t size = sample.Inflated.size();
    if (size > 0) {
      EXPECT_EQ(InflateInto(deflated, size - 1), EFI_BUFFER_TOO_SMALL);
    }
    EXPECT_EQ(InflateInto(deflated, size + 1), EFI_VOLUME_CORRUPTED);
    EXPECT_EQ(InflateInto(Bytes(deflated.begin(), deflated.end() - 1), size), EFI_VOLUME_CORRUPTED);
    Bytes trailed = deflated;
    trailed.push_back(0);
    EXPECT_EQ(InflateInto(trailed, size), EFI_VOLUME_CORRUPTED);
  }
}

TEST(Inflate, TakesASingleOneBitDistanceCode) {
  // A dynamic block whose one distance code is the bit 0: "a", then a copy of 3 at distance 1.
  const Bytes deflated = {0x0D, 0xC0, 0x81, 0x00, 0x00, 0x00, 0x00, 0x80, 0x20, 0xD6, 0xFC, 0x25, 0x3E, 0x0B};
  Bytes inflated;
  ASSERT_EQ(InflateInto(deflated, 4, &inflated), EFI_SUCCESS);
  EXPECT_EQ(std::string(inflated.begin(), inflated.end()), "aaaa");
}

TEST(Inflate, RejectsMalformedStreams) {
  const struct {
    const char* Name;
    Bytes Deflated;
  } cases[] = {
      {"no input", {}},
      {"block type 3", {0x07}},
      {"a last block that never comes", {0x00, 0x00, 0x00, 0xFF, 0xFF}},
      {"stored length and complement disagree", {0x01, 0x05, 0x00, 0x00, 0x00, 'a', 'b', 'c', 'd', 'e'}},
      {"stored block shorter than its length", {0x01, 0x05, 0x00, 0xFA, 0xFF, 'a', 'b'}},
      {"stored block header cut short", {0x01, 0x05, 0x00}},
      {"fixed length symbol 286", {0x1B, 0x03}},
      {"fixed distance symbol 30", {0x4B, 0x04, 0x3E}},
      {"copy from before the start", {0x4B, 0x04, 0x42, 0x00}},
      {"fixed block without its end", {0x4B, 0x04}},
      {"repeat with no previous length", {0x05, 0x00, 0x12, 0x00}},
      {"repeat past the last length", {0x05, 0x00, 0x82, 0xE0, 0xFF, 0x1F}},
      {"code-length code oversubscribed", {0x05, 0x00, 0x92, 0x00}},
      {"code-length code incomplete", {0x05, 0x00, 0x80, 0x00}},
      {"no end-of-block code", {0x05, 0xC0, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0xFE, 0xAB, 0x01}},
      {"literal code oversubscribed",
       {0x0D, 0xC0, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x90, 0xFF, 0x6A, 0x00}},
      {"literal code incomplete", {0x05, 0xC0, 0x81, 0x00, 0x00, 0x00, 0x00, 0x80, 0x20, 0x7F, 0xEB, 0x03}},
      {"287 literal and length codes", {0xF5, 0xC0, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10}},
      {"32 distance codes", {0x05, 0xDE, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10}},
  };
  for (const auto& [name, deflated] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(InflateInto(deflated, 16), EFI_VOLUME_CORRUPTED);
  }
}

}  // namespace
