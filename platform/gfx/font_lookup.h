// Finds font files through fontconfig: the best face for a family, weight and slant
// (fontconfig's aliases map common family names onto metric-compatible free faces), and
// a face that holds a given character. Serialised: fontconfig is used from one thread
// at a time.
#pragma once
#include <optional>
#include <string>

namespace gfx {

struct FontFile {
  std::string path;
  int index = 0;
  int weight = 400;  // weight of the face found, on the 100..900 scale
};

std::optional<FontFile> FindFontFile(const std::string& family, int weight, bool italic);
std::optional<FontFile> FindFontFileWithChar(char32_t ch, int weight, bool italic);

}  // namespace gfx
