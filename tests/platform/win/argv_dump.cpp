// Test helper: writes its arguments (after the program name), each ended by a NUL byte,
// to "args.out" in its working folder, and exits with the number of arguments.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  FILE* out = std::fopen("args.out", "wb");
  if (out == nullptr) return 100;
  for (int i = 1; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, out);
  std::fclose(out);
  return argc - 1;
}
