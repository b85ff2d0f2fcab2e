// vidrack-pipebench: the video control's whole pipeline under a recorder's load.
//
//   vidrack-pipebench [--seconds N] [--warmup N] [--split MODE] [--size WxH] [--no-reference]
//                     STREAM [STREAM ...]
//
// Hosts the control offscreen at the given size (1920x1080), maps tiles 0 to 3 to slots 0
// to 3 in the given split mode (4), and pushes up to four Annex B streams (fewer are used
// again in turn) into the slots at 25 frames a second each, as the host does. After the
// warm-up it measures for N seconds of video: the process's CPU-seconds per second of
// video, split into the decode threads, the render thread and the rest; the pictures the
// decode threads count (decoded frames per second) and the presents the render thread
// makes (presented frames per second); refused pushes and emptied slots. Unless told not
// to, it first decodes each stream once on its own, which gives the part of the decode
// threads' time that is the decoder itself (the four streams decoded side by side, one
// thread each) and, by difference, what the pipeline spends outside the decoder.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "control_rig.h"
#include "cpu_usage.h"
#include "decode_reference.h"
#include "stream_feed.h"

namespace {

constexpr double kFramesPerSecond = 25.0;

struct Options {
  double seconds = 10;
  double warmup = 2;
  int split = 4;
  int width = 1920;
  int height = 1080;
  bool reference = true;
  std::vector<std::string> streams;
};

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--seconds" && has_value) {
      options->seconds = std::atof(argv[++i]);
    } else if (arg == "--warmup" && has_value) {
      options->warmup = std::atof(argv[++i]);
    } else if (arg == "--split" && has_value) {
      options->split = std::atoi(argv[++i]);
    } else if (arg == "--size" && has_value) {
      if (std::sscanf(argv[++i], "%dx%d", &options->width, &options->height) != 2) return false;
    } else if (arg == "--no-reference") {
      options->reference = false;
    } else if (!arg.empty() && arg[0] == '-') {
      return false;
    } else {
      options->streams.push_back(arg);
    }
  }
  return !options->streams.empty() && options->streams.size() <= 4 && options->seconds > 0 &&
         options->warmup >= 0 && options->width > 0 && options->height > 0;
}

struct Sample {
  double cpu = 0;
  std::map<int, double> threads;
  int64_t presents = 0;
  int64_t decoded = 0;
  int64_t pushed = 0;
};

Sample TakeSample(pipebench::ControlRig& rig, const pipebench::StreamFeed& feed) {
  return Sample{pipebench::ProcessCpuSeconds(), pipebench::ThreadCpuSeconds(), rig.Presents(), rig.DecodedFrames(),
                feed.Pushed()};
}

// CPU seconds each thread spent between two samples.
std::map<int, double> ThreadDeltas(const Sample& before, const Sample& after) {
  std::map<int, double> deltas;
  for (const auto& [tid, seconds] : after.threads) {
    const auto old = before.threads.find(tid);
    deltas[tid] = seconds - (old == before.threads.end() ? 0.0 : old->second);
  }
  return deltas;
}

// Decodes the four slots' streams at once, one thread each as the control does, so that
// the decoders share caches and cores as the decode threads do; returns their CPU-seconds
// per second of video.
double PrintReference(const std::vector<pipebench::Stream>& streams) {
  std::vector<pipebench::DecodeReference> results(4);
  {
    std::vector<std::thread> decoders;
    for (size_t slot = 0; slot < 4; ++slot)
      decoders.emplace_back([&, slot] { results[slot] = pipebench::DecodeOnce(streams[slot % streams.size()]); });
    for (std::thread& decoder : decoders) decoder.join();
  }
  double per_video_second = 0;
  for (size_t slot = 0; slot < 4; ++slot) {
    const pipebench::DecodeReference& r = results[slot];
    if (r.frames == 0) continue;
    std::printf("decode only   slot %zu: %d frames, %.2f ms CPU a frame (%s)\n", slot, r.frames,
                1000.0 * r.cpu_seconds / r.frames, streams[slot % streams.size()].path.c_str());
    per_video_second += r.cpu_seconds / r.frames * kFramesPerSecond;
  }
  std::printf("decode only   four streams side by side: %.3f CPU-s per second of video\n", per_video_second);
  return per_video_second;
}

constexpr const char* kUsage =
    "usage: vidrack-pipebench [--seconds N] [--warmup N] [--split MODE] [--size WxH] [--no-reference] "
    "STREAM [STREAM ...] (one to four streams)\n";
