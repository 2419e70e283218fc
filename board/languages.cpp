// The languages on offer: every language of the driver's strings, in "PlatformLangCodes". The stock
// firmware's own list names only English and French, so the variable stand-in carries this one.
#include "board/board.h"
#include "support/language.h"
#include "support/variable.h"

namespace {

constexpr char BOARD_LANGUAGES[] =
    "en-US;fr-FR;es-ES;de-DE;it-IT;da-DK;fi-FI;nl-NL;no-NO;pt-PT;sv-SE;ja-JP;zh-chs";

}  // namespace

EFI_STATUS OfferLanguages() {
  return WriteVariable(PLATFORM_LANG_CODES_VARIABLE, VARIABLE_BS_RT,
                       ByteView(BOARD_LANGUAGES, sizeof(BOARD_LANGUAGES)));
}
