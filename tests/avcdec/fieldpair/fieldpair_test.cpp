// The field-pair frame output end to end: interlaced conformance streams
// decoded with AVCDEC_FLAG_FIELD_PAIR_FRAME equal, frame for frame, a model of
// the output built here from the decoder's plain pictures (line filter,
// motion counters and previous frame carried from picture to picture); fed
// one field per call they give the same frames, one every second call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/avcdec/field_filter/line_filter_model.h"
#include "avcdec/syntax/context.h"
#include "tests/support/conformance.h"
#include "tests/support/picture_md5.h"
#include "tests/support/reference_tools.h"

namespace {

// Uncropped planes of a picture.
struct Frame {
  int stride = 0;  // luma; chroma rows are half of it
  int height = 0;
  std::vector<uint8_t> y, cb, cr;
  bool operator==(const Frame& o) const {
    return stride == o.stride && height == o.height && y == o.y && cb == o.cb && cr == o.cr;
  }
};

Frame copy_frame(const AvcPicture& pic) {
  Frame f;
  f.stride = pic.luma_stride;
  f.height = pic.height;
  f.y.assign(pic.y, pic.y + size_t(pic.luma_stride) * pic.height);
  f.cb.assign(pic.cb, pic.cb + size_t(pic.chroma_stride) * pic.height / 2);
  f.cr.assign(pic.cr, pic.cr + size_t(pic.chroma_stride) * pic.height / 2);
  return f;
}

// The field-pair output as its rule reads: the previous luma frame and one
// motion counter per luma sample of every line pair, kept across pictures.
class FieldPairModel {
 public:
  // mode 2: a frame coded as two fields; mode 1: a frame picture of an interlaced stream.
  Frame output(const Frame& in, int mode) {
    const int s = in.stride;
    const int h = in.height;
    if (previous_.empty()) {
      previous_.assign(size_t(s) * h, 0);
      counters_.assign(size_t(s) * (h / 2), 0);
    }
    Frame out = in;
    if (mode == 2) {
      const int cs = s / 2;
      for (int j = 0; j < h / 4; ++j) {
        std::memcpy(&out.cb[size_t(2 * j + 1) * cs], &in.cb[size_t(2 * j) * cs], size_t(cs));
        std::memcpy(&out.cr[size_t(2 * j + 1) * cs], &in.cr[size_t(2 * j) * cs], size_t(cs));
      }
      std::memcpy(&out.y[size_t(s)], &in.y[0], size_t(s));
      for (int k = 1; k <= h / 2 - 2; ++k) {
        uint8_t* counters = &counters_[size_t(k) * s];
        const std::vector<uint8_t> before(counters, counters + s);
        const size_t row = size_t(2 * k) * s;
        fieldmodel::line_filter(counters, &previous_[row], &in.y[row], &out.y[row], s);
        for (int x = 0; x + 1 < s; x += 2) blended_ += (before[size_t(x)] >= 3 && counters[x] >= 3) ? 1 : 0;
      }
      std::memcpy(&out.y[size_t(h - 1) * s], &in.y[size_t(h - 2) * s], size_t(s));
    } else {
      for (int k = 1; k <= h / 2 - 2; ++k) {
        uint8_t* counters = &counters_[size_t(k) * s];
        for (int x = 0; x + 1 < s; x += 2) {
          if (counters[x] < 3) {
            counters[x] = uint8_t(counters[x] + 1);
            counters[x + 1] = uint8_t(counters[x + 1] + 1);
          }
        }
      }
    }
    previous_ = in.y;
    return out;
  }

  size_t blended() const { return blended_; }  // pixel pairs taken from the previous frame so far