constexpr const char* kHelp =
    "Hosts the video control offscreen and pushes up to four Annex B streams into its slots at 25 frames a\n"
    "second each; after the warm-up it measures the CPU time per second of video, decoded and presented frames\n"
    "per second, refused pushes and emptied slots.\n"
    "  --seconds N      seconds of video measured (10)\n"
    "  --warmup N       seconds of video before the measurement (2)\n"
    "  --split MODE     the control's split mode (4)\n"
    "  --size WxH       the control's size (1920x1080)\n"
    "  --no-reference   skip decoding each stream once on its own first\n";

bool AsksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) {
    std::printf("%s%s", kUsage, kHelp);
    return 0;
  }
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::vector<pipebench::Stream> streams(options.streams.size());
  for (size_t i = 0; i < streams.size(); ++i)
    if (!pipebench::LoadStream(options.streams[i], &streams[i])) return 1;
  const double decoding = options.reference ? PrintReference(streams) : 0.0;

  pipebench::ControlRig rig(options.width, options.height);
  if (!rig.Start(options.split, 4)) {
    std::fprintf(stderr, "vidrack-pipebench: the control did not start its display at %dx%d\n", options.width,
                 options.height);
    return 1;
  }
  std::vector<const pipebench::Stream*> slots;
  for (size_t slot = 0; slot < 4; ++slot) slots.push_back(&streams[slot % streams.size()]);
  pipebench::StreamFeed feed(rig.Control(), slots, kFramesPerSecond);
  const int host_thread = pipebench::CurrentThreadId();

  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  const double end = options.warmup + options.seconds;
  int refused = 0, emptied = 0;
  bool waiting[4] = {};
  bool measuring = false;
  Sample first;
  double first_time = 0;
  while (elapsed() < end) {
    refused += feed.PushDue(elapsed());
    for (int slot = 0; slot < 4; ++slot) {
      const bool needs_key = rig.Control().Slots().NeedsKey(slot);
      if (needs_key && !waiting[slot]) ++emptied;
      waiting[slot] = needs_key;
    }
    if (!measuring && elapsed() >= options.warmup) {
      measuring = true;
      first_time = elapsed();
      first = TakeSample(rig, feed);
    }
    rig.DecodedFrames();
    // Sleeps until the next push is due (at 25 frames a second into four slots, 10 ms).
    const double wait_ms = std::clamp((feed.NextDue() - elapsed()) * 1000.0, 0.0, 10.0);
    pipebench::PumpMessages(static_cast<int>(std::ceil(wait_ms)));  // never a busy wait before a push
  }
  const Sample last = TakeSample(rig, feed);
  const double wall = elapsed() - first_time;
  // The render thread's id is known once it has presented; the host thread is this one.
  const int render_thread = rig.RenderThreadId();

  double render = 0, host = 0, others = 0;
  for (const auto& [tid, seconds] : ThreadDeltas(first, last)) {
    if (tid == render_thread) {
      render += seconds;
    } else if (tid == host_thread) {
      host += seconds;
    } else {
      others += seconds;
    }
  }
  const double video_seconds = wall;  // the feed runs in real time
  std::printf("pipeline      %dx%d, split %d, %.1f s of video after %.1f s warm-up\n", options.width, options.height,
              options.split, wall, options.warmup);
  std::printf("cpu           %.3f CPU-s per second of video (decode threads and others %.3f, render thread %.3f, "
              "host thread %.3f)\n",
              (last.cpu - first.cpu) / video_seconds, others / video_seconds, render / video_seconds,
              host / video_seconds);
  if (options.reference) {
    std::printf("outside the decoder  %.3f CPU-s per second of video (the pipeline less the decode-only figure)\n",
                (last.cpu - first.cpu) / video_seconds - decoding);
  }
  std::printf("frames        pushed %.1f/s, decoded %.1f/s, presented %.1f/s\n",
              static_cast<double>(last.pushed - first.pushed) / wall,
              static_cast<double>(last.decoded - first.decoded) / wall,
              static_cast<double>(last.presents - first.presents) / wall);
  const int64_t presents = last.presents - first.presents, decoded = last.decoded - first.decoded;
  std::printf("per frame     render thread %.2f ms CPU a present, decode threads %.2f ms CPU a decoded frame\n",
              presents > 0 ? 1000.0 * render / static_cast<double>(presents) : 0.0,
              decoded > 0 ? 1000.0 * others / static_cast<double>(decoded) : 0.0);
  std::printf("drops         %d pushes refused, %d slots emptied\n", refused, emptied);
  return 0;
}
