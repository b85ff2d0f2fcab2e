// Test helper of the slice-worker tests: decodes a stream access unit by access
// unit either on the slice workers or single-threaded with the same rule for
// slice edges (idc 0 taken as 2, through the context's test switch), and keeps
// per picture what the comparison needs; the observer's error reports and the
// thread they came from are kept too.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "avcdec/syntax/context.h"
#include "avcdec/syntax/result_codes.h"
#include "tests/support/picture_md5.h"

#if defined(__SANITIZE_THREAD__)
#define WORKERTEST_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define WORKERTEST_THREAD_SANITIZER 1
#endif
#endif

namespace workertest {

// Access units of each stream decoded in the whole-stream comparisons. Under
// the thread sanitizer, which is there to find races and runs many times
// slower, every stream is cut to its first units; the other builds compare
// whole streams.
#ifdef WORKERTEST_THREAD_SANITIZER
constexpr size_t kUnitsPerStream = 8;
#else
constexpr size_t kUnitsPerStream = SIZE_MAX;
#endif

enum class Mode { kSingleThreaded, kWorkers };

inline const char* mode_name(Mode mode) { return mode == Mode::kWorkers ? "workers" : "single-threaded"; }

struct Picture {
  std::string md5;
  int32_t incomplete = 0;
  AvcPictureStats stats{};
};

struct Observed {
  std::thread::id caller;
  std::vector<int32_t> errors;   // every on_nal result that is an error code, in order
  std::vector<int32_t> results;  // every on_nal result of a slice NAL unit
  bool other_thread = false;     // an observer call came from a thread other than the caller's
};

inline void record_nal(void* user, const AvcContext*, uint32_t nal_unit_type, int32_t result) {
  Observed* seen = static_cast<Observed*>(user);
  if (std::this_thread::get_id() != seen->caller) seen->other_thread = true;
  if (result >= 0x10000000) seen->errors.push_back(result);
  if (nal_unit_type == 1 || nal_unit_type == 5) seen->results.push_back(result);
}

// A context for the largest frame of the units, SIMD kernels, 16 reference frames.
inline AvcContext* create(const std::vector<AccessUnit>& units, Mode mode, uint32_t flags = 0) {
  AvcConfig cfg{};
  for (const AccessUnit& unit : units) {
    cfg.max_width_mbs = std::max(cfg.max_width_mbs, unit.width_mbs);
    cfg.max_height_mbs = std::max(cfg.max_height_mbs, unit.height_mbs);
  }
  cfg.ref_frames = 16;
  cfg.flags = flags | (mode == Mode::kWorkers ? AVCDEC_FLAG_THREADS : 0u);
  AvcContext* ctx = avcdec_create(&cfg);
  if (ctx != nullptr && mode == Mode::kSingleThreaded) ctx->unfiltered_slice_edges = 1;
  return ctx;
}

inline Picture take_picture(const AvcPicture& pic) {
  Picture out;
  out.md5 = testsupport::picture_md5(pic);
  out.incomplete = pic.incomplete;
  if (pic.stats != nullptr) out.stats = *pic.stats;
  return out;
}

struct Run {
  std::vector<Picture> pictures;
  Observed observed;
};

// Decodes the chunks of `stream` one decode call each.
inline Run decode_chunks(const std::vector<uint8_t>& stream, const std::vector<AccessUnit>& chunks, Mode mode) {
  Run run;
  run.observed.caller = std::this_thread::get_id();
  AvcContext* ctx = create(chunks, mode);
  if (ctx == nullptr) {
    ADD_FAILURE() << "no context";
    return run;
  }
  ctx->observer.user = &run.observed;
  ctx->observer.on_nal = record_nal;
  for (const AccessUnit& unit : chunks) {
    AvcPicture pic{};
    if (avcdec_decode(ctx, stream.data() + unit.offset, uint32_t(unit.size), 0, 0, &pic, 1) == AVCDEC_OK &&
        pic.y != nullptr) {
      run.pictures.push_back(take_picture(pic));
    }
  }
  avcdec_destroy(ctx);
  return run;
}

inline Run decode(const std::vector<uint8_t>& stream, Mode mode, size_t max_units = SIZE_MAX) {
  std::vector<AccessUnit> units = split_access_units(stream);
  if (units.size() > max_units) units.resize(max_units);
  return decode_chunks(stream, units, mode);
}

inline bool same_stats(const AvcPictureStats& a, const AvcPictureStats& b) {
  return a.coded_bytes == b.coded_bytes && a.intra4x4 == b.intra4x4 && a.intra8x8 == b.intra8x8 &&
         a.intra16x16 == b.intra16x16 && a.p16x16 == b.p16x16 && a.p16x8 == b.p16x8 && a.p8x16 == b.p8x16 &&
         a.p8x8 == b.p8x8 && a.p_skip == b.p_skip && a.i_pcm == b.i_pcm;
}

inline uint32_t macroblocks(const AvcPictureStats& s) {
  return s.intra4x4 + s.intra8x8 + s.intra16x16 + s.p16x16 + s.p16x8 + s.p8x16 + s.p8x8 + s.p_skip + s.i_pcm;
}

// The workers' decode equals the single-threaded one picture by picture (samples
// and statistics), with no error, no incomplete picture and every observer call
// on the caller's thread.
inline void expect_workers_match(const std::vector<uint8_t>& stream, size_t max_units = SIZE_MAX) {
  const Run single = decode(stream, Mode::kSingleThreaded, max_units);
  const Run workers = decode(stream, Mode::kWorkers, max_units);
  ASSERT_FALSE(single.pictures.empty());
  ASSERT_EQ(workers.pictures.size(), single.pictures.size());
  for (size_t i = 0; i < single.pictures.size(); ++i) {
    SCOPED_TRACE("picture " + std::to_string(i));
    EXPECT_EQ(workers.pictures[i].md5, single.pictures[i].md5);
    EXPECT_EQ(workers.pictures[i].incomplete, 0);
    EXPECT_TRUE(same_stats(workers.pictures[i].stats, single.pictures[i].stats));
  }
  EXPECT_TRUE(workers.observed.errors.empty()) << "first error 0x" << std::hex << workers.observed.errors.front();
  EXPECT_FALSE(workers.observed.other_thread) << "the observer was called from a worker thread";
}

}  // namespace workertest
