// The HII string protocol over the database's string packages.
#include <algorithm>

#include "host/hii_store.h"

namespace host {
namespace {

using detail::PackageList;
using detail::StringTable;

// Adds, reads, changes and lists the texts held in a package list, one string package per
// language. Each call finds the list by its handle, and those that name a language then come here
// to match it against the primary language of each package. Ids are counted per list and not per
// language, so LastStringId must cover the ids of all its packages. Calls that return text share
// one size protocol: a short buffer gets EFI_BUFFER_TOO_SMALL and the needed size in bytes,
// terminator included.
detail::Package* FindLanguage(PackageList& list, std::string_view language) {
  for (detail::Package& package : list.Packages) {
    if (package.Strings && detail::LanguageEquals(package.Strings->Primary(), language)) return &package;
  }
  return nullptr;
}

// A string package for a language that the list does not have yet.
detail::Package& AddLanguage(PackageList& list, std::string_view language, std::u16string_view languageName) {
  StringTable table;
  table.Languages = language;
  table.Header.resize(offsetof(EFI_HII_STRING_PACKAGE_HDR, Language));
  table.Header.insert(table.Header.end(), language.begin(), language.end());
  table.Header.push_back(0);
  // The header ends with the language tag and its terminator, so its size varies: "en-US" adds 6
  // bytes to the fixed part. The same number serves as header size and as offset of the string
  // data, which follows directly.
  const UINT32 size = static_cast<UINT32>(table.Header.size());
  std::memcpy(table.Header.data() + 4, &size, 4);
  std::memcpy(table.Header.data() + 8, &size, 4);
  const std::u16string window(languageName.substr(0, 16));
  std::memcpy(table.Header.data() + offsetof(EFI_HII_STRING_PACKAGE_HDR, LanguageWindow), window.data(),
              window.size() * 2);
  // The name of the language is a string of the package itself.
  const EFI_STRING_ID nameId = ++list.LastStringId;
  std::memcpy(table.Header.data() + offsetof(EFI_HII_STRING_PACKAGE_HDR, LanguageName), &nameId, 2);
  table.Strings[nameId] = languageName;
  list.Packages.push_back({EFI_HII_PACKAGE_STRINGS, {}, std::move(table)});
  // The reference points into the Packages vector, so it holds only until another package is added
  // or removed.
  return list.Packages.back();
}

EFI_STATUS NewString(const EFI_HII_STRING_PROTOCOL*, EFI_HII_HANDLE package, EFI_STRING_ID* id,
                     const CHAR8* language, const CHAR16* languageName, const CHAR16* text,
                     const EFI_FONT_INFO*) {
  if (!id || !language || !text) return EFI_INVALID_PARAMETER;
  PackageList* list = detail::FindPackageList(package);
  if (!list) return EFI_NOT_FOUND;
  if (list->LastStringId == 0xFFFE) return EFI_OUT_OF_RESOURCES;
  detail::Package* strings = FindLanguage(*list, language);
  // Adding a language uses up an id for its name before the text gets its own. If the last id was
  // 5, the name becomes 6 and the new string 7.
  if (!strings) strings = &AddLanguage(*list, language, detail::TextOf(languageName));
  // The new id is reserved in the list's other languages, which have no text for it yet.
  *id = ++list->LastStringId;
  strings->Strings->Strings[*id] = text;
  return EFI_SUCCESS;
}

EFI_STATUS GetString(const EFI_HII_STRING_PROTOCOL*, const CHAR8* language, EFI_HII_HANDLE package,
                     EFI_STRING_ID id, CHAR16* text, UINTN* size, EFI_FONT_INFO** fontInfo) {
  // A null text is accepted only with a size of 0. Even an empty string needs 2 bytes, so such a
  // call ends at the size check and never reaches the copy.
  if (!language || id == 0 || !size || (!text && *size != 0)) return EFI_INVALID_PARAMETER;
  PackageList* list = detail::FindPackageList(package);
  if (!list) return EFI_NOT_FOUND;
  detail::Package* strings = FindLanguage(*list, language);
  if (!strings) return EFI_INVALID_LANGUAGE;
  const auto found = strings->Strings->Strings.find(id);
  // The id may still exist in another language of the list; no other language is tried.
  if (found == strings->Strings->Strings.end()) return EFI_NOT_FOUND;
  const UINTN needed = (found->second.size() + 1) * sizeof(CHAR16);
  if (*size < needed) {
    *size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::copy(found->second.c_str(), found->second.c_str() + found->second.size() + 1, text);
  *size = needed;
  // Fonts given to NewString and SetString are not stored, so there is none to report.
  if (fontInfo) *fontInfo = nullptr;
  return EFI_SUCCESS;
}

EFI_STATUS SetString(const EFI_HII_STRING_PROTOCOL*, EFI_HII_HANDLE package, EFI_STRING_ID id,
                     const CHAR8* language, const CHAR16* text, const EFI_FONT_INFO*) {
  if (!language || !text || id == 0) return EFI_INVALID_PARAMETER;
  PackageList* list = detail::FindPackageList(package);
  if (!list) return EFI_NOT_FOUND;
  detail::Package* strings = FindLanguage(*list, language);
  // An id that the list has already given out can be set in any of its languages, even one that
  // has no text for it yet. Higher ids are refused, so SetString cannot create new ones.
  if (!strings || id > list->LastStringId) return EFI_NOT_FOUND;
  strings->Strings->Strings[id] = text;
  return EFI_SUCCESS;
}

EFI_STATUS CopyOut(const std::string& text, CHAR8* buffer, UINTN* size) {
  // The size is tested before the buffer, so a null buffer with size 0 learns the needed size.
  // "en;fr" asks for 6 bytes.
  if (*size < text.size() + 1) {
    *size = text.size() + 1;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!buffer) return EFI_INVALID_PARAMETER;
  std::copy(text.c_str(), text.c_str() + text.size() + 1, buffer);
  *size = text.size() + 1;
  return EFI_SUCCESS;
}

EFI_STATUS GetLanguages(const EFI_HII_STRING_PROTOCOL*, EFI_HII_HANDLE package, CHAR8* languages,
                        UINTN* size) {
  if (!size || (!languages && *size != 0)) return EFI_INVALID_PARAMETER;
  PackageList* list = detail::FindPackageList(package);
  if (!list) return EFI_NOT_FOUND;
  std::string joined;
  // Tags are joined in package order and not compared, so two packages with the same primary
  // language list it twice.
  for (const detail::Package& strings : list->Packages) {
    if (!strings.Strings) continue;
    if (!joined.empty()) joined += ';';
    joined += strings.Strings->Primary();
  }
  return CopyOut(joined, languages, size);
}

EFI_STATUS GetSecondaryLanguages(const EFI_HII_STRING_PROTOCOL*, EFI_HII_HANDLE package, const CHAR8* primary,
                                 CHAR8* secondary, UINTN* size) {
  if (!primary || !size || (!secondary && *size != 0)) return EFI_INVALID_PARAMETER;
  PackageList* list = detail::FindPackageList(package);
  if (!list) return EFI_NOT_FOUND;
  const detail::Package* strings = FindLanguage(*list, primary);
  if (!strings) return EFI_INVALID_LANGUAGE;
  const std::string& all = strings->Strings->Languages;
  const auto separator = all.find(';');
  // For "en-US;en;fr" the result is "en;fr". A package with no secondary languages succeeds with
  // an empty string, which takes 1 byte.
  return CopyOut(separator == std::string::npos ? std::string() : all.substr(separator + 1), secondary, size);
}

}  // namespace

namespace detail {

void FillStringProtocol(EFI_HII_STRING_PROTOCOL& protocol) {
  protocol = {NewString, GetString, SetString, GetLanguages, GetSecondaryLanguages};
}

}  // namespace detail
}  // namespace host
