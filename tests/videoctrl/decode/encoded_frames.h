// Streams made by the reference encoder for the decode and control tests, cut into the
// entries a recorder sends (one per picture), and the pictures the project's decoder tool
// gives for them, converted as the display converts.
#pragma once
#include <xvid.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tools/recorder_stream/recorder_entries.h"
#include "videoctrl/control/decode_loop.h"
#include "videoctrl/display/display_engine.h"

#include "tests/videoctrl/probe/reference_tools.h"

// A test stream made by the reference encoder.
inline std::vector<uint8_t> EncodeStream(const TempDir& dir, const std::string& name, int width, int height, int frames,
                                  int refs) {
  const auto yuv = dir.path() / (name + ".yuv");
  const auto out = dir.path() / (name + ".264");
  int status = 0;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  std::string log = RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=" + size + ":rate=25 -frames:v " +
                                   std::to_string(frames) + " -pix_fmt yuv420p -f rawvideo " + yuv.string(),
                               &status);
  EXPECT_EQ(status, 0) << log;
  log = RunCommand("x264 --quiet --profile baseline --bframes 0 --weightp 0 --ref " + std::to_string(refs) +
                       " --keyint 25 --input-res " + size + " --fps 25 -o " + out.string() + " " + yuv.string(),
                   &status);
  EXPECT_EQ(status, 0) << log;
  return testsupport::read_file(out);
}

// An Annex B stream cut into the entries a recorder sends (one per picture).
inline std::vector<std::vector<uint8_t>> SplitIntoFrames(const std::vector<uint8_t>& stream) {
  std::vector<std::vector<uint8_t>> frames;
  for (recorder::StreamEntry& entry : recorder::SplitIntoEntries(stream)) frames.push_back(std::move(entry.bytes));
  return frames;
}

// The pictures avcdec-dec gives for a stream, as planar 4:2:0 frames of width x height.
inline std::vector<std::vector<uint8_t>> ReferencePictures(const TempDir& dir, const std::vector<std::vector<uint8_t>>& frames,
                                                    int width, int height) {
#ifndef AVCDEC_DEC_TOOL
  ADD_FAILURE() << "avcdec-dec is not built in this tree";
  return {};
#else
  const auto stream_path = dir.path() / "reference.264";
  const auto yuv_path = dir.path() / "reference.yuv";
  {
    std::ofstream out(stream_path, std::ios::binary);
    for (const auto& frame : frames) out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
  }
  int status = 0;
  const std::string log =
      RunCommand(std::string(AVCDEC_DEC_TOOL) + " --yuv " + yuv_path.string() + " " + stream_path.string(), &status);
  EXPECT_EQ(status, 0) << log;
  const std::vector<uint8_t> yuv = testsupport::read_file(yuv_path);
  const size_t picture_bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3 / 2;
  std::vector<std::vector<uint8_t>> pictures;
  for (size_t at = 0; at + picture_bytes <= yuv.size(); at += picture_bytes)
    pictures.emplace_back(yuv.begin() + static_cast<long>(at), yuv.begin() + static_cast<long>(at + picture_bytes));
  return pictures;
#endif
}

// A planar picture converted to the engine's surface format through a spare tile's image,
// as the decode thread converts.
inline std::vector<uint8_t> ConvertLikeTheDisplay(CDisplayEngine& engine, int spare_tile, std::vector<uint8_t> yuv, int width,
                                           int height) {
  const PlanarSource planes{yuv.data(), yuv.data() + width * height, yuv.data() + width * height * 5 / 4, width,
                            width / 2};
  const SurfaceFormat format = engine.CurrentSurfaceFormat();
  const int bytes = vidrack::BytesPerPixelOf(format.colour_space, format.bits_per_pixel);
  std::vector<uint8_t> converted(static_cast<size_t>(width * height * bytes));
  engine.ConvertPicture(spare_tile, width, height, planes, converted.data(), width * bytes, format.colour_space);
  return converted;
}

// The picture in a tile's frame store.
inline std::vector<uint8_t> StoredPicture(CDisplayEngine& engine, int tile) {
  display::FrameStore store;
  store.pixels = static_cast<uint8_t*>(std::malloc(display::kFrameStoreBytes));
  std::vector<uint8_t> picture;
  if (engine.CopyFrameStore(tile, &store) == 1)
    picture.assign(store.pixels, store.pixels + display::PictureBytes(store.width, store.height, store.bytes_per_pixel));
  std::free(store.pixels);
  return picture;
}

