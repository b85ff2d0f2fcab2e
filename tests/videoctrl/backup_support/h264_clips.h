// Small H.264 clips made by x264 for the backup tests and benchmarks, cut into
// the access units a recorder would send one by one, and the ways a host's
// frames differ from x264's own (start codes, delimiters, filler).
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/bit_writer.h"
#include "tests/support/reference_tools.h"

struct ClipFrame {
  std::vector<uint8_t> data;
  bool key;
};

// Offsets where NAL units start (their start code included).
inline std::vector<size_t> NalStarts(const std::vector<uint8_t>& s) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 < s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      starts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  }
  return starts;
}

// One access unit per frame: a new one starts at any NAL unit that follows a slice.
inline std::vector<ClipFrame> SplitH264(const std::vector<uint8_t>& stream) {
  std::vector<ClipFrame> frames;
  const std::vector<size_t> starts = NalStarts(stream);
  bool sliceSeen = false;
  for (size_t n = 0; n < starts.size(); ++n) {
    const size_t begin = starts[n];
    const size_t end = n + 1 < starts.size() ? starts[n + 1] : stream.size();
    size_t header = begin;
    while (stream[header] == 0) ++header;
    const int type = stream[header + 1] & 0x1F;
    if (frames.empty() || sliceSeen) {
      frames.push_back({{}, false});
      sliceSeen = false;
    }
    frames.back().data.insert(frames.back().data.end(), stream.begin() + static_cast<long>(begin),
                              stream.begin() + static_cast<long>(end));
    if (type == 1 || type == 5) sliceSeen = true;
    if (type == 5) frames.back().key = true;
  }
  return frames;
}

// Encodes `frames` pictures of the test pattern with x264 (no B frames) and
// returns them as access units; empty when a tool failed. The stream is kept in
// `folder` under a name made of its settings, so the test programs that run one
// after another (one per case) encode each clip once; a clip is written under a
// name of its own and renamed, so programs running side by side never read half
// a file.
inline std::vector<ClipFrame> MakeClip(const std::string& folder, const std::string& name, const std::string& size,
                                       int fps, int frames, int keyint, const std::string& x264Extra = "") {
  std::string settings = name + "_" + size + "_" + std::to_string(fps) + "_" + std::to_string(frames) + "_" +
                         std::to_string(keyint) + x264Extra;
  for (char& c : settings)
    if (c == ' ' || c == '/' || c == '\'') c = '_';
  const std::string path = folder + "/" + settings + ".264";
  std::vector<uint8_t> stream = testsupport::read_file(path);
  if (!stream.empty()) return SplitH264(stream);
  std::filesystem::create_directories(folder);
  const std::string partial = path + "." + std::to_string(getpid()) + ".part";
  const std::string command =
      "ffmpeg -v error -f lavfi -i testsrc=size=" + size + ":rate=" + std::to_string(fps) + " -frames:v " +
      std::to_string(frames) + " -pix_fmt yuv420p -f yuv4mpegpipe - | x264 --quiet --demuxer y4m --keyint " +
      std::to_string(keyint) + " --min-keyint " + std::to_string(keyint) +
      " --no-scenecut --bframes 0 --weightp 0 --fps " + std::to_string(fps) + " " + x264Extra + " -o '" + partial +
      "' - 2>&1";
  const testsupport::CommandResult run = testsupport::run_command(command);
  if (run.status != 0) {
    std::remove(partial.c_str());
    return {};
  }
  stream = testsupport::read_file(partial);
  std::rename(partial.c_str(), path.c_str());
  return SplitH264(stream);
}

// The frame with every 4-byte start code written as 3 bytes.
inline std::vector<uint8_t> ThreeByteStartCodes(const std::vector<uint8_t>& frame) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < frame.size(); ++i) {
    if (i + 3 < frame.size() && frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 0 && frame[i + 3] == 1) continue;
    out.push_back(frame[i]);
  }
  return out;
}

