/*
 * Runs the boot manager against a simulated disk with two loaders and checks which were started,
 * and in what order. SetUp ties a behaviour to each loader's contents, puts the files on the
 * volume and stores boot options whose paths lead to them. An exception from a loader is the way
 * out of RunBootManager, after which the test reads the host's record of started images.
 */
#include "boot/boot_manager.h"

#include "boot/load_options.h"
#include "boot/post_services.h"
#include "fixture.h"
#include "screen/text_screen.h"
#include "uefi/oem/setup_variable.h"

namespace boot_test {
namespace {

// The contents identify an image: RegisterImage and AddFile are given the same bytes, so the two
// loaders must differ.
const std::vector<UINT8> GOOD = {'M', 'Z', 'g', 'o', 'o', 'd'};
const std::vector<UINT8> BAD = {'M', 'Z', 'b', 'a', 'd'};

std::vector<UINT8> FileNode(std::u16string_view name) {
  std::vector<UINT8> node = {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, 0, 0};
  const std::vector<UINT8> text = Bytes(name);
  // The length covers the four-byte node header. Only its low byte is set, so the text may take at
  // most 251 bytes.
  node[2] = static_cast<UINT8>(4 + text.size());
  node.insert(node.end(), text.begin(), text.end());
  return node;
}

std::vector<UINT8> FilePath(UINT8 device, std::u16string_view name) {
  std::vector<UINT8> nodes = PciNode(device);
  const std::vector<UINT8> file = FileNode(name);
  nodes.insert(nodes.end(), file.begin(), file.end());
  return host::TerminatedPath(nodes);
}

struct StopBooting {};

// Boot0001 names a loader that fails, Boot0002 one that returns; no POST delay.
class BootManager : public BootTest {
 protected:
  void SetUp() override {
    BootTest::SetUp();
    UseOwnStrings();
    ASSERT_EQ(AllocateScreenBuffers(), EFI_SUCCESS);
    // The third start ends the test: the boot manager itself never returns.
    host::RegisterImage(GOOD, [](EFI_HANDLE, EFI_SYSTEM_TABLE*) {
      // The count already includes the image being started.
      if (host::StartedImages().size() == 3) throw StopBooting{};
      return EFI_SUCCESS;
    });
    host::RegisterImage(BAD, [](EFI_HANDLE, EFI_SYSTEM_TABLE*) { return EFI_LOAD_ERROR; });
    host::Volume& disk = host::AddVolume(PciNode(2));
    disk.AddFile(u"\\good.efi", GOOD);
    disk.AddFile(u"\\bad.efi", BAD);
    StoreBoot(1, LoadOption(LOAD_OPTION_ACTIVE, u"Bad", FilePath(2, u"\\bad.efi")));
    StoreBoot(2, LoadOption(LOAD_OPTION_ACTIVE, u"Good", FilePath(2, u"\\good.efi")));
    // The failing option comes first, so the good one is reached only if the boot manager carries
    // on after an error.
    host::PutVariable(u"BootOrder", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT, Order({1, 2}));
  }

  static std::vector<std::vector<UINT8>> Started() {
    std::vector<std::vector<UINT8>> paths;
    for (const auto& image : host::StartedImages()) paths.push_back(image.FilePath);
    return paths;
  }
};

TEST_F(BootManager, BootNextBootsOnceThenEveryOptionInOrder) {
  host::PutVariable(u"BootNext", EFI_GLOBAL_VARIABLE, VARIABLE_NV_BS_RT, Order({2}));
  EXPECT_THROW(RunBootManager(), StopBooting);
  // The record holds the path without the device, hence the file node alone and not FilePath().
  const auto good = host::TerminatedPath(FileNode(u"\\good.efi"));
  const auto bad = host::TerminatedPath(FileNode(u"\\bad.efi"));
  // BootNext, then the failing option, which is followed by the next.
  EXPECT_THAT(Started(), ::testing::ElementsAre(good, bad, good));
  EXPECT_FALSE(Exists(u"BootNext"));
  EXPECT_EQ(PostState, POST_STATE_BOOTING);
}

}  // namespace
}  // namespace boot_test
