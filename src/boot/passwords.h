// The power-on (user) and setup (administrator) passwords: the stored record, how a typed password is
// encoded and compared, the access level a prompt grants, and the prompt box shared with the drive
// passwords.
#pragma once

#include "screen/upcalls.h"  // GetSetupPasswordRecord
#include "support/text.h"
#include "support/variable.h"

inline constexpr UINTN PASSWORD_CHARACTERS = 32;

// The access level of the last prompt, which the platform reads back.
inline constexpr VARIABLE_ID SYSTEM_ACCESS_VARIABLE{u"SystemAccess",
                                                    "E770BB69-BCB4-4D04-9E97-23FF9456FEAC"_guid};

inline constexpr UINTN PASSWORD_FIELD_BYTES = PASSWORD_CHARACTERS * sizeof(CHAR16);

// The setup password variable. Each field holds 32 UCS-2 characters, encoded or as plain upper-case
// text; a field of zeros is no password.
struct [[gnu::packed]] SETUP_PASSWORD_RECORD {
  UINT8 UserPassword[PASSWORD_FIELD_BYTES];
  UINT8 AdminPassword[PASSWORD_FIELD_BYTES];
  UINT8 QuietBoot;
};
static_assert(sizeof(SETUP_PASSWORD_RECORD) == 129);

enum PASSWORD_LEVEL : UINT32 { PASSWORD_LEVEL_NONE = 0, PASSWORD_LEVEL_USER = 1, PASSWORD_LEVEL_ADMIN = 2 };

// Bits of GetInstalledPasswords.
inline constexpr UINT32 USER_PASSWORD_INSTALLED = 0x1;
inline constexpr UINT32 ADMIN_PASSWORD_INSTALLED = 0x2;

// Bits of the EmptyAllowed argument of PromptSystemPassword.
inline constexpr UINT32 EMPTY_GRANTS_USER = 0x1;
inline constexpr UINT32 EMPTY_GRANTS_ADMIN = 0x2;

extern constinit UINT32 PasswordLevel;
UINT32 GetPasswordLevel();

inline constexpr EFI_GUID PASSWORD_PROMPT_START_SIGNAL = "073E7E01-2611-4E85-B896-A3B6767CBA00"_guid;
inline constexpr EFI_GUID PASSWORD_FAILED_SIGNAL = "D69240C0-DD40-4F2D-9863-4848DA6E615F"_guid;
inline constexpr EFI_GUID PASSWORD_ADMIN_SIGNAL = "541D5A75-95EE-43C7-9E5D-2394DC486249"_guid;
inline constexpr EFI_GUID PASSWORD_USER_SIGNAL = "AB1404CA-4801-4208-98BF-30D521DAD4D3"_guid;
inline constexpr EFI_GUID PASSWORD_PROMPT_END_SIGNAL = "B9B038B0-E2B6-4AAB-9435-4165ECFED032"_guid;
inline constexpr EFI_GUID SETUP_ENTERED_SIGNAL = "71202EEE-5F53-40D9-AB3D-9E0C26D96657"_guid;

// Encodes size bytes in place: upper case, then each character mixed with its position.
void EncodePassword(CHAR16* buffer, UINT64 size);

// The text encoded in a new buffer of size bytes; an empty text stays empty. Only the text itself is
// read, never past its end. Tests false when out of memory. The encoding can be undone, so the caller
// wipes the copy (WipeAndFreeString) when done.
PoolString EncodePasswordCopy(StringView text, UINTN size);

// GetSetupPasswordRecord (screen/upcalls.h): the stored record; it tests false when there is none.
UINT32 GetInstalledPasswords();

// Whether the password question holds a password: the first character of its stored value is not 0.
struct CONTROL_RECORD;
bool IsPasswordControlSet(const CONTROL_RECORD& control);

EFI_STATUS SetSystemAccess(UINT8 level);
void PrepareSetupEntry();

UINT32 PromptSystemPassword(UINT32 emptyAllowed, UINT64& tries);
bool CheckPostPasswordDefault();
void CheckSetupPasswordDefault();

struct PASSWORD_FIELD {
  UINTN Column;
  UINTN Row;
};

PASSWORD_FIELD DrawSystemPasswordBox(EFI_STRING_ID titleToken, UINTN width);
void ShowPasswordBoxMessage(UINTN width, EFI_STRING_ID token, PASSWORD_FIELD field, bool waitForEnter);

// The masked line reader: at most 32 characters, shown as asterisks. EFI_ABORTED for Esc.
EFI_STATUS ReadMaskedInput(SecretString<PASSWORD_CHARACTERS>& buffer, PASSWORD_FIELD field);
