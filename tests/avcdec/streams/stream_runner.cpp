/*
 * Runs one stream case from start to finish in a temporary directory. make_stream produces the
 * stream file according to its source: a conformance file with its reference MD5s, an x264 or
 * libx264 encode of a generated clip, or a written built stream. Optional cabac_init_idc checks
 * come next, after which the oracle picks the path: a worker-against-single-threaded comparison, a
 * format-refusal check, or expected per-frame MD5s compared with one of the decode paths.
 * required_tools lists the external programs a case needs before it can run.
 */
#include "tests/avcdec/streams/stream_runner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/avcdec/streams/built_streams.h"
#include "avcdec/syntax/context.h"
#include "avcdec/syntax/result_codes.h"
#include "avcdec/syntax/slice_header.h"
#include "tests/avcdec/workers/worker_decode.h"
#include "tests/support/conformance.h"
#include "tests/support/picture_md5.h"
#include "tests/support/reference_tools.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_cache.h"

namespace streamtest {
namespace {

namespace fs = std::filesystem;
using testsupport::quoted;

// Quantisation matrices in x264's matrix file format, different per list.
const char* const kCustomMatrix =
    "INTRA4X4_LUMA = 6,13,20,28,13,20,28,32,20,28,32,37,28,32,37,42\n"
    "INTRA4X4_CHROMAU = 8,14,22,30,14,22,30,34,22,30,34,40,30,34,40,45\n"
    "INTRA4X4_CHROMAV = 10,16,24,32,16,24,32,36,24,32,36,42,32,36,42,48\n"
    "INTER4X4_LUMA = 10,14,20,24,14,20,24,27,20,24,27,30,24,27,30,34\n"
    "INTER4X4_CHROMAU = 12,16,22,26,16,22,26,29,22,26,29,32,26,29,32,36\n"
    "INTER4X4_CHROMAV = 14,18,24,28,18,24,28,31,24,28,31,34,28,31,34,38\n"
    "INTRA8X8_LUMA = 6,10,13,16,18,23,25,27,10,11,16,18,23,25,27,29,13,16,18,23,25,27,29,31,"
    "16,18,23,25,27,29,31,33,18,23,25,27,29,31,33,36,23,25,27,29,31,33,36,38,25,27,29,31,33,36,38,40,"
    "27,29,31,33,36,38,40,42\n"
    "INTER8X8_LUMA = 9,13,15,17,19,21,22,24,13,13,17,19,21,22,24,25,15,17,19,21,22,24,25,27,"
    "17,19,21,22,24,25,27,28,19,21,22,24,25,27,28,30,21,22,24,25,27,28,30,32,22,24,25,27,28,30,32,33,"
    "24,25,27,28,30,32,33,35\n";

// The intra lists alone (the inter lists take their defaults).
const char* const kIntraMatrix =
    "INTRA4X4_LUMA = 6,13,20,28,13,20,28,32,20,28,32,37,28,32,37,42\n"
    "INTRA4X4_CHROMAU = 8,14,22,30,14,22,30,34,22,30,34,40,30,34,40,45\n"
    "INTRA4X4_CHROMAV = 10,16,24,32,16,24,32,36,24,32,36,42,32,36,42,48\n"
    "INTRA8X8_LUMA = 6,10,13,16,18,23,25,27,10,11,16,18,23,25,27,29,13,16,18,23,25,27,29,31,"
    "16,18,23,25,27,29,31,33,18,23,25,27,29,31,33,36,23,25,27,29,31,33,36,38,25,27,29,31,33,36,38,40,"
    "27,29,31,33,36,38,40,42\n";

// Replaces the placeholder `word` in `options` by a file in `dir` holding `matrix`.
void substitute_matrix(std::string& options, const std::string& word, const char* matrix, const fs::path& dir) {
  // Only the first occurrence is replaced; options without the word are left unchanged and no file
  // is written.
  const size_t at = options.find(word);
  if (at == std::string::npos) return;
  const fs::path path = dir / "matrix.cfg";
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before the encoder reads it.
  std::ofstream(path) << matrix;
  options.replace(at, word.size(), quoted(path));
}

fs::path make_clip(const StreamCase& c, const fs::path& dir) {
  const Encoding& e = c.encoding;
  if (e.clip == Clip::kScrolling)
    return testsupport::make_test_clip(dir, e.width, e.height, e.frames, "testsrc2", "scroll=h=0.03:v=-0.02");
  return testsupport::make_test_clip(dir, e.width, e.height, e.frames);
}

// The case's second part, encoded from another clip in a folder of its own, appended to
// the first part's stream; empty path on failure.
fs::path append_second_part(const StreamCase& c, const fs::path& dir, const fs::path& first) {
  // encode_x264 gets the same case name for both parts, so a folder of its own keeps the second
  // part's clip and stream from overwriting the first part's.
  const fs::path part_dir = dir / "second_part";
  fs::create_directories(part_dir);
  const Encoding& e = c.encoding;
  // The second clip uses testsrc2 at the same size and frame count, so the joined stream has twice
  // the frames that expected_md5s checks for.
  const fs::path clip = testsupport::make_test_clip(part_dir, e.width, e.height, e.frames, "testsrc2");
  const fs::path second =
      testsupport::encode_x264(part_dir, clip, e.width, e.height, c.name, c.second_part + " --threads 1");
  if (second.empty()) return {};
  std::vector<uint8_t> bytes = testsupport::read_file(first);
  const std::vector<uint8_t> appended = testsupport::read_file(second);
  // The second part's bytes follow the first part's unchanged, so its parameter sets arrive after
  // the first part's pictures.
  bytes.insert(bytes.end(), appended.begin(), appended.end());
  const fs::path joined = dir / (c.name + "_joined.264");
  return testsupport::write_file(joined, bytes) ? joined : fs::path{};
}

// x264 with the case's options and one thread; empty path on failure.
fs::path encode_with_x264(const StreamCase& c, const fs::path& dir) {
  std::string options = c.stream;
  // INTRA_MATRIX has to be replaced before MATRIX, because searching for "MATRIX" first would
  // match the end of "INTRA_MATRIX" and leave "INTRA_" in front of the path.
  substitute_matrix(options, "INTRA_MATRIX", kIntraMatrix, dir);
  substitute_matrix(options, "MATRIX", kCustomMatrix, dir);
  // " --threads 1" starts with a space because no row's options end in one.
  const fs::path first = testsupport::encode_x264(dir, make_clip(c, dir), c.encoding.width, c.encoding.height,
                                                  c.name, options + " --threads 1");
  // A failed first encode returns the empty path, and a case with no second part returns the
  // stream as it stands.
  if (first.empty() || c.second_part.empty()) return first;
  return append_second_part(c, dir, first);
}

// ffmpeg's libx264 encoder with the case's arguments; empty path on failure.
fs::path encode_with_libx264(const StreamCase& c, const fs::path& dir) {
  const fs::path clip = make_clip(c, dir);
  const fs::path stream = dir / (c.name + ".264");
  std::ostringstream cmd;
  // The clip is read as raw 4:2:0 frames at the case's size and 25 frames per second; the trailing
  // 2>&1 brings ffmpeg's errors into the result's output for the failure message.
  cmd << "ffmpeg -nostdin -hide_banner -loglevel error -y -f rawvideo -pix_fmt yuv420p -s " << c.encoding.width << "x"
      << c.encoding.height << " -r 25 -i " << quoted(clip) << " -c:v libx264 -threads 1 " << c.stream << " -f h264 "
      << quoted(stream) << " 2>&1";
  const testsupport::CommandResult result = testsupport::run_cached_command(cmd.str(), {clip}, {stream});
  // Both the exit status and the file's existence are checked before the stream counts as encoded.
  if (result.status != 0 || !fs::exists(stream)) {
    ADD_FAILURE() << "ffmpeg with libx264 failed (is libx264 enabled in ffmpeg?): " << result.output;
    return {};
  }
  return stream;
}

fs::path write_built(const StreamCase& c, const fs::path& dir) {
  const std::vector<uint8_t> bytes = build_stream(c.stream);
  const fs::path path = dir / (c.stream + ".264");
  // An unknown scenario name gives no bytes and so an empty path, which make_stream turns into a
  // failed assertion.
  if (bytes.empty() || !testsupport::write_file(path, bytes)) return {};
  return path;
}

// The case's stream as a file, and for a conformance stream its reference MD5s.
void make_stream(const StreamCase& c, const fs::path& dir, fs::path* stream, testsupport::Conformance* reference) {
  // ASSERT_ only returns from this function, so the caller wraps it in ASSERT_NO_FATAL_FAILURE to
  // stop the case; reference is filled only for conformance streams.
  switch (c.source) {
    case Source::kConformance:
      *reference = testsupport::find_conformance(c.stream);
      ASSERT_FALSE(reference->stream.empty()) << "conformance stream " << c.stream << " is missing";
      *stream = reference->stream;
      return;
    case Source::kX264:
      *stream = encode_with_x264(c, dir);
      ASSERT_FALSE(stream->empty()) << "x264 failed for " << c.stream;
      return;
    case Source::kLibx264:
      *stream = encode_with_libx264(c, dir);
      ASSERT_FALSE(stream->empty());
      return;
    case Source::kBuilt:
      *stream = write_built(c, dir);
      ASSERT_FALSE(stream->empty()) << "no built stream " << c.stream;
      return;
  }
}

void expected_md5s(const StreamCase& c, const fs::path& stream, const testsupport::Conformance& reference,
                   std::vector<std::string>* expected) {
  // For kReferenceMd5 the stored MD5s are used as they are; every other oracle that gets here
  // takes ffmpeg's decode of the same file.
  if (c.oracle == Oracle::kReferenceMd5) {
    ASSERT_FALSE(reference.md5s.empty()) << "reference MD5s of " << c.stream << " are missing";
    *expected = reference.md5s;
    return;
  }
  *expected = testsupport::ffmpeg_frame_md5s(stream);
  // Only encoded cases set a frame count, so conformance and built streams skip this check; the
  // replaced-sets case with 10 frames per part expects 20 MD5s.
  if (c.encoding.frames > 0) {
    const size_t parts = c.second_part.empty() ? 1 : 2;
    ASSERT_EQ(expected->size(), parts * size_t(c.encoding.frames)) << "ffmpeg decoded an unexpected number of frames";
  }
}

// The pictures of a decode on the slice workers; the workers report no error.
std::vector<std::string> worker_md5s(const fs::path& stream) {
  // Any error a worker reports fails the case even when the pictures match.
  const workertest::Run run = workertest::decode(testsupport::read_file(stream), workertest::Mode::kWorkers);
  EXPECT_TRUE(run.observed.errors.empty());
  std::vector<std::string> md5s;
  for (const workertest::Picture& p : run.pictures) md5s.push_back(p.md5);
  return md5s;
}

// The decoder tool's per-picture MD5 lines, on its slice workers when `threads`.
std::vector<std::string> tool_md5s(const fs::path& stream, bool threads) {
  // "--threads " ends in a space so that the quoted stream path follows it; each line of the
  // tool's output is taken as one picture's MD5.
  const testsupport::CommandResult result = testsupport::run_command(std::string(AVCDEC_DEC_PATH) + " --md5 " +
                                                                     (threads ? "--threads " : "") + quoted(stream));
  EXPECT_EQ(result.status, 0);
  std::istringstream lines(result.output);
  std::vector<std::string> md5s;
  for (std::string line; std::getline(lines, line);) md5s.push_back(line);
  return md5s;
}

void expect_decoded(const StreamCase& c, const fs::path& stream, const std::vector<std::string>& expected) {
  switch (c.decode) {
    case Decode::kPlain:
      testsupport::expect_same_pictures(expected, testsupport::decode_md5s(stream, false));
      return;
    case Decode::kSimd:
      testsupport::expect_same_pictures(expected, testsupport::decode_md5s(stream, true));
      return;
    case Decode::kPlainAndSimd:
      // Plain kernels first, then SIMD, each failure labelled with the kernels that produced it.
      for (bool simd : {false, true}) {
        SCOPED_TRACE(simd ? "SIMD kernels" : "plain kernels");
        testsupport::expect_same_pictures(expected, testsupport::decode_md5s(stream, simd));
      }
      return;
    case Decode::kWorkers:
      testsupport::expect_same_pictures(expected, worker_md5s(stream));
      return;
    case Decode::kTool:
    case Decode::kToolThreads:
      testsupport::expect_same_pictures(expected, tool_md5s(stream, c.decode == Decode::kToolThreads));
      return;
  }
}

// The cabac_init_idc values of every P slice of `stream`, by decoding it.
std::set<uint32_t> p_slice_cabac_init_idcs(const fs::path& stream) {
  std::set<uint32_t> idcs;
  const std::vector<uint8_t> bytes = testsupport::read_file(stream);
  const std::vector<AccessUnit> units = split_access_units(bytes);
  AvcContext* ctx = testsupport::create_decoder(units, true);
  // With no decoder the set stays empty, which fails the caller's comparison with the expected
  // one-value set.
  if (ctx == nullptr) return idcs;
  ctx->observer.user = &idcs;
  // The callback cannot capture anything, so the set travels through observer.user and is cast
  // back on each slice; slices other than P are ignored.
  ctx->observer.on_slice = [](void* user, const AvcContext*, const AvcSliceHeader* slice) {
    if (slice->slice_type == AVCDEC_SLICE_P) static_cast<std::set<uint32_t>*>(user)->insert(slice->cabac_init_idc);
  };
  testsupport::decode_units(ctx, bytes, units, SIZE_MAX);
  avcdec_destroy(ctx);
  return idcs;
}

// Counts sequence parameter sets refused for their format.
void count_format_refusals(void* user, const AvcContext*, uint32_t nal_unit_type, int32_t result) {
  // NAL unit type 7 is a sequence parameter set; only a refusal with the format code is counted,
  // not other failures.
  if (nal_unit_type == 7 && result == int32_t(AVCDEC_ERR_SPS_FORMAT)) ++*static_cast<int*>(user);
}

// The sequence parameter set is refused with the format code and no picture
// comes out; the same context then decodes a 4:2:0 stream exactly.
void expect_format_refused(const fs::path& stream) {
  const testsupport::Conformance good = testsupport::find_conformance("frext-ip/HPCV_BRCM_A_ip");
  ASSERT_FALSE(good.stream.empty());
  ASSERT_FALSE(good.md5s.empty());
  const std::vector<uint8_t> bytes = testsupport::read_file(stream);
  const std::vector<AccessUnit> units = split_access_units(bytes);
  ASSERT_FALSE(units.empty());
  AvcContext* ctx = testsupport::create_decoder(units, true);
  ASSERT_NE(ctx, nullptr);
  int refused = 0;
  ctx->observer.user = &refused;
  ctx->observer.on_nal = count_format_refusals;
  for (const AccessUnit& unit : units) {
    // pic starts zeroed, so y stays null unless a picture is written out for this unit.
    AvcPicture pic{};
    avcdec_decode(ctx, bytes.data() + unit.offset, uint32_t(unit.size), 0, 0, &pic, 1);
    EXPECT_EQ(pic.y, nullptr) << "a monochrome picture was output";
  }
  EXPECT_GT(refused, 0) << "no sequence parameter set was refused with 0x20000007";
  // The counter is detached before the 4:2:0 stream is decoded, so its parameter sets do not go
  // through it.
  ctx->observer.on_nal = nullptr;
  const std::vector<uint8_t> clean = testsupport::read_file(good.stream);
  // Only the first picture of the good stream is decoded and compared, which shows the context
  // still works after the refusals.
  const std::vector<std::string> got = testsupport::decode_units(ctx, clean, split_access_units(clean), 1);
  avcdec_destroy(ctx);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], good.md5s[0]);
}

}  // namespace

