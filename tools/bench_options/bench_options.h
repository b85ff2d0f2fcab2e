// The command line of the backup benchmarks: options that take one value
// ("--seconds 60"), --help (or -h), and at most one folder to write into.
// Anything else that starts with a dash, or an option without its value, is
// refused rather than taken for a folder to write into.
#pragma once
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

struct BenchOption {
  const char* name;                             // "--seconds"
  std::function<void(const char* value)> take;  // reads the value into its setting
};

// Reads the arguments into the options and `folder`. Returns -1 when the
// benchmark should go on, otherwise the status to exit with: 0 after printing
// the usage for --help, 2 after an unknown or incomplete option.
inline int ParseBenchOptions(int argc, char** argv, const char* usage, const std::vector<BenchOption>& options,
                             std::string& folder) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      std::printf("usage: %s\n", usage);
      return 0;
    }
    const BenchOption* option = nullptr;
    for (const BenchOption& o : options)
      if (std::strcmp(arg, o.name) == 0) option = &o;
    if (option != nullptr && i + 1 < argc) {
      option->take(argv[++i]);
    } else if (arg[0] == '-') {
      std::fprintf(stderr, "unknown or incomplete option %s\nusage: %s\n", arg, usage);
      return 2;
    } else {
      folder = arg;
    }
  }
  return -1;
}
