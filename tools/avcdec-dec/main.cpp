// avcdec-dec: decodes an H.264 Annex B file with avcdec, one access unit (both
// fields of a field pair) per decode call.
//   avcdec-dec [--md5] [--yuv FILE] [--headers] [--plain] [--bench] [--threads] [--field-pair] INPUT
// --md5 prints the MD5 of every output picture (cropped, planar 8-bit Y, Cb, Cr
// rows without padding); --yuv writes those bytes; --headers prints every
// parameter set and slice header field; --plain forces the plain kernels;
// --bench prints decoded frames per second; --threads decodes slices on the
// decoder's slice workers (AVCDEC_FLAG_THREADS); --field-pair returns the
// pictures of interlaced streams through the field-pair frame output
// (AVCDEC_FLAG_FIELD_PAIR_FRAME). Decoding errors go to standard error with
// their codes and decoding goes on.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "access_units.h"
#include "avcdec/avcdec.h"
#include "avcdec/syntax/context.h"
#include "header_print.h"
#include "md5.h"

namespace {

struct Options {
  bool md5 = false;
  bool headers = false;
  bool plain = false;
  bool bench = false;
  bool threads = false;
  bool field_pair = false;
  std::string yuv_path;
  std::string input_path;
};

bool parse_options(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--md5") {
      options->md5 = true;
    } else if (arg == "--headers") {
      options->headers = true;
    } else if (arg == "--plain") {
      options->plain = true;
    } else if (arg == "--bench") {
      options->bench = true;
    } else if (arg == "--threads") {
      options->threads = true;
    } else if (arg == "--field-pair") {
      options->field_pair = true;
    } else if (arg == "--yuv" && i + 1 < argc) {
      options->yuv_path = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && options->input_path.empty()) {
      options->input_path = arg;
    } else {
      return false;
    }
  }
  return !options->input_path.empty();
}

// The whole file; false when it cannot be opened or read (a directory, say).
bool read_whole_file(const std::string& path, std::vector<uint8_t>* out) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) out->insert(out->end(), buffer, buffer + got);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

void report_nal_error(void*, const AvcContext*, uint32_t nal_unit_type, int32_t result) {
  if (result >= 0x10000000) {
    std::fprintf(stderr, "avcdec-dec: NAL unit type %u: error 0x%08x\n", nal_unit_type, unsigned(result));
  }
}

// The cropped picture as planar Y, Cb, Cr rows without padding.
std::vector<uint8_t> cropped_planes(const AvcPicture& pic) {
  std::vector<uint8_t> out;
  const int width = pic.width - pic.crop_left - pic.crop_right;
  const int height = pic.height - pic.crop_top - pic.crop_bottom;
  if (width <= 0 || height <= 0) return out;
  out.reserve(size_t(width) * height * 3 / 2);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = pic.y + size_t(pic.crop_top + y) * pic.luma_stride + pic.crop_left;
    out.insert(out.end(), row, row + width);
  }
  for (const uint8_t* plane : {pic.cb, pic.cr}) {
    for (int y = 0; y < height / 2; ++y) {
      const uint8_t* row = plane + size_t(pic.crop_top / 2 + y) * pic.chroma_stride + pic.crop_left / 2;
      out.insert(out.end(), row, row + width / 2);
    }
  }
  return out;
}

