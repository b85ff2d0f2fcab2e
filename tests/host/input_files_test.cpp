// The files `vxhost play` reads: what is not a file is refused with what it is, and audio that
// is not raw mu-law (WAV, MP3 and other MPEG audio, AAC, MP4, Ogg, FLAC, AIFF, Matroska, ASF,
// Sun audio, MPEG transport streams) is refused with how to make raw mu-law of it, as is an
// H.264 stream given as audio, while raw mu-law that merely looks like a frame header, a
// signature or a start code at its start is played.
#include "host/vxhost/input_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/vxhost/audio_formats.h"
#include "tests/support/reference_tools.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> head, size_t size, uint8_t fill = 0xFF) {
  std::vector<uint8_t> bytes(head);
  bytes.resize(std::max(size, bytes.size()), fill);
  return bytes;
}

// `count` copies of a frame that starts with `header` and is `length` bytes long.
std::vector<uint8_t> Frames(std::initializer_list<uint8_t> header, size_t length, int count) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t> frame = Bytes(header, length, 0x55);
    bytes.insert(bytes.end(), frame.begin(), frame.end());
  }
  return bytes;
}

std::vector<uint8_t> Text(std::string_view text, size_t size) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.resize(size, 0);
  return bytes;
}

TEST(AudioFormats, EncodedAudioIsRecognisedAndRawMuLawIsNot) {
  // ADTS: 44.1 kHz, frames of 100 bytes (13-bit length 100 across bytes 3 to 5).
  const std::initializer_list<uint8_t> adts = {0xFF, 0xF1, 0x50, 0x80, 100 >> 3, ((100 & 7) << 5) | 0x1F, 0xFC};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string kind;  // empty: raw mu-law
  } const cases[] = {
      {"WAV", Text("RIFF\x24\0\0\0WAVEfmt "sv, 64), "a WAV file"},
      {"ID3 tag", Text("ID3\x04"sv, 64), "an audio file with an ID3 tag (as MP3 files begin)"},
      {"ISO media", Text("\0\0\0\x20" "ftypisom"sv, 64), "an ISO media file (MP4, M4A, MOV)"},
      // MPEG-1 layer III, 128 kbit/s, 44.1 kHz: 417 bytes a frame.
      {"MP3 frames", Frames({0xFF, 0xFB, 0x90, 0x00}, 417, 3), "an MP3 file (MPEG audio layer III)"},
      {"one MP3 frame that ends with the file", Frames({0xFF, 0xFB, 0x90, 0x00}, 417, 1),
       "an MP3 file (MPEG audio layer III)"},
      // MPEG-2 layer III, 64 kbit/s, 22.05 kHz: 208 bytes.
      {"MPEG-2 layer III", Frames({0xFF, 0xF3, 0x80, 0x00}, 208, 2), "an MP3 file (MPEG audio layer III)"},
      // MPEG-1 layer II, 128 kbit/s, 48 kHz: 384 bytes.
      {"MP2 frames", Frames({0xFF, 0xFD, 0x84, 0x00}, 384, 2), "an MPEG audio file (layer II)"},
      {"AAC in ADTS", Frames(adts, 100, 2), "an AAC file (ADTS)"},
      {"Ogg", Text("OggS\0\x02"sv, 64), "an Ogg file (Vorbis, Opus)"},
      {"FLAC", Text("fLaC\0\0\0\x22"sv, 64), "a FLAC file"},
      {"AIFF", Text("FORM\0\0\x3E\xAE" "AIFFCOMM"sv, 64), "an AIFF file"},
      {"AIFF-C", Text("FORM\0\0\x3E\xAE" "AIFCFVER"sv, 64), "an AIFF file"},
      {"Matroska or WebM", Text("\x1A\x45\xDF\xA3\x9F\x42\x86\x81"sv, 64), "a Matroska or WebM file"},
      {"ASF (WMA)", Text("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"sv, 64),
       "an ASF file (WMA, WMV)"},
      // Sun audio: magic, data offset 24, length, encoding 1 (mu-law), 8000 Hz, one channel.
      {"Sun audio", Text(".snd\0\0\0\x18\xFF\xFF\xFF\xFF\0\0\0\x01\0\0\x1F\x40\0\0\0\x01"sv, 64),
       "a Sun audio file (.au, .snd) with its header"},
      {"MPEG transport stream", Frames({0x47, 0x40, 0x00, 0x10}, 188, 4), "an MPEG transport stream (.ts, .m2ts)"},
      {"transport stream of three packets", Frames({0x47, 0x40, 0x00, 0x10}, 188, 3),
       "an MPEG transport stream (.ts, .m2ts)"},
      {"transport stream with time codes", Frames({0x00, 0x01, 0x02, 0x03, 0x47, 0x40, 0x11, 0x10}, 192, 4),
       "an MPEG transport stream (.ts, .m2ts)"},
      {"mu-law silence", Bytes({}, 1600), ""},
      {"mu-law starting on the quietest samples", Bytes({0xFF, 0xFE, 0x7A, 0xFE, 0x7E}, 1600), ""},
      // A header that happens to be valid, with no second frame where it would end.
      {"one frame header and samples", Bytes({0xFF, 0xFB, 0x90, 0x00}, 1600, 0x7F), ""},
      {"mu-law that runs out inside a frame", Bytes({0xFF, 0xFB, 0x90, 0x00}, 300, 0x7F), ""},
      // Most of a signature, or a form that is no audio.
      {"mu-law that starts with three bytes of the Matroska signature", Bytes({0x1A, 0x45, 0xDF, 0xA2}, 1600), ""},
      {"a FORM of another kind", Text("FORM\0\0\0\x40" "ILBMBMHD"sv, 64), ""},
      {"tiny", Bytes({0xFF}, 1), ""},
      // The sync byte where two packets would start, then samples.
      {"mu-law with 0x47 where two packets would start", Frames({0x47, 0x7F}, 188, 2), ""},
      {"mu-law with 0x47 at the first packet starts only", [] {
         std::vector<uint8_t> bytes = Frames({0x47, 0x7F}, 188, 5);
         bytes[4 * 188] = 0x7F;
         return bytes;
       }(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vxhost::EncodedAudioKind(c.bytes), c.kind);
  }
}

