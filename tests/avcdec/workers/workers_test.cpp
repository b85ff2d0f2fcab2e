// The slice-worker mechanism on built streams (11 x 9 macroblocks, plain
// I_16x16 and P_Skip slices): hand-off and reuse of a busy worker, the barrier
// before SEI and before the new-picture test, slice-data errors reaching the
// observer on the caller's thread, per-picture counts, the slice-edge rule, and
// many contexts started and stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "tests/avcdec/nal/nal_builder.h"
#include "avcdec/syntax/slice_data.h"
#include "avcdec/syntax/slice_workers.h"
#include "tests/avcdec/workers/worker_decode.h"

namespace {

using avctest::concat;
using workertest::Mode;

constexpr uint32_t kPictureMbs = 99;  // the builder's default 11 x 9 picture

std::vector<uint8_t> parameter_sets() { return concat({avctest::sps_nal({}), avctest::pps_nal({})}); }

// Slices starting at `starts`, each running to the next start (the last to the
// picture's end): I_16x16 macroblocks for an IDR picture, P_Skip runs otherwise.
std::vector<std::vector<uint8_t>> picture_slices(const std::vector<uint32_t>& starts, bool idr, uint32_t frame_num) {
  std::vector<std::vector<uint8_t>> slices;
  for (size_t i = 0; i < starts.size(); ++i) {
    avctest::SliceFields f;
    f.idr = idr;
    f.slice_type = idr ? 7 : 5;
    f.frame_num = frame_num;
    f.poc_lsb = 2 * frame_num;
    f.first_mb = starts[i];
    f.mbs = (i + 1 < starts.size() ? starts[i + 1] : kPictureMbs) - starts[i];
    slices.push_back(avctest::slice_nal(f));
  }
  return slices;
}

std::vector<uint8_t> joined(const std::vector<std::vector<uint8_t>>& parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const std::vector<uint32_t> kFiveSlices = {0, 20, 40, 60, 80};

// A SEI message of a payload type the decoder does not act on.
std::vector<uint8_t> sei_nal() { return testsupport::annexb_nal(0, 6, {229, 1, 0x55, 0x80}); }

// One context on workers or single-threaded (idc 0 taken as 2) with the
// observer recording; decodes buffers and keeps the last picture.
class Decoder {
 public:
  explicit Decoder(Mode mode) {
    AvcConfig cfg{};
    cfg.max_width_mbs = 11;
    cfg.max_height_mbs = 9;
    cfg.ref_frames = 1;
    cfg.flags = mode == Mode::kWorkers ? AVCDEC_FLAG_THREADS : 0u;
    ctx_ = avcdec_create(&cfg);
    if (ctx_ == nullptr) return;
    if (mode == Mode::kSingleThreaded) ctx_->unfiltered_slice_edges = 1;
    observed_.caller = std::this_thread::get_id();
    ctx_->observer.user = &observed_;
    ctx_->observer.on_nal = workertest::record_nal;
  }
  ~Decoder() { avcdec_destroy(ctx_); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  int32_t decode(const std::vector<uint8_t>& data) {
    pic_ = AvcPicture{};
    const int32_t result = avcdec_decode(ctx_, data.data(), uint32_t(data.size()), 0, 0, &pic_, 1);
    if (result == AVCDEC_OK) picture_ = workertest::take_picture(pic_);
    return result;
  }

  AvcContext* ctx() { return ctx_; }
  const workertest::Picture& picture() const { return picture_; }
  workertest::Observed& observed() { return observed_; }
  int new_pictures() const {
    return int(std::count(observed_.results.begin(), observed_.results.end(), int32_t(AVCDEC_NAL_NEW_PICTURE)));
  }

 private:
  AvcContext* ctx_ = nullptr;
  AvcPicture pic_{};
  workertest::Picture picture_;
  workertest::Observed observed_;
};

uint32_t slices_handed_out(const AvcContext* ctx, uint32_t* most) {
  uint32_t total = 0;
  *most = 0;
  for (int k = 0; k < kAvcSliceWorkers; ++k) {
    total += avcdec_worker_slices(ctx, k);
    *most = std::max(*most, avcdec_worker_slices(ctx, k));
  }
  return total;
}

TEST(WorkerHandOff, FiveSlicesOfOnePictureReuseAWorker) {
  Decoder workers(Mode::kWorkers);
  Decoder single(Mode::kSingleThreaded);
  ASSERT_NE(workers.ctx(), nullptr);
  const auto data = concat({parameter_sets(), joined(picture_slices(kFiveSlices, true, 0))});
  ASSERT_EQ(workers.decode(data), AVCDEC_OK);
  ASSERT_EQ(single.decode(data), AVCDEC_OK);
  uint32_t most = 0;
  EXPECT_EQ(slices_handed_out(workers.ctx(), &most), 5u);
  EXPECT_EQ(most, 2u) << "the fifth slice went to a worker that had finished";
  EXPECT_EQ(avcdec_busy_workers(workers.ctx()), 0) << "a worker still runs after the decode call";
  EXPECT_EQ(workers.picture().md5, single.picture().md5);
  EXPECT_EQ(workers.picture().incomplete, 0);
  EXPECT_EQ(workers.picture().stats.intra16x16, kPictureMbs);
  EXPECT_TRUE(workertest::same_stats(workers.picture().stats, single.picture().stats));
}

// What the observer saw when the SEI between the slices was dispatched.
struct AtSei {
  int busy = -1;
  uint32_t decoded = 0;
};

TEST(WorkerBarrier, SeiBetweenSlicesWaitsForTheWorkers) {
  Decoder workers(Mode::kWorkers);
  ASSERT_NE(workers.ctx(), nullptr);
  const auto slices = picture_slices(kFiveSlices, true, 0);
  const auto data = concat({parameter_sets(), slices[0], slices[1], sei_nal(), slices[2], slices[3], slices[4]});
  AtSei at_sei;
  workers.ctx()->observer.user = &at_sei;
  workers.ctx()->observer.on_nal = [](void* user, const AvcContext* ctx, uint32_t type, int32_t) {
    AtSei* seen = static_cast<AtSei*>(user);
    if (type != 6) return;
    seen->busy = avcdec_busy_workers(ctx);
    seen->decoded = ctx->mbs_decoded;
  };
  ASSERT_EQ(workers.decode(data), AVCDEC_OK);
  EXPECT_EQ(at_sei.busy, 0) << "a worker was still busy when the SEI was parsed";
  EXPECT_EQ(at_sei.decoded, 40u) << "the two slices before the SEI were not collected";
  EXPECT_EQ(workers.picture().incomplete, 0);
  EXPECT_EQ(workers.picture().stats.intra16x16, kPictureMbs);
}

// Two pictures with equal headers in one buffer: the second is told apart only
// because the first is complete, which the workers' counts must show in time.
TEST(WorkerBarrier, PictureWithTheSameHeaderIsNotMergedIntoThePrevious) {
  for (Mode mode : {Mode::kSingleThreaded, Mode::kWorkers}) {
    SCOPED_TRACE(workertest::mode_name(mode));
    Decoder decoder(mode);
    ASSERT_NE(decoder.ctx(), nullptr);
    const auto picture = joined(picture_slices(kFiveSlices, true, 0));
    ASSERT_EQ(decoder.decode(concat({parameter_sets(), picture, picture})), AVCDEC_OK);
    EXPECT_EQ(decoder.new_pictures(), 2);
    EXPECT_EQ(decoder.picture().incomplete, 0);
    EXPECT_EQ(decoder.picture().stats.intra16x16, kPictureMbs);
  }
}

// A slice of the P picture with frame_num 1: `skip_run` P_Skip macroblocks from `first_mb`.
std::vector<uint8_t> p_slice(uint32_t first_mb, uint32_t skip_run) {
  avctest::SliceFields f;
  f.idr = false;
  f.slice_type = 5;
  f.frame_num = 1;
  f.poc_lsb = 2;
  f.first_mb = first_mb;
  f.mbs = skip_run;
  return avctest::slice_nal(f);
}

// A P picture whose second slice skips past the picture: the error reaches the
// observer as from the single-threaded decoder, on the caller's thread, and
// the picture is marked incomplete.
TEST(WorkerResults, SliceDataErrorReachesTheObserverOnTheCallersThread) {
  const auto p_picture = concat({p_slice(0, 40), p_slice(40, 200)});  // the second runs past the end
  std::vector<int32_t> errors[2];
  int slot = 0;
  for (Mode mode : {Mode::kSingleThreaded, Mode::kWorkers}) {
    SCOPED_TRACE(workertest::mode_name(mode));
    Decoder decoder(mode);
    ASSERT_NE(decoder.ctx(), nullptr);
    ASSERT_EQ(decoder.decode(concat({parameter_sets(), joined(picture_slices({0, 50}, true, 0))})), AVCDEC_OK);
    EXPECT_EQ(decoder.picture().incomplete, 0);
    ASSERT_EQ(decoder.decode(p_picture), AVCDEC_OK);
    EXPECT_EQ(decoder.picture().incomplete, 1);
    EXPECT_EQ(decoder.picture().stats.p_skip, 40u);
    EXPECT_FALSE(decoder.observed().other_thread);
    errors[slot++] = decoder.observed().errors;
  }
  ASSERT_EQ(errors[0].size(), 1u);
  EXPECT_EQ(errors[0][0], int32_t(AVCDEC_ERR_SLICE_DATA) + AVCDEC_SLICE_DATA_OUTSIDE);
  EXPECT_EQ(errors[1], errors[0]);
}

// Each slice reaches the observer once, the failing one with its error only:
// the workers report what the single-threaded decoder reports, slice by slice.
TEST(WorkerResults, EverySliceReachesTheObserverOnce) {
  const auto i_picture = concat({parameter_sets(), joined(picture_slices({0, 50}, true, 0))});
  const auto p_picture = concat({p_slice(0, 40), p_slice(40, 200)});  // the second runs past the end
  std::vector<int32_t> results[2];
  int slot = 0;
  for (Mode mode : {Mode::kSingleThreaded, Mode::kWorkers}) {
    SCOPED_TRACE(workertest::mode_name(mode));
    Decoder decoder(mode);
    ASSERT_NE(decoder.ctx(), nullptr);
    decoder.decode(i_picture);
    decoder.decode(p_picture);
    results[slot++] = decoder.observed().results;
  }
  EXPECT_EQ(results[0], (std::vector<int32_t>{AVCDEC_NAL_NEW_PICTURE, AVCDEC_NAL_SLICE, AVCDEC_NAL_NEW_PICTURE,
                                              int32_t(AVCDEC_ERR_SLICE_DATA) + AVCDEC_SLICE_DATA_OUTSIDE}));
  EXPECT_EQ(results[1], results[0]);
}

// disable_deblocking_filter_idc 0 as the slice header leaves it.
uint32_t idc_seen(Mode mode, bool switch_on) {
  Decoder decoder(mode);
  if (decoder.ctx() == nullptr) return 99;
  decoder.ctx()->unfiltered_slice_edges = switch_on ? 1 : 0;
  uint32_t idc = 99;
  decoder.ctx()->observer.user = &idc;
  decoder.ctx()->observer.on_nal = nullptr;
  decoder.ctx()->observer.on_slice = [](void* user, const AvcContext*, const AvcSliceHeader* slice) {
    *static_cast<uint32_t*>(user) = slice->disable_deblocking_filter_idc;
  };
  decoder.decode(concat({parameter_sets(), joined(picture_slices({0}, true, 0))}));
  return idc;
}

TEST(WorkerSliceEdges, IdcZeroBecomesTwoOnlyWithWorkersOrTheTestSwitch) {
  EXPECT_EQ(idc_seen(Mode::kSingleThreaded, false), 0u);
  EXPECT_EQ(idc_seen(Mode::kSingleThreaded, true), 2u);
  EXPECT_EQ(idc_seen(Mode::kWorkers, false), 2u);
}

TEST(WorkerLifecycle, FlagStartsWorkersAndNothingElseDoes) {
  Decoder workers(Mode::kWorkers);
  Decoder single(Mode::kSingleThreaded);
  ASSERT_NE(workers.ctx(), nullptr);
  ASSERT_NE(single.ctx(), nullptr);
  EXPECT_NE(workers.ctx()->workers, nullptr);
  EXPECT_EQ(single.ctx()->workers, nullptr);
}

// Contexts with workers, idle or having decoded, stop every thread and free
// everything when destroyed (the leak checker and the test's time-out watch).
TEST(WorkerLifecycle, HundredContextsStartAndStopCleanly) {
  const auto data = concat({parameter_sets(), joined(picture_slices(kFiveSlices, true, 0))});
  for (int i = 0; i < 100; ++i) {
    Decoder decoder(Mode::kWorkers);
    ASSERT_NE(decoder.ctx(), nullptr) << "context " << i;
    if (i % 2 == 0) {
      ASSERT_EQ(decoder.decode(data), AVCDEC_OK) << "context " << i;
      ASSERT_EQ(decoder.picture().incomplete, 0) << "context " << i;
    }
  }
}

// The splitter alone, without the barrier that ends avcdec_decode, leaves the
// last slices on their workers: destroying the context then must let them end
// their slices and join them, never hang or free what they still use.
TEST(WorkerLifecycle, DestroyWhileWorkersDecodeJoinsThem) {
  const auto data = concat({parameter_sets(), joined(picture_slices(kFiveSlices, true, 0))});
  for (int i = 0; i < 20; ++i) {
    Decoder decoder(Mode::kWorkers);
    ASSERT_NE(decoder.ctx(), nullptr) << "context " << i;
    AvcBitReader* reader = &decoder.ctx()->reader;
    reader->input = data.data();
    reader->input_size = uint32_t(data.size());
    reader->input_index = 0;
    avcdec_split_input(decoder.ctx());
    reader->input = nullptr;
    EXPECT_EQ(avcdec_worker_slices(decoder.ctx(), 0) + avcdec_worker_slices(decoder.ctx(), 1) +
                  avcdec_worker_slices(decoder.ctx(), 2) + avcdec_worker_slices(decoder.ctx(), 3),
              uint32_t(kFiveSlices.size()))
        << "context " << i;
    EXPECT_GT(avcdec_busy_workers(decoder.ctx()), 0) << "context " << i;
  }
}

}  // namespace
