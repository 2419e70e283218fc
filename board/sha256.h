// SHA-256 of FIPS 180-4, fed in pieces: the hashes of the setup passwords and the digest that an image
// signature covers.
#pragma once

#include <array>
#include <bit>

#include "support/bytes.h"

inline constexpr UINTN SHA256_BYTES = 32;
using SHA256_DIGEST = std::array<UINT8, SHA256_BYTES>;

class Sha256 {
 public:
  void Update(ByteView bytes) {
    for (const UINT8 byte : bytes) {
      block_[filled_++] = byte;
      ++length_;
      if (filled_ == block_.size()) Compress();
    }
  }

  SHA256_DIGEST Finish() {
    const UINT64 bits = length_ * 8;
    const UINT8 one = 0x80;
    Update({&one, 1});
    const UINT8 zero = 0;
    while (filled_ != 56) Update({&zero, 1});
    for (int shift = 56; shift >= 0; shift -= 8) {
      const auto byte = static_cast<UINT8>(bits >> shift);
      Update({&byte, 1});
    }
    SHA256_DIGEST digest{};
    for (UINTN word = 0; word < 8; ++word) {
      for (UINTN byte = 0; byte < 4; ++byte)
        digest[4 * word + byte] = static_cast<UINT8>(state_[word] >> (24 - 8 * byte));
    }
    return digest;
  }

 private:
  static constexpr std::array<UINT32, 64> K = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
  };

  void Compress() {
    std::array<UINT32, 64> w{};
    for (UINTN i = 0; i < 16; ++i) {
      w[i] = UINT32{block_[4 * i]} << 24 | UINT32{block_[4 * i + 1]} << 16 | UINT32{block_[4 * i + 2]} << 8 |
             block_[4 * i + 3];
    }
    for (UINTN i = 16; i < 64; ++i) {
      const UINT32 s0 = std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const UINT32 s1 = std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    auto v = state_;
    for (UINTN i = 0; i < 64; ++i) {
      const UINT32 s1 = std::rotr(v[4], 6) ^ std::rotr(v[4], 11) ^ std::rotr(v[4], 25);
      const UINT32 choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
      const UINT32 t1 = v[7] + s1 + choice + K[i] + w[i];
      const UINT32 s0 = std::rotr(v[0], 2) ^ std::rotr(v[0], 13) ^ std::rotr(v[0], 22);
      const UINT32 majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
      v = {t1 + s0 + majority, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
    }
    for (UINTN i = 0; i < 8; ++i) state_[i] += v[i];
    filled_ = 0;
  }

  std::array<UINT32, 8> state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<UINT8, 64> block_{};
  UINTN filled_ = 0;
  UINT64 length_ = 0;
};

inline SHA256_DIGEST Sha256Of(ByteView data) {
  Sha256 hash;
  hash.Update(data);
  return hash.Finish();
}
