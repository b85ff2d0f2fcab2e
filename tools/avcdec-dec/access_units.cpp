// Access-unit splitting: NAL units are found by their start codes; a picture
// begins at a slice with first_mb_in_slice 0 (unless it is the second field of
// a pair) or at an SEI, parameter set or delimiter that follows a picture's
// slices. Sequence sets are read with the decoder's own parser to learn the
// frame size and the slice header layout.
#include "access_units.h"

#include <cstring>

#include "avcdec/syntax/context.h"

// Each new start code ends the previous unit at the new code's first byte, and the last unit runs
// to the end of the stream.
std::vector<NalSpan> find_nal_units(const std::vector<uint8_t>& s) {
  std::vector<NalSpan> units;
  size_t i = 0;
  const size_t n = s.size();
  while (i + 3 <= n) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      // A zero just before 00 00 01 counts as part of a four-byte start code: for 00 00 00 01 67
      // matched at i = 1, start_code is 0 and payload is 4.
      const size_t start = (i > 0 && s[i - 1] == 0) ? i - 1 : i;
      if (!units.empty()) units.back().end = start;
      units.push_back({start, i + 3, n});
      i += 3;
    } else {
      ++i;
    }
  }
  return units;
}

namespace {

// RBSP of a NAL unit (emulation-prevention bytes removed), at most `limit` bytes.
std::vector<uint8_t> unescape(const std::vector<uint8_t>& s, const NalSpan& nal, size_t limit) {
  std::vector<uint8_t> out;
  int zeros = 0;
  // The copy starts at the NAL header byte, which load skips, and stops at limit because only the
  // leading header fields are parsed.
  for (size_t i = nal.payload; i < nal.end && out.size() < limit; ++i) {
    // A 03 after two zeros is an emulation-prevention byte: 00 00 03 01 yields 00 00 01, and the
    // zero count restarts.
    if (zeros >= 2 && s[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = s[i] == 0 ? zeros + 1 : 0;
    out.push_back(s[i]);
  }
  return out;
}

// A scratch decoder context holding only what the parameter-set parser needs.
class HeaderReader {
 public:
  HeaderReader() {
    ctx_ = static_cast<AvcContext*>(avcdec_aligned_alloc(sizeof(AvcContext)));
    // Every SPS slot starts marked empty and every PPS maps to no SPS, so read_slice rejects
    // slices that name sets not yet read.
    sps_.resize(kAvcMaxSps);
    for (auto& sps : sps_) sps.seq_parameter_set_id = kAvcEmptySps;
    ctx_->sps_table = sps_.data();
    ctx_->max_width_mbs = 352;
    ctx_->max_height_mbs = 256;
    ctx_->ref_frames = 16;
    pps_sps_.assign(kAvcMaxPps, kAvcEmptySps);
  }
  ~HeaderReader() { avcdec_aligned_free(ctx_); }
  HeaderReader(const HeaderReader&) = delete;
  HeaderReader& operator=(const HeaderReader&) = delete;

  // Reads an SPS; returns it when the decoder's parser accepts it.
  const AvcSps* read_sps(std::vector<uint8_t> rbsp) {
    load(rbsp);
    if (avcdec_parse_sps(ctx_) != 0) return nullptr;
    // The entry flagged changed is the one this parse stored; clearing the flag keeps the next
    // call from returning it again, and null comes back when no entry is flagged.
    for (auto& sps : sps_) {
      if (sps.changed) {
        sps.changed = 0;
        return &sps;
      }
    }
    return nullptr;
  }

  void read_pps(std::vector<uint8_t> rbsp) {
    load(rbsp);
    const uint32_t pps_id = avcdec_read_ue(&ctx_->reader);
    const uint32_t sps_id = avcdec_read_ue(&ctx_->reader);
    // Only the PPS id and its SPS id are read; a failed read or an id out of range leaves the map
    // unchanged.
    if (!ctx_->reader.failed && pps_id < kAvcMaxPps && sps_id < kAvcMaxSps) pps_sps_[pps_id] = sps_id;
  }

  struct SliceStart {
    bool valid = false;
    uint32_t first_mb = 0;
    uint32_t frame_num = 0;
    uint32_t field_pic_flag = 0;
    uint32_t bottom_field_flag = 0;
  };

  SliceStart read_slice(std::vector<uint8_t> rbsp) {
    SliceStart out;
    load(rbsp);
    AvcBitReader* r = &ctx_->reader;
    out.first_mb = avcdec_read_ue(r);
    avcdec_read_ue(r);  // slice_type
    const uint32_t pps_id = avcdec_read_ue(r);
    // The slice is left invalid when its PPS or that PPS's SPS is unknown, because the width of
    // frame_num comes from the SPS.
    if (r->failed || pps_id >= kAvcMaxPps || pps_sps_[pps_id] >= kAvcMaxSps) return out;
    const AvcSps& sps = sps_[pps_sps_[pps_id]];
    if (sps.seq_parameter_set_id == kAvcEmptySps) return out;
    // frame_num takes log2_max_frame_num_minus4 + 4 bits, for example 4 bits when that field is 0.
    out.frame_num = avcdec_read_bits(sps.log2_max_frame_num_minus4 + 4, r);
    if (!sps.frame_mbs_only_flag) {
      out.field_pic_flag = avcdec_read_bits(1, r);
      if (out.field_pic_flag) out.bottom_field_flag = avcdec_read_bits(1, r);
    }
    out.valid = !r->failed;
    return out;
  }

 private:
  void load(std::vector<uint8_t>& rbsp) {
    // The bytes are moved into a member so that they outlive the call while the reader points into
    // them.
    buffer_ = std::move(rbsp);
    buffer_.push_back(0x80);  // a stop bit so the last byte's bits read
    ctx_->reader.buffer = buffer_.data();
    ctx_->reader.capacity = uint32_t(buffer_.size());
    avcdec_reader_load(&ctx_->reader, uint32_t(buffer_.size() - 1) * 8, uint32_t(buffer_.size()));
    avcdec_skip_bits(&ctx_->reader, 8);  // NAL unit header
  }

  AvcContext* ctx_;
  std::vector<AvcSps> sps_;
  std::vector<uint32_t> pps_sps_;
  std::vector<uint8_t> buffer_;
};

}  // namespace

std::vector<AccessUnit> split_access_units(const std::vector<uint8_t>& stream) {
  std::vector<AccessUnit> units;
  HeaderReader headers;
  AccessUnit current;
  bool has_slices = false;
  int pictures = 0;
  HeaderReader::SliceStart last_picture;
  // Empty spans are dropped; the next unit starts at end with its slice flag and picture count
  // cleared.
  auto close_unit = [&](size_t end) {
    if (end > current.offset) {
      current.size = end - current.offset;
      units.push_back(current);
    }
    current = AccessUnit{};
    current.offset = end;
    has_slices = false;
    pictures = 0;
  };
  const std::vector<NalSpan> nals = find_nal_units(stream);
  // Bytes before the first start code belong to no unit.
  if (!nals.empty()) current.offset = nals.front().start_code;
  for (const NalSpan& nal : nals) {
    // A start code with nothing after it has no header byte to read.
    if (nal.payload >= nal.end) continue;
    const uint32_t type = stream[nal.payload] & 0x1fu;
    if (type == 1 || type == 5) {
      const auto slice = headers.read_slice(unescape(stream, nal, 64));
      // Slices whose header fails to read, or whose first_mb is not 0, join the current picture
      // without starting a new one.
      if (slice.valid && slice.first_mb == 0) {
        // A top field and then a bottom field, both with frame_num 3, share a unit; a third field
        // starts a new unit because pictures is then 2.
        const bool second_field = pictures == 1 && last_picture.field_pic_flag && slice.field_pic_flag &&
                                  last_picture.bottom_field_flag != slice.bottom_field_flag &&
                                  last_picture.frame_num == slice.frame_num;
        if (has_slices && !second_field) close_unit(nal.start_code);
        ++pictures;
        last_picture = slice;
      }
      has_slices = true;
    } else if (type == 6 || type == 7 || type == 8 || type == 9 || (type >= 14 && type <= 18)) {
      // SEI, parameter sets, delimiters and types 14 to 18 that follow slices close the picture,
      // so they lead the next unit.
      if (has_slices) close_unit(nal.start_code);
      if (type == 7) {
        if (const AvcSps* sps = headers.read_sps(unescape(stream, nal, 4096))) {
          const uint32_t width = sps->pic_width_in_mbs_minus1 + 1;
          // Without frame_mbs_only each map unit spans two macroblock rows, so 34 map units give a
          // height of 68 macroblocks.
          const uint32_t height = (sps->pic_height_in_map_units_minus1 + 1) * (2 - sps->frame_mbs_only_flag);
          // Taking the maximum keeps the largest size when one unit carries several sequence sets.
          if (width > current.width_mbs) current.width_mbs = width;
          if (height > current.height_mbs) current.height_mbs = height;
        }
      } else if (type == 8) {
        headers.read_pps(unescape(stream, nal, 64));
      }
    }
  }
  // The last unit runs to the end of the stream.
  close_unit(stream.size());
  return units;
}