 private:
  std::vector<uint8_t> previous_;
  std::vector<uint8_t> counters_;
  size_t blended_ = 0;
};

// Splits a stream after every slice NAL unit (the streams used here code each
// field and each frame as one slice); other NAL units go with the next slice.
std::vector<AccessUnit> field_chunks(const std::vector<uint8_t>& stream) {
  std::vector<AccessUnit> chunks;
  size_t start = 0;
  for (const NalSpan& nal : find_nal_units(stream)) {
    const uint32_t type = stream[nal.payload] & 0x1f;
    if (type != 1 && type != 5) continue;
    AccessUnit chunk;
    chunk.offset = start;
    chunk.size = nal.end - start;
    chunks.push_back(chunk);
    start = nal.end;
  }
  // The sizes of the whole stream's parameter sets, for the context.
  const std::vector<AccessUnit> units = split_access_units(stream);
  for (const AccessUnit& unit : units) {
    chunks.front().width_mbs = std::max(chunks.front().width_mbs, unit.width_mbs);
    chunks.front().height_mbs = std::max(chunks.front().height_mbs, unit.height_mbs);
  }
  return chunks;
}

AvcContext* create(const std::vector<AccessUnit>& units, uint32_t flags) {
  AvcConfig cfg{};
  for (const AccessUnit& unit : units) {
    cfg.max_width_mbs = std::max(cfg.max_width_mbs, unit.width_mbs);
    cfg.max_height_mbs = std::max(cfg.max_height_mbs, unit.height_mbs);
  }
  cfg.ref_frames = 16;
  cfg.flags = flags;
  return avcdec_create(&cfg);
}

struct Decoded {
  std::vector<Frame> frames;
  std::vector<int> modes;  // per frame: 2 when its call's slices were fields, else 1
  size_t no_picture_calls = 0;
};

// Decodes one call per chunk and copies every picture returned.
Decoded decode(const std::vector<uint8_t>& stream, const std::vector<AccessUnit>& chunks, uint32_t flags) {
  Decoded out;
  AvcContext* ctx = create(chunks, flags);
  if (ctx == nullptr) {
    ADD_FAILURE() << "no context";
    return out;
  }
  uint32_t field_pic = 0;
  ctx->observer.user = &field_pic;
  ctx->observer.on_slice = [](void* user, const AvcContext*, const AvcSliceHeader* slice) {
    *static_cast<uint32_t*>(user) = slice->field_pic_flag;
  };
  for (const AccessUnit& chunk : chunks) {
    AvcPicture pic{};
    if (avcdec_decode(ctx, stream.data() + chunk.offset, uint32_t(chunk.size), 0, 0, &pic, 1) != AVCDEC_OK) {
      ++out.no_picture_calls;
      continue;
    }
    out.frames.push_back(copy_frame(pic));
    out.modes.push_back(field_pic ? 2 : 1);
  }
  avcdec_destroy(ctx);
  return out;
}

struct Case {
  const char* name;
  const char* stream;
  bool has_frame_pictures;  // mixes frame pictures with field pairs
  bool long_enough_to_blend;  // still areas reach the blend from the previous frame
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.stream; }

class FieldPairOutput : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    TESTSUPPORT_REQUIRE_CONFORMANCE();
    const testsupport::Conformance c = testsupport::find_conformance(GetParam().stream);
    ASSERT_FALSE(c.stream.empty()) << "conformance stream " << GetParam().stream << " is missing";
    stream_ = testsupport::read_file(c.stream);
    units_ = split_access_units(stream_);
    plain_ = decode(stream_, units_, 0);
    ASSERT_EQ(plain_.frames.size(), units_.size());
  }

  // The model's frames for the plain pictures.
  std::vector<Frame> model_frames(size_t* blended) const {
    FieldPairModel model;
    std::vector<Frame> frames;
    for (size_t i = 0; i < plain_.frames.size(); ++i) frames.push_back(model.output(plain_.frames[i], plain_.modes[i]));
    *blended = model.blended();
    return frames;
  }

  void expect_frames(const std::vector<Frame>& expected, const std::vector<Frame>& got) const {
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(got[i] == expected[i]) << "frame " << i;
  }

  std::vector<uint8_t> stream_;
  std::vector<AccessUnit> units_;
  Decoded plain_;
};

TEST_P(FieldPairOutput, AccessUnitPerCallMatchesTheModel) {
  size_t blended = 0;
  const std::vector<Frame> expected = model_frames(&blended);
  // Without still areas blended from the previous frame the history would go untested.
  if (GetParam().long_enough_to_blend) {
    EXPECT_GT(blended, 0u);
  }
  int frame_pictures = 0;
  for (int mode : plain_.modes) frame_pictures += mode == 1 ? 1 : 0;
  EXPECT_EQ(frame_pictures > 0, GetParam().has_frame_pictures);
  const Decoded paired = decode(stream_, units_, AVCDEC_FLAG_FIELD_PAIR_FRAME);
  EXPECT_EQ(paired.no_picture_calls, 0u);
  expect_frames(expected, paired.frames);
}

// One field per call: the call of a first field returns no picture, the call
// of the second returns the same frame as when both came together.
TEST_P(FieldPairOutput, FieldPerCallGivesTheSameFrames) {
  size_t blended = 0;
  const std::vector<Frame> expected = model_frames(&blended);
  size_t pairs = 0;
  for (int mode : plain_.modes) pairs += mode == 2 ? 1 : 0;
  const Decoded per_field = decode(stream_, field_chunks(stream_), AVCDEC_FLAG_FIELD_PAIR_FRAME);
  EXPECT_EQ(per_field.no_picture_calls, pairs) << "every first field returns no picture";
  expect_frames(expected, per_field.frames);
}

// The decoder tool's --field-pair returns the same pictures as the interface
// with the flag.
TEST_P(FieldPairOutput, ToolOptionGivesTheSameFrames) {
  std::vector<std::string> expected;
  AvcContext* ctx = create(units_, AVCDEC_FLAG_FIELD_PAIR_FRAME);
  ASSERT_NE(ctx, nullptr);
  for (const AccessUnit& unit : units_) {
    AvcPicture pic{};
    if (avcdec_decode(ctx, stream_.data() + unit.offset, uint32_t(unit.size), 0, 0, &pic, 1) == AVCDEC_OK) {
      expected.push_back(testsupport::picture_md5(pic));
    }
  }
  avcdec_destroy(ctx);
  const testsupport::Conformance c = testsupport::find_conformance(GetParam().stream);
  const auto result =
      testsupport::run_command(std::string(AVCDEC_DEC_PATH) + " --md5 --field-pair " + testsupport::quoted(c.stream));
  ASSERT_EQ(result.status, 0);
  std::istringstream lines(result.output);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  testsupport::expect_same_pictures(expected, got);
}

INSTANTIATE_TEST_SUITE_P(Streams, FieldPairOutput,
                         ::testing::Values(Case{"field_pairs", "frext-ip/HPCVFL_BRCM_A_ip", false, true},
                                           Case{"frames_and_field_pairs", "frext-ip/HCAFF1_HHI_ip", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
