// Configuration strings, as drivers answer ExtractConfig and pass them to the browser.
#include "support/config_string.h"

#include <cstring>
#include <vector>

#include "browser/form_browser.h"
#include "support/pool.h"
#include "tests/fuzz/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const UINT8* data, size_t size) {
  fuzz::PowerOnMachine();
  fuzz::InputCheck check;
  // The first byte sizes the variable that the blocks are written into; the rest is the text.
  if (size < 1) return 0;
  const UINTN variableSize = data[0];
  std::vector<CHAR16> characters((size - 1) / 2);
  if (!characters.empty()) std::memcpy(characters.data(), data + 1, characters.size() * sizeof(CHAR16));
  const StringView text(characters.data(), characters.size());

  PoolBuffer bytes;
  HexToBytes(text, bytes);
  PoolBuffer decoded;
  HexToCharString(text, decoded);
  PoolBuffer block;
  ConfigToBlockResults(block, text);

  PoolBuffer variable = PoolBuffer::Zeroed(variableSize);
  if (variable && !EFI_ERROR(ApplyConfigBlocks(variable, text)) && variable.size() != variableSize)
    fuzz::InputCheck::Fail("the variable changed its size from %zu to %zu\n", size_t{variableSize},
                           size_t{variable.size()});

  PoolString config = DuplicateString(text);
  if (config) RemoveConfigValues(config);
  return 0;
}
