#include "support/language.h"

#include "support/hii_string.h"
#include "uefi/services.h"

constinit PoolArray<LANGUAGE_ENTRY> LanguageList;

namespace {

// String 1 of the program's package is each language's name for itself.
constexpr EFI_STRING_ID LANGUAGE_NAME_STRING = 1;

// Room for a tag of 39 characters and its terminator.
constinit CHAR8 CurrentLanguageTag[40] = {};

// The tag of the first entry of a ';'-separated list.
constexpr AsciiView FirstTag(AsciiView list) { return list.substr(0, list.find(';')); }

// The tags of "PlatformLangCodes", else the one of "PlatformLang", else the default.
PoolAsciiString ReadLanguageCodes() {
  PoolBuffer codes = ReadVariable(PLATFORM_LANG_CODES_VARIABLE);
  if (!codes) codes = ReadVariable(PLATFORM_LANG_VARIABLE);
  if (codes) return DuplicateAsciiString(TerminatedAsciiView(codes));
  return DuplicateAsciiString(DEFAULT_LANGUAGE);
}

}  // namespace

AsciiView CurrentLanguage() {
  if (CurrentLanguageTag[0] == 0) RefreshCurrentLanguage();
  return CurrentLanguageTag;
}

void RefreshCurrentLanguage() {
  std::fill(std::begin(CurrentLanguageTag), std::end(CurrentLanguageTag), CHAR8{0});
  if (const PoolBuffer value = ReadVariable(PLATFORM_LANG_VARIABLE)) {
    CopyAsciiString(CurrentLanguageTag, TerminatedAsciiView(value));
  }
}

void BuildLanguageList() {
  const PoolAsciiString codes = ReadLanguageCodes();
  PoolArray<LANGUAGE_ENTRY> languages;
  for (AsciiView rest = codes; !rest.empty();) {
    const AsciiView tag = TakeNextLanguage(rest);
    if (tag.empty()) continue;
    LANGUAGE_ENTRY entry{DuplicateAsciiString(tag), AsciiToNewString(tag), {}, INVALID_STRING_ID};
    entry.Name = GetHiiString(OWN_HII_PACKAGE, LANGUAGE_NAME_STRING, tag);
    if (!entry.AsciiCode || EFI_ERROR(languages.Append(std::move(entry)))) break;
  }
  // The names go into every language of the new list, so it must be complete first.
  LanguageList = std::move(languages);
  for (LANGUAGE_ENTRY& language : LanguageList) {
    language.NameId =
        AddStringInAllLanguages(ProgramHiiHandle, language.Name ? language.Name.c_str() : nullptr);
  }
}

AsciiView MatchBestLanguage(AsciiView supported, bool iso639, std::initializer_list<AsciiView> candidates) {
  for (const AsciiView candidate : candidates) {
    if (iso639) {
      const AsciiView code = candidate.substr(0, 3);
      if (code.empty()) continue;
      for (UINTN at = 0; at < supported.size(); at += 3) {
        const AsciiView entry = supported.substr(at, 3);
        if (entry.starts_with(code)) return entry;
      }
      continue;
    }
    // Each round drops the last subtag: zh-Hant-TW, zh-Hant, zh.
    for (AsciiView prefix = FirstTag(candidate); !prefix.empty();) {
      for (AsciiView rest = supported; !rest.empty();) {
        const AsciiView tag = TakeNextLanguage(rest);
        if (tag.starts_with(prefix)) return tag;
      }
      const UINTN dash = prefix.rfind('-');
      prefix = dash == AsciiView::npos ? AsciiView() : prefix.substr(0, dash);
    }
  }
  return {};
}

// A tag that begins with the whole candidate wins at once. A tag that shares the candidate's language
// subtag (the two agree up to a '-' of the candidate) is kept, unless a later tag matches.
AsciiView PickPreferredLanguage(AsciiView supported, std::initializer_list<AsciiView> candidates) {
  for (const AsciiView listed : candidates) {
    const AsciiView candidate = FirstTag(listed);
    AsciiView match;
    for (AsciiView rest = supported; !rest.empty();) {
      const AsciiView tag = TakeNextLanguage(rest);
      UINTN same = 0;
      while (same < candidate.size() && same < tag.size() && candidate[same] == tag[same]) ++same;
      if (same == 0) continue;
      if (same == candidate.size()) return tag;
      if (candidate.substr(0, same + 1).find('-') != AsciiView::npos) match = tag;
    }
    if (!match.empty()) return match;
  }
  return {};
}

EFI_UNICODE_COLLATION_PROTOCOL* LocateUnicodeCollation() {
  void* interface = nullptr;
  for (const EFI_GUID* guid :
       {&EFI_UNICODE_COLLATION_PROTOCOL::Guid, &EFI_UNICODE_COLLATION_PROTOCOL::LegacyGuid}) {
    if (!EFI_ERROR(ProgramBootServices->LocateProtocol(guid, nullptr, &interface))) {
      return static_cast<EFI_UNICODE_COLLATION_PROTOCOL*>(interface);
    }
  }
  return nullptr;
}
