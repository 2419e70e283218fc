// The languages on offer: every language of the driver's strings, in "PlatformLangCodes".
//
// The stock firmware knows only English and French, and at every start it puts "PlatformLang" back to
// English when it holds any other language. So the board keeps the user's choice in a variable of its
// own, writes it back before the driver reads it, and follows every change made while boot services
// last.
#include "board/board.h"
#include "support/event.h"
#include "support/language.h"
#include "support/system.h"
#include "support/variable.h"

namespace {

constexpr char BOARD_LANGUAGES[] =
    "en-US;fr-FR;es-ES;de-DE;it-IT;da-DK;fi-FI;nl-NL;no-NO;pt-PT;sv-SE;ja-JP;zh-chs";

constexpr VARIABLE_ID CHOSEN_LANGUAGE_VARIABLE{u"ChosenLanguage",
                                               "7764B7A3-64CD-4B74-B306-28697E5989A2"_guid};

constinit decltype(EFI_RUNTIME_SERVICES::SetVariable) NextSetVariable = nullptr;
constinit Event ExitBootServicesEvent;

bool IsOffered(AsciiView language) {
  AsciiView offered(BOARD_LANGUAGES);
  while (!offered.empty()) {
    if (TakeNextLanguage(offered) == language) return true;
  }
  return false;
}

// Whether a text variable's value is the given text (the read adds the terminating zero).
bool Holds(const PoolBuffer& value, AsciiView text) {
  return value && AsciiView(reinterpret_cast<const char*>(value.data())) == text;
}

EFI_STATUS FollowLanguage(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes, UINTN size,
                          const void* data) {
  const EFI_STATUS status = NextSetVariable(name, guid, attributes, size, data);
  if (!EFI_ERROR(status) && name && guid && *guid == PLATFORM_LANG_VARIABLE.Guid &&
      StringView(name) == StringView(PLATFORM_LANG_VARIABLE.Name) && size != 0 && attributes != 0) {
    NextSetVariable(CHOSEN_LANGUAGE_VARIABLE.Name, &CHOSEN_LANGUAGE_VARIABLE.Guid, VARIABLE_NV_BS, size,
                    data);
  }
  return status;
}

void UpdateRuntimeTableCrc(EFI_RUNTIME_SERVICES* runtime) {
  runtime->Hdr.CRC32 = 0;
  UINT32 crc = 0;
  ProgramBootServices->CalculateCrc32(runtime, runtime->Hdr.HeaderSize, &crc);
  runtime->Hdr.CRC32 = crc;
}

// The follower lives in boot-services memory. Whoever stood in front of it has its place back, unless it
// has already left the table itself.
void StopFollowing(EFI_EVENT, void*) {
  EFI_RUNTIME_SERVICES* runtime = ProgramSystemTable->RuntimeServices;
  if (runtime->SetVariable != FollowLanguage) return;
  runtime->SetVariable = NextSetVariable;
  UpdateRuntimeTableCrc(runtime);
}

// Brings the chosen language back when the firmware has reset "PlatformLang" to the default.
void RestoreChosenLanguage() {
  const PoolBuffer chosen = ReadVariable(CHOSEN_LANGUAGE_VARIABLE);
  if (!chosen) return;
  const AsciiView language(reinterpret_cast<const char*>(chosen.data()));
  const PoolBuffer current = ReadVariable(PLATFORM_LANG_VARIABLE);
  // A language that something else chose, and the firmware kept, stands.
  if (current && !Holds(current, DEFAULT_LANGUAGE)) return;
  if (!IsOffered(language) || Holds(current, language)) return;
  WriteVariable(PLATFORM_LANG_VARIABLE, VARIABLE_NV_BS_RT, ByteView(language.data(), language.size() + 1));
}

}  // namespace

EFI_STATUS OfferLanguages() {
  TRY(WriteVariable(PLATFORM_LANG_CODES_VARIABLE, VARIABLE_BS_RT,
                    ByteView(BOARD_LANGUAGES, sizeof(BOARD_LANGUAGES))));
  RestoreChosenLanguage();
  if (NextSetVariable) return EFI_SUCCESS;
  TRY(ProgramBootServices->CreateEvent(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, StopFollowing, nullptr,
                                       ExitBootServicesEvent.Receive()));
  EFI_RUNTIME_SERVICES* runtime = ProgramSystemTable->RuntimeServices;
  NextSetVariable = runtime->SetVariable;
  runtime->SetVariable = FollowLanguage;
  UpdateRuntimeTableCrc(runtime);
  return EFI_SUCCESS;
}
