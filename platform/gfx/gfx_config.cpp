/*
 * Keeps the adapters the software device reports and the failure hooks tests arm, in one
 * process-wide state behind a single mutex. CurrentAdapters returns a copy of what
 * testing::SetAdapters stored, or else rebuilds the list from the environment on each call,
 * reporting each refused setting once through the set kept in that state. ShouldFail consumes the
 * counted rules that FailAt sets. Device loss lives apart in two atomics: LoseDevices writes them,
 * and LossGeneration and DisplayUnavailable read them without the mutex.
 */
#include "platform/gfx/gfx_config.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "platform/gfx/pixel_format.h"

namespace gfx {
namespace {

// skip is how many calls pass before failing starts, and times is how many failures remain; a rule
// whose times is 0 never fails and its skip is never consumed.
struct FailRule {
  int skip = 0;
  int times = 0;
};

struct ConfigState {
  std::mutex lock;
  std::optional<std::vector<AdapterConfig>> configured;
  std::map<FailPoint, FailRule> failures;
  std::set<std::string> refused_settings;  // said on standard error
};

ConfigState& State() {
  static ConfigState state;
  return state;
}

std::atomic<uint64_t> g_lossGeneration{0};
std::atomic<bool> g_displayUnavailable{false};

// Upper bound accepted for GFX_ADAPTER_COUNT.
constexpr int kMostAdapters = 8;

// Every format by name and number, as "X8R8G8B8 (22)", separated by ", ".
std::string FormatsText(std::initializer_list<D3DFORMAT> formats) {
  std::string text;
  for (D3DFORMAT f : formats)
    text += (text.empty() ? "" : ", ") + std::string(FormatName(f)) + " (" + std::to_string(f) + ")";
  return text;
}

// The formats of a comma-separated list; none when an item names no format. An empty list is
// taken: no surface format then passes the check.
std::optional<std::vector<D3DFORMAT>> ParseFormatList(const char* text) {
  std::vector<D3DFORMAT> formats;
  std::stringstream in(text);
  std::string item;
  // Items are taken exactly as written, so "X8R8G8B8,R5G6B5" passes, but a space after a comma or
  // an empty item such as ",YUY2" makes ParseFormat return D3DFMT_UNKNOWN and the whole list is
  // refused; a trailing comma yields no extra item.
  while (std::getline(in, item, ',')) {
    const D3DFORMAT f = ParseFormat(item.c_str());
    if (f == D3DFMT_UNKNOWN) return std::nullopt;
    formats.push_back(f);
  }
  return formats;
}

// A setting of the environment that is not taken is said on standard error, once for each
// value (the adapters are read from the environment on every call).
void SayRefused(std::set<std::string>* said, const char* name, const char* value, const std::string& allowed,
                const std::string& used) {
  const std::string setting = std::string(name) + "=" + value;
  // insert returns false for a name=value pair already said, so each distinct refused value is
  // printed once; ResetAdapters does not clear this set.
  if (!said->insert(setting).second) return;
  std::fprintf(stderr, "%s: %s is not taken: it takes %s; %s is used\n", program_invocation_short_name, setting.c_str(),
               allowed.c_str(), used.c_str());
}

std::vector<AdapterConfig> FromEnvironment(std::set<std::string>* said) {
  AdapterConfig adapter;
  if (const char* v = std::getenv("GFX_DISPLAY_FORMAT")) {
    const D3DFORMAT f = ParseFormat(v);
    // Only the two display formats are taken; "YUY2" parses but is refused here, and the message
    // names the default still held in adapter.
    if (f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5) {
      adapter.displayFormat = f;
    } else {
      SayRefused(said, "GFX_DISPLAY_FORMAT", v, "one of " + FormatsText({D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}),
                 FormatName(adapter.displayFormat));
    }
  }
  if (const char* v = std::getenv("GFX_SURFACE_FORMATS")) {
    if (std::optional<std::vector<D3DFORMAT>> formats = ParseFormatList(v)) {
      adapter.checkedFormats = std::move(*formats);
    } else {
      std::string defaults;
      for (D3DFORMAT f : adapter.checkedFormats) defaults += (defaults.empty() ? "" : ",") + std::string(FormatName(f));
      SayRefused(said, "GFX_SURFACE_FORMATS", v,
                 "a comma-separated list of " +
                     FormatsText({D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_R8G8B8, D3DFMT_YUY2}),
                 defaults);
    }
  }
  // A count of 0 is accepted and yields no adapters, so ScreenSize falls back to 1920 x 1080 and
  // every monitor handle is unknown.
  int count = 1;
  if (const char* v = std::getenv("GFX_ADAPTER_COUNT")) {
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    // end != v rejects an empty value, *end rejects trailing text such as "2x", and the range
    // check rejects "-1" and "9".
    if (end != v && *end == '\0' && n >= 0 && n <= kMostAdapters) {
      count = static_cast<int>(n);
    } else {
      SayRefused(said, "GFX_ADAPTER_COUNT", v, "a number of adapters from 0 to " + std::to_string(kMostAdapters),
                 std::to_string(count));
    }
  }
  std::vector<AdapterConfig> adapters;
  // Copies of the one adapter are laid side by side, copy i moved right by i monitor widths: with
  // the default 1920-wide monitor, adapter 2 spans 3840 to 5760.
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
  // A configured list wins even when it is empty; the environment is read only when none is set,
  // under the lock that also guards refused_settings.
  if (s.configured) return *s.configured;
  return FromEnvironment(&s.refused_settings);
}

SIZE ScreenSize() {
  const auto adapters = CurrentAdapters();
  if (adapters.empty()) return SIZE{1920, 1080};
  const RECT& m = adapters[0].monitor;
  return SIZE{m.right - m.left, m.bottom - m.top};
}

bool GetAdapterMonitorRect(HMONITOR monitor, RECT* rect) {
  // Handles are the adapter index plus one, so the null handle is rejected and handle 1 names
  // adapter 0.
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
  // Example: FailAt(p, 2, 1) lets calls one and two through, fails call three, then passes from
  // then on.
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
  // Only the flag is cleared; g_lossGeneration and the refused settings stay as they are.
  g_displayUnavailable = false;
}

void FailAt(FailPoint point, int skip, int times) {
  ConfigState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  // Replaces any earlier rule for the same point.
  s.failures[point] = FailRule{skip, times};
}

void LoseDevices(bool lost) {
  // Only a loss bumps the generation; LoseDevices(false) clears the flag alone.
  if (lost) ++g_lossGeneration;
  g_displayUnavailable = lost;
}

}  // namespace testing
}  // namespace gfx
