// The current language, the languages on offer, and the matching of RFC 4646 tags.
#pragma once

#include <initializer_list>

#include "support/text.h"
#include "support/variable.h"

struct EFI_UNICODE_COLLATION_PROTOCOL;

inline constexpr VARIABLE_ID PLATFORM_LANG_VARIABLE{u"PlatformLang", EFI_GLOBAL_VARIABLE};
inline constexpr VARIABLE_ID PLATFORM_LANG_CODES_VARIABLE{u"PlatformLangCodes", EFI_GLOBAL_VARIABLE};
inline constexpr AsciiView DEFAULT_LANGUAGE = "en-US";

// "PlatformLang" as it was at the first call or the last refresh, cut to 39 characters; empty when it
// cannot be read.
AsciiView CurrentLanguage();
void RefreshCurrentLanguage();

struct LANGUAGE_ENTRY {
  PoolAsciiString AsciiCode;
  PoolString UnicodeCode;
  PoolString Name;       // the language's name for itself
  EFI_STRING_ID NameId;  // holds Name in every language of the program's package
};

// In the order of "PlatformLangCodes".
extern constinit PoolArray<LANGUAGE_ENTRY> LanguageList;

void BuildLanguageList();

// Takes the first tag off a list of tags separated by ';'.
constexpr AsciiView TakeNextLanguage(AsciiView& list) { return TakeUntil(list, ';'); }

// Both return the supported tag that suits the first candidate they can serve, or an empty view.
//
// MatchBestLanguage shortens a candidate subtag by subtag (zh-Hant-TW, zh-Hant, zh); with `iso639` the
// list is a run of three-letter codes. PickPreferredLanguage also takes another region of the language.
AsciiView MatchBestLanguage(AsciiView supported, bool iso639, std::initializer_list<AsciiView> candidates);
AsciiView PickPreferredLanguage(AsciiView supported, std::initializer_list<AsciiView> candidates);

// Unicode Collation 2, else its EFI 1.1 predecessor, else null.
EFI_UNICODE_COLLATION_PROTOCOL* LocateUnicodeCollation();
