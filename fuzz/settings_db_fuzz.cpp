// The settings reader over arbitrary database files: whatever the file holds, the reader
// answers 0 or a whole record, and never fails otherwise.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "startup/settings_reader.h"

namespace fs = std::filesystem;

namespace {

// The database file under a data folder of this process's own.
fs::path DatabaseFile() {
  static const fs::path file = [] {
    static std::string pattern = (fs::temp_directory_path() / "fuzz_settings_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(pattern, ignored);
    });
    setenv("XDG_DATA_HOME", pattern.c_str(), 1);
    SetupRecord probe;
    LoadSetupRecord(probe);  // creates the folder and an empty database; find where
    for (const auto& entry : fs::recursive_directory_iterator(pattern))
      if (entry.path().filename() == "olvexa.dll") return entry.path();
    std::abort();
  }();
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path file = DatabaseFile();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  fs::remove(file.string() + "-journal");
  fs::remove(file.string() + "-wal");
  fs::remove(file.string() + "-shm");
  SetupRecord record;
  const int read = LoadSetupRecord(record);
  if (read != 0 && read != 1) std::abort();
  return 0;
}
