/*
 * Checks how a list of supported languages is matched against candidates, and how the current
 * platform language is held. The table tests run each row through MatchBestLanguage or
 * PickPreferredLanguage and print the supported list on failure. The last test writes the
 * PlatformLang variable and shows that CurrentLanguage changes only after RefreshCurrentLanguage,
 * so an update needs that call.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "support/language.h"

namespace {

using LanguageTest = SupportTest;

struct MATCH_CASE {
  AsciiView Supported;
  // Tried in order: with en-US;fr-FR supported, de-DE matches nothing even as de, then en-GB is
  // cut to en and finds en-US.
  std::initializer_list<AsciiView> Candidates;
  AsciiView Match;
};

TEST_F(LanguageTest, MatchBestLanguageShortensTheCandidateSubtagBySubtag) {
  const MATCH_CASE cases[] = {
      {"en-US;zh", {"zh-Hant-TW"}, "zh"},
      {"en-US;fr-FR", {"fr-FR"}, "fr-FR"},
      {"en-US;fr-FR", {"fr"}, "fr-FR"},
      {"en-US;fr-FR", {"fr-CA"}, "fr-FR"},
      {"en-US;fr-FR", {"de-DE", "en-GB"}, "en-US"},
      {"en-US;fr-FR", {"de-DE;fr-FR"}, ""},  // only a candidate's first tag counts
      {"en-US;;fr-FR", {"fr-FR"}, "fr-FR"},
      {"en-US", {"", "ja-JP"}, ""},
      {"", {"en-US"}, ""},
  };
  for (const MATCH_CASE& c : cases) {
    EXPECT_EQ(MatchBestLanguage(c.Supported, false, c.Candidates), c.Match) << c.Supported;
  }
  EXPECT_EQ(MatchBestLanguage("engfra", true, {"fra"}), "fra");
  // The packed form has no separators and three letters to a code, so fr finds fra by its
  // beginning.
  EXPECT_EQ(MatchBestLanguage("engfra", true, {"fr"}), "fra");
  EXPECT_EQ(MatchBestLanguage("engfra", true, {"deu", "eng"}), "eng");
  // After eng only two letters are left, and that remainder is not taken as a code.
  EXPECT_EQ(MatchBestLanguage("engfr", true, {"fra"}), "");
}

TEST_F(LanguageTest, PickPreferredLanguageAlsoTakesAnotherRegion) {
  const MATCH_CASE cases[] = {
      {"en-US;fr-FR", {"fr"}, "fr-FR"},
      {"en-GB;fr-FR", {"en-US"}, "en-GB"},
      {"en-GB;en-AU", {"en-US"}, "en-AU"},           // the last of the other regions
      {"en-GB;en-US;en-AU", {"en-US"}, "en-US"},     // the whole candidate wins at once
      {"da-DK;en-US", {"de-DE", "en-US"}, "en-US"},  // no shared language subtag
      {"en", {"en-US"}, "en"},
      {"fr-FR;en-US", {"", "ja-JP", "fr-FR;en-US"}, "fr-FR"},  // a list as candidate: its first tag
      {"", {"en-US"}, ""},
  };
  for (const MATCH_CASE& c : cases) {
    EXPECT_EQ(PickPreferredLanguage(c.Supported, c.Candidates), c.Match) << c.Supported;
  }
}

TEST_F(LanguageTest, CurrentLanguageIsCutToItsBuffer) {
  RefreshCurrentLanguage();  // an earlier test may have left one
  EXPECT_EQ(CurrentLanguage(), "");
  const std::string overlong = "en-US-x-" + std::string(60, 'a');
  host::PutVariable(u"PlatformLang", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT,
                    {reinterpret_cast<const UINT8*>(overlong.c_str()), overlong.size() + 1});
  RefreshCurrentLanguage();
  // The stored text is 8 + 60 = 68 characters long, and the first 39 of them are kept.
  EXPECT_EQ(CurrentLanguage(), AsciiView(overlong).substr(0, 39));

  host::PutVariable(u"PlatformLang", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT,
                    {reinterpret_cast<const UINT8*>("fr-FR"), 5});  // stored without a terminator
  EXPECT_EQ(CurrentLanguage(), AsciiView(overlong).substr(0, 39));  // until the next refresh
  RefreshCurrentLanguage();
  EXPECT_EQ(CurrentLanguage(), "fr-FR");
}

}  // namespace
