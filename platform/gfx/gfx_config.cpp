#include "platform/gfx/gfx_config.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "platform/gfx/pixel_format.h"

namespace gfx {
namespace {

struct FailRule {
  int skip = 0;
  int times = 0;
};

struct ConfigState {
  std::mutex lock;
  std::optional<std::vector<AdapterConfig>> configured;
  std::map<FailPoint, FailRule> failures;
};

ConfigState& State() {
  static ConfigState state;
  return state;
}

std::atomic<uint64_t> g_lossGeneration{0};
std::atomic<bool> g_displayUnavailable{false};

std::vector<D3DFORMAT> ParseFormatList(const char* text) {
  std::vector<D3DFORMAT> formats;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ','))
    if (D3DFORMAT f = ParseFormat(item.c_str()); f != D3DFMT_UNKNOWN) formats.push_back(f);
  return formats;
}

std::vector<AdapterConfig> FromEnvironment() {
  AdapterConfig adapter;
  if (const char* v = std::getenv("GFX_DISPLAY_FORMAT")) {
    const D3DFORMAT f = ParseFormat(v);
    if (f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5) adapter.displayFormat = f;
  }
  if (const char* v = std::getenv("GFX_SURFACE_FORMATS")) adapter.checkedFormats = ParseFormatList(v);
  int count = 1;
  if (const char* v = std::getenv("GFX_ADAPTER_COUNT")) {
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    if (end != v && *end == '\0' && n >= 0 && n <= 8) count = static_cast<int>(n);
  }
  std::vector<AdapterConfig> adapters;
  for (int i = 0; i < count; ++i) {
    adapters.push_back(adapter);
    const LONG w = adapter.monitor.right - adapter.monitor.left;
    adapters.back().monitor.left += w * i;
    adapters.back().monitor.right += w * i;
  }
  return adapters;
}

}  // namespace

std::vector<AdapterConfig> CurrentAdapters() {
  ConfigState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  if (s.configured) return *s.configured;
  return FromEnvironment();
}

SIZE ScreenSize() {
  const auto adapters = CurrentAdapters();
  if (adapters.empty()) return SIZE{1920, 1080};
  const RECT& m = adapters[0].monitor;
  return SIZE{m.right - m.left, m.bottom - m.top};
}

bool GetAdapterMonitorRect(HMONITOR monitor, RECT* rect) {
  const uintptr_t index = reinterpret_cast<uintptr_t>(monitor);
  const auto adapters = CurrentAdapters();
  if (!rect || index == 0 || index > adapters.size()) return false;
  *rect = adapters[index - 1].monitor;
  return true;
}

bool ShouldFail(FailPoint point) {
  ConfigState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  auto it = s.failures.find(point);
  if (it == s.failures.end() || it->second.times <= 0) return false;
  if (it->second.skip > 0) {
    --it->second.skip;
    return false;
  }
  --it->second.times;
  return true;
}

uint64_t LossGeneration() { return g_lossGeneration.load(); }
bool DisplayUnavailable() { return g_displayUnavailable.load(); }

namespace testing {

void SetAdapters(std::vector<AdapterConfig> adapters) {
  ConfigState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  s.configured = std::move(adapters);
}

void ResetAdapters() {
  ConfigState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  s.configured.reset();
  s.failures.clear();
  g_displayUnavailable = false;
}

void FailAt(FailPoint point, int skip, int times) {
  ConfigState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  s.failures[point] = FailRule{skip, times};
}

void LoseDevices(bool lost) {
  if (lost) ++g_lossGeneration;
  g_displayUnavailable = lost;
}

}  // namespace testing
}  // namespace gfx
