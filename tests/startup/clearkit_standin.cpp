// Stand-in for the sibling program in tests: writes the arguments it received, one per line
// after their count, to the file named by STARTUP_TEST_RECORD (written aside, then renamed, so
// a reader never sees half of it).
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* record = std::getenv("STARTUP_TEST_RECORD");
  if (record == nullptr) return 0;
  const std::string aside = std::string(record) + ".part";
  FILE* file = std::fopen(aside.c_str(), "wb");
  if (file == nullptr) return 1;
  std::fprintf(file, "%d\n", argc);
  for (int i = 0; i < argc; ++i) std::fprintf(file, "%s\n", argv[i]);
  std::fclose(file);
  return std::rename(aside.c_str(), record) == 0 ? 0 : 1;
}
