// setup_data_compiler <blob> <standard store> <manufacturing store>: compiles the board's setup forms.
#include <cstdio>
#include <fstream>

#include "board/board.h"
#include "host/firmware.h"
#include "support/system.h"
#include "tools/setup_data/compile.h"

namespace {

bool WriteFile(const char* path, const std::vector<UINT8>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

}  // namespace

int main(int count, char** arguments) {
  if (count != 4) {
    std::fprintf(stderr, "usage: %s <blob> <standard store> <manufacturing store>\n", arguments[0]);
    return 2;
  }
  host::PowerOn();
  InitializeSupportLibrary(host::FirmwareImage(), host::SystemTable());
  if (EFI_ERROR(PublishSetupForms())) {
    std::fprintf(stderr, "the board's setup forms could not be published\n");
    return 1;
  }
  COMPILED_SETUP compiled;
  if (const EFI_STATUS status = CompileSetupData(compiled); EFI_ERROR(status)) {
    std::fprintf(stderr, "compiling the setup data failed: %#llx\n", static_cast<unsigned long long>(status));
    return 1;
  }
  if (!WriteFile(arguments[1], compiled.Blob) || !WriteFile(arguments[2], compiled.StandardStore) ||
      !WriteFile(arguments[3], compiled.ManufacturingStore)) {
    std::fprintf(stderr, "the output could not be written\n");
    return 1;
  }
  return 0;
}
