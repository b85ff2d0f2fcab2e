// The language-file reader over arbitrary bytes: 8-bit files in any declared code page and
// UTF-16 files; then the lookups the dialog makes.
#include <cstdint>
#include <string>

#include "startup/ini_file_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > CIniFileReader::kMaxFileBytes) return 0;
  CIniFileReader reader;
  reader.ParseBuffer(data, size);
  std::u16string value;
  reader.GetDefaultValue(u"TEXT_RUN_AX", value);
  reader.GetDefaultValue(u"TEXT_OK", value);
  reader.FindSection(u"GENERAL");
  reader.FindSection(nullptr);
  reader.Clear();
  return 0;
}