std::vector<std::string> required_tools(const StreamCase& c) {
  switch (c.source) {
    case Source::kX264:
      // x264 cases start from ffmpeg's test clips, so they need ffmpeg too.
      return {"x264", "ffmpeg"};
    case Source::kLibx264:
      return {"ffmpeg"};
    case Source::kConformance:
    case Source::kBuilt:
      break;
  }
  // Conformance and built streams need ffmpeg only when ffmpeg's MD5s are the oracle.
  if (c.oracle == Oracle::kFfmpeg) return {"ffmpeg"};
  return {};
}

void run_stream_case(const StreamCase& c) {
  const testsupport::TempDir dir("avcdec_streams");
  ASSERT_FALSE(dir.path().empty());
  fs::path stream;
  testsupport::Conformance reference;
  // A failed stream build stops the case here.
  ASSERT_NO_FATAL_FAILURE(make_stream(c, dir.path(), &stream, &reference));
  // The cabac_init_idc check runs before the oracle and does not stop the case if it fails.
  if (c.cabac_init_idc >= 0) {
    EXPECT_EQ(p_slice_cabac_init_idcs(stream), std::set<uint32_t>{uint32_t(c.cabac_init_idc)});
  }
  if (c.oracle == Oracle::kSingleThreaded) {
    // Under the thread sanitizer conformance streams are cut to their first units.
    const size_t units = c.source == Source::kConformance ? workertest::kUnitsPerStream : SIZE_MAX;
    workertest::expect_workers_match(testsupport::read_file(stream), units);
    return;
  }
  if (c.oracle == Oracle::kFormatRefused) {
    expect_format_refused(stream);
    return;
  }
  std::vector<std::string> expected;
  // Without expected MD5s nothing is decoded.
  ASSERT_NO_FATAL_FAILURE(expected_md5s(c, stream, reference, &expected));
  expect_decoded(c, stream, expected);
}

}  // namespace streamtest
