// The clock of a simulated host: a camera taking `fps` pictures a second from a
// phase after a whole second, a sound device delivering 960-byte pieces at its own
// pace, and one host clock that stamps both (with scheduling jitter) and may step.
#pragma once
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

struct HostClockStep {
  int64_t atUs;  // recording time
  int64_t byMs;
};

struct HostClock {
  std::string name;
  double fps = 30;
  int64_t phaseUs = 0;  // where the first picture lies after a whole second
  int jitterMs = 0;     // of every stamp, uniform in [-jitter, +jitter]
  std::vector<HostClockStep> steps;
  double soundPace = 1;  // the sound device's rate against the clock

  static constexpr int64_t kStartSecond = 1700000000;  // 2023-11-14 22:13:20 UTC
  static constexpr int64_t kPieceUs = 60000;           // 960 bytes at 16000 bytes a second

  int64_t FrameUs(int64_t n) const { return static_cast<int64_t>(std::floor(static_cast<double>(n) * 1e6 / fps)); }
  int64_t PieceUs(int64_t n) const {
    return static_cast<int64_t>(std::floor(static_cast<double>(n) * kPieceUs / soundPace));
  }
};

struct HostStamp {
  int32_t seconds;
  int32_t ms;
  int64_t Ms() const { return static_cast<int64_t>(seconds) * 1000 + ms; }
};

// Stamps what happens at a recording time by the host's clock.
class HostStamper {
 public:
  explicit HostStamper(const HostClock& clock) : clock_(clock), rng_(20260101) {}
  HostStamp At(int64_t atUs) {
    int64_t us = HostClock::kStartSecond * 1000000 + clock_.phaseUs + atUs;
    for (const HostClockStep& step : clock_.steps)
      if (step.atUs <= atUs) us += step.byMs * 1000;
    if (clock_.jitterMs > 0) us += 1000 * static_cast<int64_t>(jitter_(rng_));
    const int64_t ms = us / 1000;
    return {static_cast<int32_t>(ms / 1000), static_cast<int32_t>(ms % 1000)};
  }

 private:
  const HostClock& clock_;
  std::mt19937 rng_;
  std::uniform_int_distribution<int> jitter_{-clock_.jitterMs, clock_.jitterMs};
};
