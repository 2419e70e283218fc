// An NVRAM-store image, as a flash part or an update file holds it.
#include "support/nvar_store.h"

#include "tests/fuzz/machine.h"

namespace {

constexpr VARIABLE_ID SETUP{u"Setup", "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9"_guid};

bool Inside(ByteView image, ByteView part) {
  return part.empty() ||
         (part.data() >= image.data() && part.data() + part.size() <= image.data() + image.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const UINT8* data, size_t size) {
  fuzz::PowerOnMachine();
  fuzz::InputCheck check;
  const ByteView image(data, size);
  const NVAR_STORE store = OpenNvarStore(image);

  // Each record lies further on than the one before, so a walk ends within one step a header.
  UINTN steps = 0;
  for (auto record = FirstNvarRecord(store); record; record = NextNvarRecord(store, *record)) {
    if (++steps > size / sizeof(NVAR_HEADER) + 1) fuzz::InputCheck::Fail("the walk does not end\n");
    if (!Inside(image, record->Name) || !Inside(image, record->Data))
      fuzz::InputCheck::Fail("record at %zu reaches outside the image\n", size_t{record->Offset});
    if (!Inside(image, LocateNewestNvarData(store, *record)))
      fuzz::InputCheck::Fail("newest copy of %zu outside the image\n", size_t{record->Offset});
    MatchNvarName(*record, u"Setup");
  }
  if (const auto value = ReadStoreVariable(store, SETUP); value && !Inside(image, *value))
    fuzz::InputCheck::Fail("Setup outside the image\n");
  return 0;
}