// A stream named after --audio by mistake is told from mu-law that begins as a start code by
// the start code of its next unit.
TEST(AudioFormats, AnH264StreamIsToldFromMuLaw) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool stream;
  } const cases[] = {
      {"sequence parameter set, then a picture parameter set",
       {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0xD9, 0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80}, true},
      {"three-byte start code, delimiter first", {0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x67, 0x42}, true},
      {"leading zero bytes", {0, 0, 0, 0, 0, 1, 0x65, 0x88, 0x84, 0, 0, 0, 1, 0x41}, true},
      {"a start code and samples", Bytes({0, 0, 0, 1, 0x67, 0x42}, 4000, 0x7F), false},
      {"a start code before a unit type no stream begins with", {0, 0, 1, 0x0C, 0xFF, 0, 0, 1, 0x67}, false},
      {"the forbidden bit set", {0, 0, 1, 0xE7, 0x42, 0, 0, 1, 0x68}, false},
      {"one zero byte before 01", {0, 1, 0x67, 0x42, 0, 0, 1, 0x68}, false},
      {"zero samples", Bytes({}, 4000, 0), false},
      {"mu-law silence", Bytes({}, 4000), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vxhost::IsH264Stream(c.bytes), c.stream);
    if (c.stream) {
      EXPECT_EQ(vxhost::EncodedAudioKind(c.bytes), "");  // named as a stream, not as audio
    }
  }
}

// What an input is when it is no file, said instead of "no such file"; nothing waits on a
// pipe that has no writer.
TEST(InputFiles, WhatIsNotAFileIsNamed) {
  testsupport::TempDir dir("vxhost-inputs");
  const fs::path fifo = dir.path() / "stream.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string missing = (dir.path() / "missing.264").string();
  struct Case {
    std::string path;
    std::string says;
  } const cases[] = {
      {"/dev/null", "cannot read /dev/null: it is a character device, not a file: vxhost reads each input through "
                    "before the play and again as it plays (save it to a file first)"},
      {fifo.string(), "cannot read " + fifo.string() + ": it is a pipe, not a file"},
      {"-", "cannot read -: vxhost reads its inputs from files, not from standard input"},
      {dir.path().string(), "cannot read " + dir.path().string() + ": it is a directory"},
      {missing, "cannot read " + missing + ": no such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_FALSE(vxhost::LoadStream(c.path, &error));
    EXPECT_EQ(error.rfind(c.says, 0), 0u) << error;
    error.clear();
    EXPECT_FALSE(vxhost::OpenAudio(c.path, &error));
    EXPECT_EQ(error.rfind(c.says, 0), 0u) << error;
  }
}

// The advice is a command that can be pasted into a shell: a path with spaces or quotes is
// quoted, a plain one is left as it is.
TEST(InputFiles, RefusedAudioIsNamedWithACommandThatMakesRawMuLaw) {
  testsupport::TempDir dir("vxhost-inputs");
  const std::vector<uint8_t> mp3 = Frames({0xFF, 0xFB, 0x90, 0x00}, 417, 2);
  struct Case {
    std::string name;
    std::string quoted;  // as the command names it, after the folder's path
  } const cases[] = {
      {"plain-name_1.mp3", "plain-name_1.mp3"},
      {"front gate.mp3", "front gate.mp3'"},
      {"it's here.mp3", "it'\\''s here.mp3'"},
      {"$HOME.mp3", "$HOME.mp3'"},
  };
  ASSERT_EQ(dir.path().string().find_first_of(" '$\"\\"), std::string::npos);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.path() / c.name;
    ASSERT_TRUE(testsupport::write_file(path, mp3));
    std::string error;
    EXPECT_FALSE(vxhost::OpenAudio(path.string(), &error));
    const bool plain = c.quoted == c.name;
    const std::string command = "Make it with: ffmpeg -i " + std::string(plain ? "" : "'") + dir.path().string() +
                                "/" + c.quoted + " -ar 16000 -ac 1 -f mulaw audio.ulaw";
    EXPECT_EQ(error, path.string() + " is an MP3 file (MPEG audio layer III); --audio takes raw G.711 mu-law audio "
                                     "(16 kHz, mono, no header). " + command);
  }
  const fs::path silence = dir.path() / "silence.ulaw";
  ASSERT_TRUE(testsupport::write_file(silence, Bytes({}, 1600)));
  std::string error;
  const std::shared_ptr<const vxhost::InputFile> audio = vxhost::OpenAudio(silence.string(), &error);
  ASSERT_TRUE(audio) << error;
  EXPECT_EQ(audio->Size(), 1600u);
}

}  // namespace