// The frame with a filler-data NAL unit appended that brings it to `size` bytes.
inline std::vector<uint8_t> PaddedTo(std::vector<uint8_t> frame, size_t size) {
  if (frame.size() + 6 > size) return frame;
  frame.insert(frame.end(), {0, 0, 0, 1, 0x0C});
  frame.resize(size - 1, 0xFF);
  frame.push_back(0x80);  // rbsp trailing bits
  return frame;
}

// Reads the bits of an RBSP most significant first, for rewriting a parameter set.
class RbspBits {
 public:
  explicit RbspBits(std::vector<uint8_t> rbsp) : bytes_(std::move(rbsp)) {
    end_ = bytes_.size() * 8;
    while (end_ > 0 && !Bit(end_ - 1)) --end_;  // the stop bit and the zeros after it
    if (end_ > 0) --end_;
  }
  bool bit() { return pos_ < end_ && Bit(pos_++); }
  uint64_t u(int n) {
    uint64_t v = 0;
    while (n-- > 0) v = v << 1 | (bit() ? 1 : 0);
    return v;
  }
  uint64_t ue() {
    int zeros = 0;
    while (pos_ < end_ && !bit()) ++zeros;
    return (uint64_t{1} << zeros) - 1 + u(zeros);
  }
  // The bits left before the stop bit, copied to `w`.
  void CopyRest(testsupport::BitWriter& w) {
    while (pos_ < end_) w.bit(bit());
  }

 private:
  bool Bit(size_t at) const { return (bytes_[at / 8] >> (7 - at % 8)) & 1; }
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0, end_ = 0;
};

inline std::vector<uint8_t> Unescaped(const uint8_t* p, size_t n) {
  std::vector<uint8_t> out;
  int zeros = 0;
  for (size_t i = 0; i < n; ++i) {
    if (zeros >= 2 && p[i] == 3) {  // emulation prevention
      zeros = 0;
      continue;
    }
    out.push_back(p[i]);
    zeros = p[i] == 0 ? zeros + 1 : 0;
  }
  return out;
}

// The frame with every High-profile sequence parameter set that has no scaling
// matrix rewritten to carry all eight lists explicitly, each flat 16 as the
// default it stands for: the pictures stay the same, but the picture size now
// lies some 40 bytes further into the set. Other frames come back unchanged.
inline std::vector<uint8_t> WithExplicitFlatScalingLists(const std::vector<uint8_t>& frame) {
  std::vector<uint8_t> out;
  const std::vector<size_t> starts = NalStarts(frame);
  for (size_t n = 0; n < starts.size(); ++n) {
    const size_t begin = starts[n], end = n + 1 < starts.size() ? starts[n + 1] : frame.size();
    size_t header = begin;
    while (frame[header] == 0) ++header;
    ++header;  // past the 01 of the start code
    if ((frame[header] & 0x1F) != 7 || frame[header + 1] < 100) {
      out.insert(out.end(), frame.begin() + static_cast<long>(begin), frame.begin() + static_cast<long>(end));
      continue;
    }
    RbspBits r(Unescaped(frame.data() + header + 1, end - header - 1));
    testsupport::BitWriter w;
    w.u(24, r.u(24));  // profile, constraint flags, level
    w.ue(r.ue());      // seq_parameter_set_id
    const uint64_t chroma = r.ue();
    w.ue(chroma);
    if (chroma == 3) w.bit(r.bit());
    w.ue(r.ue());
    w.ue(r.ue());
    w.bit(r.bit());
    if (r.bit()) return frame;  // has its own matrices already
    w.bit(true);
    for (int list = 0; list < 8; ++list) {
      w.bit(true);
      w.se(8);  // 8 + 8 = 16, then every entry stays 16
      for (int k = 1; k < (list < 6 ? 16 : 64); ++k) w.se(0);
    }
    r.CopyRest(w);
    w.trailing();
    out.insert(out.end(), frame.begin() + static_cast<long>(begin), frame.begin() + static_cast<long>(header + 1));
    const std::vector<uint8_t> escaped = testsupport::escape(w.bytes());
    out.insert(out.end(), escaped.begin(), escaped.end());
  }
  return out;
}
