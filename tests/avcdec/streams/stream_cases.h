// The whole-stream decoding cases: where each stream comes from, what its
// decoded pictures are checked against, and how it is decoded.
#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace streamtest {

enum class Source {
  kConformance,  // a conformance stream, named "dir/stream" without extension
  kX264,         // x264 run on a test clip with the case's options
  kLibx264,      // ffmpeg's libx264 encoder with the case's -x264-params
  kBuilt,        // a hand-built stream, named after its scenario
};

enum class Oracle {
  kReferenceMd5,    // the conformance stream's reference per-frame MD5s
  kFfmpeg,          // ffmpeg's per-frame MD5s of the same stream
  kSingleThreaded,  // the single-threaded decode with the same slice-edge rule (pictures and statistics)
  kFormatRefused,   // the sequence parameter set is refused for its format and no picture comes out
};

enum class Decode {
  kPlain,         // through the API with the plain kernels
  kSimd,          // through the API with the SIMD kernels
  kPlainAndSimd,  // both of the above, one after the other
  kWorkers,       // through the API on the slice workers
  kTool,          // the decoder tool's --md5
  kToolThreads,   // the decoder tool's --md5 --threads
};

enum class Clip {
  kTestPattern,  // ffmpeg's testsrc
  kScrolling,    // testsrc2 scrolling, so that areas enter across the picture edges
};

// The clip an encoded case starts from.
struct Encoding {
  int width = 0;
  int height = 0;
  int frames = 0;
  Clip clip = Clip::kTestPattern;
};

struct StreamCase {
  std::string name;  // the test's name
  Source source;
  std::string stream;  // conformance or built stream name; encoder options for x264 and libx264
  Oracle oracle;
  Decode decode;
  Encoding encoding = {};
  int cabac_init_idc = -1;  // libx264 streams: the cabac_init_idc every P slice must carry
  // x264 streams: encoder options of a second part, made from another clip of the same
  // size and appended, so that its parameter sets replace the first part's.
  std::string second_part = {};
};

inline void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

// Every case; those that decode on threads run under the thread sanitizer too.
std::vector<StreamCase> stream_cases();
bool runs_threads(const StreamCase& c);

// The conformance streams the cases decode whole against their reference MD5s.
extern const std::vector<std::string> kBaselineMainStreams;  // jvt-avc-v1, in scope
extern const std::vector<std::string> kHighStreams;          // frext-ip, in scope
extern const std::vector<std::string> kMonochromeStreams;    // frext-ip, out of scope (4:0:0)

}  // namespace streamtest
