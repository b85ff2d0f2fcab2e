#include "cpu_usage.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace pipebench {
namespace {

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// utime + stime of a /proc stat line; the fields after the parenthesised name are counted
// from its closing parenthesis, since a name may hold spaces.
bool ParseStatCpu(const std::string& line, double* seconds) {
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Field 3 (state) is the first after the name; utime and stime are fields 14 and 15.
  for (int index = 3; index <= 15 && rest >> field; ++index) {
    if (index == 14) utime = std::stoull(field);
    if (index == 15) stime = std::stoull(field);
  }
  static const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  *seconds = static_cast<double>(utime + stime) / ticks;
  return true;
}

}  // namespace

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

std::map<int, double> ThreadCpuSeconds() {
  std::map<int, double> threads;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    double seconds = 0;
    if (std::getline(stat, line) && ParseStatCpu(line, &seconds))
      threads[std::stoi(entry.path().filename().string())] = seconds;
  }
  return threads;
}

int CurrentThreadId() { return static_cast<int>(syscall(SYS_gettid)); }

}  // namespace pipebench
