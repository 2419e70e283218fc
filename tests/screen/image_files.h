// Test pictures, and the image tools of the build machine that write and read them as references.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "uefi/base.h"

namespace screen_test {

struct Picture {
  UINTN Width = 0;
  UINTN Height = 0;
  std::vector<UINT8> Rgb;  // three bytes a pixel, rows from the top
};

// A picture with the structure of a logo (gradients, hard edges) and noise on top, the same every run.
inline Picture MakePicture(UINTN width, UINTN height, UINT32 seed) {
  Picture picture{width, height, std::vector<UINT8>(width * height * 3)};
  UINT32 state = seed * 2654435761u + 1;
  for (UINTN y = 0; y < height; ++y) {
    for (UINTN x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = static_cast<int>(state >> 27) - 16;
      const bool inside = (x / 7 + y / 5) % 3 == 0;
      const int base[3] = {static_cast<int>(x * 255 / width), static_cast<int>(y * 255 / height),
                           inside ? 230 : 40};
      for (int c = 0; c < 3; ++c) {
        picture.Rgb[(y * width + x) * 3 + c] =
            static_cast<UINT8>(std::clamp(base[c] + noise * (c + 1), 0, 255));
      }
    }
  }
  return picture;
}

// A file of our own making: the 54-byte header, a palette of `colours` entries, then the rows.
inline std::vector<UINT8> MakeBmp(UINT32 width, UINT32 height, UINT16 bits, UINT32 colours,
                                  std::vector<UINT8> rows) {
  std::vector<UINT8> file(54 + colours * 4);
  const auto put32 = [&file](UINTN at, UINT32 value) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<UINT8>(value >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(10, static_cast<UINT32>(file.size()));
  put32(14, 40);
  put32(18, width);
  put32(22, height);
  file[26] = 1;
  file[28] = static_cast<UINT8>(bits);
  for (UINT32 i = 0; i < colours; ++i) put32(54 + 4 * i, 0x00102030 * (i + 1));
  file.insert(file.end(), rows.begin(), rows.end());
  return file;
}

inline std::vector<UINT8> ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<UINT8>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

inline void WritePpm(const std::filesystem::path& path, const Picture& picture) {
  std::ofstream file(path, std::ios::binary);
  file << "P6\n" << picture.Width << ' ' << picture.Height << "\n255\n";
  file.write(reinterpret_cast<const char*>(picture.Rgb.data()), picture.Rgb.size());
}

// A binary PPM of maximum value 255, as the tools write it.
inline std::optional<Picture> ReadPpm(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::string magic;
  Picture picture;
  int maximum = 0;
  if (!(file >> magic >> picture.Width >> picture.Height >> maximum) || magic != "P6" || maximum != 255) {
    return std::nullopt;
  }
  file.get();
  picture.Rgb.resize(picture.Width * picture.Height * 3);
  if (!file.read(reinterpret_cast<char*>(picture.Rgb.data()), picture.Rgb.size())) return std::nullopt;
  return picture;
}

// A folder of its own for one test, removed with it.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "screen-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::filesystem::path operator/(const char* name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline bool RunTool(const std::string& command) {
  return std::system((command + " 2>/dev/null").c_str()) == 0;
}

inline bool HaveTool(const char* name) { return RunTool(std::string("command -v ") + name + " >/dev/null"); }

// ImageMagick's converter by the name that Debian gives it, as a "convert" earlier on the path may be
// another program; empty when there is none.
inline std::string ImageMagick() {
  for (const char* name : {"convert-im6.q16", "magick", "convert"})
    if (RunTool(std::string(name) + " -version | grep -q ImageMagick")) return name;
  return {};
}

}  // namespace screen_test
