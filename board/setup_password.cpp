// The setup passwords: each is kept as a random salt and an iterated SHA-256 of the salt and the
// password, in a variable that the operating system cannot read. Nothing is built in.
#include <array>

#include "board/board.h"
#include "board/sha256.h"
#include "support/hardware.h"
#include "support/protocol.h"
#include "support/variable.h"
#include "uefi/oem/setup_password.h"

namespace {

constexpr UINTN DIGEST_BYTES = SHA256_BYTES;
constexpr UINTN SALT_BYTES = 16;
constexpr UINTN HASH_ROUNDS = 2048;
constexpr UINTN MAX_PASSWORD_CHARACTERS = 32;

using DIGEST = SHA256_DIGEST;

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
