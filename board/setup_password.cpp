// The setup passwords: each is kept as a random salt and an iterated SHA-256 of the salt and the
// password, in a variable that the operating system cannot read. Nothing is built in.
#include <array>
#include <bit>

#include "board/board.h"
#include "support/hardware.h"
#include "support/protocol.h"
#include "support/variable.h"
#include "uefi/oem/setup_password.h"

namespace {

constexpr UINTN DIGEST_BYTES = 32;
constexpr UINTN SALT_BYTES = 16;
constexpr UINTN HASH_ROUNDS = 2048;
constexpr UINTN MAX_PASSWORD_CHARACTERS = 32;

using DIGEST = std::array<UINT8, DIGEST_BYTES>;

struct [[gnu::packed]] STORED_PASSWORD {
  UINT8 Installed;
  UINT8 Salt[SALT_BYTES];
  UINT8 Hash[DIGEST_BYTES];
};

struct [[gnu::packed]] STORED_PASSWORDS {
  STORED_PASSWORD Entry[2];
};
static_assert(sizeof(STORED_PASSWORDS) == 2 * 49);

// Boot-service access only: the hashes never reach the operating system.
constexpr VARIABLE_ID PASSWORDS_VARIABLE{u"PlatformPasswords", "5B1F0C7E-2D3A-4F68-9E41-7A6C2B8D0F13"_guid};

// SHA-256, as FIPS 180-4 gives it.
class Sha256 {
 public:
  void Update(ByteView bytes) {
    for (const UINT8 byte : bytes) {
      block_[filled_++] = byte;
      ++length_;
      if (filled_ == block_.size()) Compress();
    }
  }

  DIGEST Finish() {
    const UINT64 bits = length_ * 8;
    const UINT8 one = 0x80;
    Update({&one, 1});
    const UINT8 zero = 0;
    while (filled_ != 56) Update({&zero, 1});
    for (int shift = 56; shift >= 0; shift -= 8) {
      const auto byte = static_cast<UINT8>(bits >> shift);
      Update({&byte, 1});
    }
    DIGEST digest{};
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

StringView PasswordText(const CHAR16* password) {
  if (!password) return {};
  StringView text(password);
  return text.substr(0, MAX_PASSWORD_CHARACTERS);
}

DIGEST HashPassword(const UINT8 (&salt)[SALT_BYTES], StringView password) {
  Sha256 first;
  first.Update({salt, SALT_BYTES});
  first.Update({password.data(), password.size() * sizeof(CHAR16)});
  DIGEST digest = first.Finish();
  for (UINTN round = 1; round < HASH_ROUNDS; ++round) {
    Sha256 next;
    next.Update(digest);
    next.Update({salt, SALT_BYTES});
    digest = next.Finish();
  }
  return digest;
}

// Whatever the machine offers as chance: the clock, the time-stamp counter and a counter, mixed.
void MakeSalt(UINT8 (&salt)[SALT_BYTES]) {
  static constinit UINT64 calls = 0;
  EFI_TIME now{};
  ProgramRuntimeServices->GetTime(&now, nullptr);
  const UINT64 tick = ReadTimeStampCounter();
  const UINT64 call = ++calls;
  Sha256 mix;
  mix.Update(BytesOf(now));
  mix.Update(BytesOf(tick));
  mix.Update(BytesOf(call));
  const DIGEST digest = mix.Finish();
  std::copy_n(digest.begin(), SALT_BYTES, salt);
}

STORED_PASSWORDS ReadStored() {
  return ReadVariableAs<STORED_PASSWORDS>(PASSWORDS_VARIABLE).value_or(STORED_PASSWORDS{});
}

bool Store(const STORED_PASSWORDS& stored) {
  return !EFI_ERROR(WriteVariable(PASSWORDS_VARIABLE, VARIABLE_NV_BS, BytesOf(stored)));
}

bool Matches(const STORED_PASSWORD& entry, StringView password) {
  if (entry.Installed != 1) return false;
  const DIGEST digest = HashPassword(entry.Salt, password);
  UINT8 difference = 0;
  for (UINTN i = 0; i < DIGEST_BYTES; ++i) difference |= digest[i] ^ entry.Hash[i];
  return difference == 0;
}

BOOLEAN IsInstalled(UINT64 index) { return index < 2 && ReadStored().Entry[index].Installed == 1; }

BOOLEAN Set(UINT64 index, const CHAR16* password) {
  const StringView text = PasswordText(password);
  if (index >= 2 || text.empty()) return false;
  STORED_PASSWORDS stored = ReadStored();
  STORED_PASSWORD& entry = stored.Entry[index];
  entry.Installed = 1;
  MakeSalt(entry.Salt);
  const DIGEST digest = HashPassword(entry.Salt, text);
  std::copy(digest.begin(), digest.end(), entry.Hash);
  return Store(stored);
}

BOOLEAN Verify(UINT64 index, const CHAR16* password) {
  return index < 2 && Matches(ReadStored().Entry[index], PasswordText(password));
}

BOOLEAN Change(UINT64 index, const CHAR16* old, const CHAR16* password) {
  return Verify(index, old) && Set(index, password);
}

BOOLEAN Clear(UINT64 index, const CHAR16* old) {
  if (!Verify(index, old)) return false;
  STORED_PASSWORDS stored = ReadStored();
  stored.Entry[index] = {};
  return Store(stored);
}

constinit SETUP_PASSWORD_PROTOCOL SetupPasswords{
    .IsInstalled = IsInstalled, .Set = Set, .Change = Change, .Clear = Clear, .Verify = Verify};

}  // namespace

EFI_STATUS InstallSetupPasswords() { return InstallProtocol(SetupPasswords); }