class Decoder {
 public:
  explicit Decoder(const Options& options) : options_(options) {}
  ~Decoder() { avcdec_destroy(ctx_); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Creates the context for the first SPS's size (a default size until one is
  // seen), and again when a larger SPS arrives.
  bool ensure_size(uint32_t width_mbs, uint32_t height_mbs) {
    const bool has_sps = width_mbs != 0 && height_mbs != 0;
    if (ctx_ != nullptr && !has_sps) return true;
    if (ctx_ != nullptr && sized_ && width_mbs <= width_mbs_ && height_mbs <= height_mbs_) return true;
    avcdec_destroy(ctx_);
    ctx_ = nullptr;
    if (has_sps) {
      width_mbs_ = sized_ ? std::max(width_mbs, width_mbs_) : width_mbs;
      height_mbs_ = sized_ ? std::max(height_mbs, height_mbs_) : height_mbs;
      sized_ = true;
    }
    AvcConfig cfg{};
    cfg.max_width_mbs = width_mbs_;
    cfg.max_height_mbs = height_mbs_;
    cfg.ref_frames = 16;
    cfg.flags = (options_.threads ? AVCDEC_FLAG_THREADS : 0u) |
                (options_.field_pair ? AVCDEC_FLAG_FIELD_PAIR_FRAME : 0u);
    ctx_ = avcdec_create(&cfg);
    if (ctx_ == nullptr) return false;
    if (options_.plain) avcdec_init_dsp(ctx_, AVCDEC_CPU_CMOV);
    ctx_->observer.on_nal = report_nal_error;
    if (options_.headers) install_header_printer(&ctx_->observer, stdout);
    return true;
  }

  // Decodes one access unit; true with *pic filled when a picture came out.
  bool decode(const uint8_t* data, size_t size, int32_t index, AvcPicture* pic) {
    *pic = AvcPicture{};
    return avcdec_decode(ctx_, data, uint32_t(size), index, 0, pic, 1) == AVCDEC_OK;
  }

 private:
  const Options& options_;
  AvcContext* ctx_ = nullptr;
  uint32_t width_mbs_ = 0;
  uint32_t height_mbs_ = 0;
  bool sized_ = false;  // created from an SPS's size
};

constexpr const char* kUsage =
    "usage: avcdec-dec [--md5] [--yuv FILE] [--headers] [--plain] [--bench] [--threads] [--field-pair] INPUT\n";
constexpr const char* kHelp =
    "Decodes an H.264 Annex B file, one access unit per decode call.\n"
    "  --md5         print the MD5 of every output picture (cropped planar 8-bit Y, Cb, Cr)\n"
    "  --yuv FILE    write those bytes to FILE\n"
    "  --headers     print every parameter set and slice header field\n"
    "  --plain       use the plain kernels only\n"
    "  --bench       print decoded frames per second\n"
    "  --threads     decode slices on the decoder's slice workers\n"
    "  --field-pair  return the pictures of interlaced streams as field-pair frames\n"
    "Decoding errors go to standard error with their codes, and decoding goes on.\n";

bool asks_for_help(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (asks_for_help(argc, argv)) {
    std::printf("%s%s", kUsage, kHelp);
    return 0;
  }
  Options options;
  if (!parse_options(argc, argv, &options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::vector<uint8_t> stream;
  if (!read_whole_file(options.input_path, &stream)) {
    std::fprintf(stderr, "avcdec-dec: cannot read %s\n", options.input_path.c_str());
    return 1;
  }
  FILE* yuv = nullptr;
  if (!options.yuv_path.empty()) {
    yuv = std::fopen(options.yuv_path.c_str(), "wb");
    if (yuv == nullptr) {
      std::fprintf(stderr, "avcdec-dec: cannot write %s\n", options.yuv_path.c_str());
      return 1;
    }
  }

  Decoder decoder(options);
  const auto units = split_access_units(stream);
  int frames = 0;
  const auto started = std::chrono::steady_clock::now();
  int status = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    const AccessUnit& unit = units[i];
    if (!decoder.ensure_size(unit.width_mbs, unit.height_mbs)) {
      std::fprintf(stderr, "avcdec-dec: cannot create a decoder\n");
      status = 1;
      break;
    }
    AvcPicture pic;
    if (!decoder.decode(stream.data() + unit.offset, unit.size, int32_t(i), &pic)) continue;
    ++frames;
    if (!options.md5 && yuv == nullptr) continue;
    const std::vector<uint8_t> bytes = cropped_planes(pic);
    if (options.md5) {
      Md5 md5;
      md5.update(bytes.data(), bytes.size());
      std::printf("%s\n", md5.hex_digest().c_str());
    }
    if (yuv != nullptr) std::fwrite(bytes.data(), 1, bytes.size(), yuv);
  }
  if (options.bench) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("frames %d, %.1f fps\n", frames, seconds > 0 ? frames / seconds : 0.0);
  }
  if (yuv != nullptr && std::fclose(yuv) != 0) {
    std::fprintf(stderr, "avcdec-dec: cannot write %s\n", options.yuv_path.c_str());
    return 1;
  }
  return status;
}
