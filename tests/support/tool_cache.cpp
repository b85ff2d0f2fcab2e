#include "tests/support/tool_cache.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string_view>
#include <system_error>

namespace testsupport {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  const std::vector<uint8_t> bytes = read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

bool write_text(const fs::path& path, const std::string& text) {
  return write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// 128 bits of two unrelated 64-bit hashes, in hex: enough that two different runs never meet.
std::string digest(std::string_view bytes) {
  uint64_t fnv = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) fnv = (fnv ^ c) * 0x100000001b3ull;
  const uint64_t other = std::hash<std::string_view>{}(bytes);
  char text[33];
  snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(fnv),
           static_cast<unsigned long long>(other));
  return text;
}

// The tool's executable as found on PATH, by size and modification time, so an upgraded
// tool does not reuse its predecessor's results. Empty when it is not found.
std::string tool_identity(const std::string& command) {
  const std::string tool = command.substr(0, command.find(' '));
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::error_code error;
    const fs::path candidate = fs::path(dir) / tool;
    const auto size = fs::file_size(candidate, error);
    if (error) continue;
    const auto time = fs::last_write_time(candidate, error);
    if (error) continue;
    return candidate.string() + " " + std::to_string(size) + " " + std::to_string(time.time_since_epoch().count());
  }
  return {};
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

using Roles = std::vector<std::pair<std::string, std::string>>;

// The paths of a run's files, each with its role ("in0", "out0", ...), longer paths first so
// a folder's path never replaces part of a file's path inside it.
Roles path_roles(const std::vector<fs::path>& inputs, const std::vector<fs::path>& outputs) {
  Roles roles;
  for (size_t i = 0; i < inputs.size(); ++i) roles.emplace_back(inputs[i].string(), "\x01in" + std::to_string(i) + "\x01");
  for (size_t i = 0; i < outputs.size(); ++i)
    roles.emplace_back(outputs[i].string(), "\x01out" + std::to_string(i) + "\x01");
  std::sort(roles.begin(), roles.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  return roles;
}

// Text with the run's paths replaced by their roles: the same for every run of one command,
// wherever its files are. A tool that prints its file names is stored this way too.
std::string with_roles(std::string text, const Roles& roles) {
  for (const auto& [path, role] : roles) replace_all(text, path, role);
  return text;
}

std::string with_paths(std::string text, const Roles& roles) {
  for (const auto& [path, role] : roles) replace_all(text, role, path);
  return text;
}

// What identifies a run: the command with its paths replaced by their roles, the tool, and
// the content of every input. Empty when the run cannot be identified.
std::string run_key(const std::string& command, const Roles& roles, const std::vector<fs::path>& inputs) {
  const std::string tool = tool_identity(command);
  if (tool.empty()) return {};
  std::string material = with_roles(command, roles) + "\n" + tool;
  for (const fs::path& input : inputs) {
    std::error_code error;
    if (!fs::is_regular_file(input, error)) return {};
    material += "\n" + digest(read_text(input));
  }
  return digest(material);
}

bool restore(const fs::path& entry, const std::vector<fs::path>& outputs, const Roles& roles,
             CommandResult* result) {
  std::error_code error;
  if (!fs::is_directory(entry, error)) return false;
  for (size_t i = 0; i < outputs.size(); ++i) {
    fs::copy_file(entry / ("out" + std::to_string(i)), outputs[i], fs::copy_options::overwrite_existing, error);
    if (error) return false;
  }
  result->status = 0;
  result->output = with_paths(read_text(entry / "stdout"), roles);
  return true;
}

// Writes the entry into a private folder first and renames it into place, so a test
// program running beside this one sees either no entry or a whole one.
void store(const fs::path& cache, const fs::path& entry, const std::vector<fs::path>& outputs, const Roles& roles,
           const CommandResult& result) {
  static std::atomic<unsigned> serial{0};
  std::error_code error;
  fs::create_directories(cache, error);
  const fs::path staging =
      cache / (".staging-" + std::to_string(getpid()) + "-" + std::to_string(serial.fetch_add(1)));
  bool whole = fs::create_directory(staging, error) && write_text(staging / "stdout", with_roles(result.output, roles));
  for (size_t i = 0; whole && i < outputs.size(); ++i)
    whole = fs::copy_file(outputs[i], staging / ("out" + std::to_string(i)), error);
  if (whole) fs::rename(staging, entry, error);  // fails when another program stored it first
  if (!whole || error) fs::remove_all(staging, error);
}

bool all_exist(const std::vector<fs::path>& paths) {
  std::error_code error;
  return std::all_of(paths.begin(), paths.end(), [&](const fs::path& p) { return fs::is_regular_file(p, error); });
}

}  // namespace

CommandResult run_cached_command(const std::string& command, const std::vector<fs::path>& inputs,
                                 const std::vector<fs::path>& outputs) {
  const char* folder = std::getenv("TESTSUPPORT_TOOL_CACHE");
  if (folder == nullptr || *folder == '\0') return run_command(command);
  const Roles roles = path_roles(inputs, outputs);
  const std::string key = run_key(command, roles, inputs);
  if (key.empty()) return run_command(command);
  const fs::path cache(folder);
  const fs::path entry = cache / key;
  CommandResult result;
  if (restore(entry, outputs, roles, &result)) return result;
  result = run_command(command);
  if (result.status == 0 && all_exist(outputs)) store(cache, entry, outputs, roles, result);
  return result;
}

}  // namespace testsupport
