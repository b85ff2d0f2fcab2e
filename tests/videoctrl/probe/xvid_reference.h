// XviD as the tests' reference for MPEG-4 part 2: its encoder makes real headers
// (visual object sequence, visual object, video object layer) to probe, and its
// decoder reports the size it reads from them.
#pragma once
#include <xvid.h>

#include <cstdint>
#include <vector>

#include "videoctrl/common/xvid_image.h"

// The first coded frame of a width x height stream (headers, then an I picture),
// or an empty vector when the encoder refuses.
inline std::vector<uint8_t> EncodeMpeg4KeyFrame(int width, int height, int vol_flags = 0) {
  XvidInitOnce();
  xvid_enc_create_t create{};
  create.version = XVID_VERSION;
  create.width = width;
  create.height = height;
  create.fincr = 1;
  create.fbase = 25;
  create.max_key_interval = 25;
  if (xvid_encore(nullptr, XVID_ENC_CREATE, &create, nullptr) < 0) return {};

  std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 3 / 2);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 13 % 251);
  std::vector<uint8_t> bitstream(static_cast<size_t>(width) * height * 4 + 4096);
  std::vector<uint8_t> matrix(64, 20);

  xvid_enc_frame_t frame{};
  frame.version = XVID_VERSION;
  frame.vol_flags = vol_flags;
  if (vol_flags & XVID_VOL_MPEGQUANT) {
    frame.quant_intra_matrix = matrix.data();
    frame.quant_inter_matrix = matrix.data();
  }
  frame.input.csp = XVID_CSP_I420;
  frame.input.plane[0] = picture.data();
  frame.input.stride[0] = width;
  frame.type = XVID_TYPE_IVOP;
  frame.quant = 4;
  frame.bitstream = bitstream.data();
  frame.length = static_cast<int>(bitstream.size());
  const int written = xvid_encore(create.handle, XVID_ENC_ENCODE, &frame, nullptr);
  xvid_encore(create.handle, XVID_ENC_DESTROY, nullptr, nullptr);
  if (written <= 0) return {};
  bitstream.resize(written);
  return bitstream;
}

struct XvidVolSize {
  bool found;
  int width;
  int height;
};

// The picture size XviD's decoder reports for the headers in bytes[0, length)
// (a zero-padded copy: its reader fetches whole words ahead).
inline XvidVolSize XvidDecoderVolSize(const uint8_t* bytes, size_t length) {
  XvidInitOnce();
  std::vector<uint8_t> padded(bytes, bytes + length);
  padded.resize(length + 16);
  xvid_dec_create_t create{};
  create.version = XVID_VERSION;
  if (xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr) < 0) return {false, 0, 0};
  xvid_dec_frame_t frame{};
  frame.version = XVID_VERSION;
  frame.bitstream = padded.data();
  frame.length = static_cast<int>(length);
  frame.output.csp = XVID_CSP_NULL;
  xvid_dec_stats_t stats{};
  stats.version = XVID_VERSION;
  const int used = xvid_decore(create.handle, XVID_DEC_DECODE, &frame, &stats);
  xvid_decore(create.handle, XVID_DEC_DESTROY, nullptr, nullptr);
  if (used < 0 || stats.type != XVID_TYPE_VOL) return {false, 0, 0};
  return {true, stats.data.vol.width, stats.data.vol.height};
}

// Length of the headers that precede the first video object plane, or the whole length.
inline size_t HeaderLength(const std::vector<uint8_t>& stream) {
  for (size_t i = 0; i + 3 < stream.size(); ++i) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && stream[i + 3] == 0xB6) return i;
  }
  return stream.size();
}
