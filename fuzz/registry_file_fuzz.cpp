// The registry's hive file reader over arbitrary bytes. A file read whole is written back to
// the same tree: its text, read again, is whole and gives the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/com/registry_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  com::hive::Node root;
  const com::hive::ParseResult result = com::hive::ParseHive(text, root);
  const std::string written = com::hive::FormatHive(root);
  com::hive::Node again;
  if (com::hive::ParseHive(written, again) != com::hive::ParseResult::Intact) std::abort();
  if (com::hive::FormatHive(again) != written) std::abort();
  (void)result;
  return 0;
}
