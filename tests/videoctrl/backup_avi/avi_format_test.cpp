// The AVI layer on its own: chunks, index and header of a file written through
// AviWriteData / AviWriteTrailer, and the size limit.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/file_api.h"
#include "tests/videoctrl/backup_support/avi_test_support.h"
#include "tests/videoctrl/backup_support/file_size_limit.h"
#include "videoctrl/backup/avi_file_state.h"

namespace {

// Wraps an AviFileState on a newly created file: chunks go through AviWriteData against
// kAviSizeLimit, the wrapper itself counts the video chunks and audio bytes that went through, and
// Finish writes the trailer from that state.
class AviFile {
 public:
  explicit AviFile(const std::filesystem::path& path) : path_(path) {
    const std::string s = path.string();
    // Each char of the narrow path is widened on its own to build the UTF-16 name.
    state_.file = CreateFileW(std::u16string(s.begin(), s.end()).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Zeros hold the header's place, so the first chunk lands where position says; the tests find
    // it at byte 2048 (0x800).
    std::vector<uint8_t> zeros(kAviHeaderSize, 0);
    DWORD written = 0;
    WriteFile(state_.file, zeros.data(), kAviHeaderSize, &written, nullptr);
    state_.position = kAviHeaderSize;
    state_.width = 352;
    state_.height = 288;
    state_.fps = 30.0;
    std::memcpy(state_.compressor, "H264", 4);
    // The tests read these values back from the audio stream header: 1 at +40, 16000 at +44 and 7
    // at +84.
    state_.audio[0] = AviAudioTrack{7, 1, 16000, 8, 128, 0, 0};
    state_.audio_tracks = 1;
  }
  ~AviFile() { std::free(state_.index); }
  AviFileState& state() { return state_; }
  // Returns AviWriteData's result; only a 0 counts the chunk, so a refused chunk never shows in
  // the header's frame counts.
  int Video(const std::vector<uint8_t>& data, bool key) {
    const int r = AviWriteData(&state_, data.data(), static_cast<uint32_t>(data.size()), false, key, kAviSizeLimit);
    if (r == 0) state_.video_chunks += 1;
    return r;
  }
  int Audio(const std::vector<uint8_t>& data) {
    const int r = AviWriteData(&state_, data.data(), static_cast<uint32_t>(data.size()), true, false, kAviSizeLimit);
    if (r == 0) state_.audio[0].bytes_written += static_cast<int32_t>(data.size());
    return r;
  }
  // header_ is the buffer the trailer builds the header in; the handle is closed whatever the
  // trailer returns.
  int Finish() {
    const int r = AviWriteTrailer(&state_, header_);
    CloseHandle(state_.file);
    return r;
  }

 private:
  std::filesystem::path path_;
  AviFileState state_{};
  uint8_t header_[kAviHeaderSize];
};

// Key frames of 101 bytes at 0, 30 and 60, empty chunks between them, then one 48000-byte audio
// chunk.
TEST(AviWriter, NinetyVideoChunksAndOneAudioChunkMakeAConsistentFile) {
  TempDir dir;
  const auto path = dir.path() / "a.avi";
  {
    AviFile avi(path);
    for (int i = 0; i < 90; ++i) ASSERT_EQ(avi.Video(i % 30 == 0 ? std::vector<uint8_t>(101, 7) : std::vector<uint8_t>{}, i % 30 == 0), 0);
    ASSERT_EQ(avi.Audio(std::vector<uint8_t>(48000, 0x7F)), 0);
    ASSERT_EQ(avi.Finish(), 0);
  }
  ParsedAvi f(path);
  const auto& b = f.bytes;
  EXPECT_EQ(Id(b, 0), "RIFF");
  // The RIFF size counts everything after its own 8-byte id and size.
  EXPECT_EQ(Le32(b, 4), b.size() - 8);
  EXPECT_EQ(Id(b, 8), "AVI ");
  // The hdrl list's size field at 0x10 covers the bytes from 0x14 up to the JUNK chunk at 0x13A.
  EXPECT_EQ(Le32(b, 0x10), 0x13Au - 0x14u);
  // The main header's microseconds per frame: 1000000 / 30 fps, truncated to 33333.
  EXPECT_EQ(Le32(b, 0x20), 33333u);
  // 0x110 combines the AVI has-index flag (0x10) with the interleaved flag (0x100).
  EXPECT_EQ(Le32(b, 0x2C), 0x110u);
  EXPECT_EQ(Le32(b, 0x30), 90u);
  EXPECT_EQ(Le32(b, 0x38), 2u);
  EXPECT_EQ(Id(b, 0x70), "H264");
  // The video stream's rate, with 90 frames as its length at 0x8C.
  EXPECT_EQ(Le32(b, 0x84), 30000000u);
  EXPECT_EQ(Le32(b, 0x8C), 90u);
  EXPECT_EQ(Id(b, 0xBC), "H264");
  EXPECT_EQ(Le32(b, 0xC0), 352u * 288u * 3u);
  // The audio stream list of the one track.
  EXPECT_EQ(Id(b, 0xD4 + 20), "auds");
  // The audio stream's scale is 1, so its length at +52 is a count of bytes: 48000.
  EXPECT_EQ(Le32(b, 0xD4 + 40), 1u);
  EXPECT_EQ(Le32(b, 0xD4 + 44), 16000u);
  EXPECT_EQ(Le32(b, 0xD4 + 52), 48000u);
  EXPECT_EQ(Le16(b, 0xD4 + 84), 7u);
  EXPECT_EQ(Id(b, 0x13A), "JUNK");
  // 0x13A + 8 + 1714 = 0x7F4, so the JUNK chunk pads exactly up to the movi list.
  EXPECT_EQ(Le32(b, 0x13E), 1714u);
  EXPECT_EQ(Id(b, 0x7F4), "LIST");
  EXPECT_EQ(Id(b, 0x7FC), "movi");

  ASSERT_EQ(f.chunks.size(), 91u);
  ASSERT_TRUE(f.hasIndex);
  ASSERT_EQ(f.index.size(), 91u);
  EXPECT_EQ(f.index.front().position, 2048u);
  for (size_t i = 0; i < f.chunks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f.index[i].id, f.chunks[i].id);
    EXPECT_EQ(f.index[i].position, f.chunks[i].position);
    EXPECT_EQ(f.index[i].size, f.chunks[i].size);
    // 0x10 is the index's key-frame flag: only the chunks written with key true (every 30th video
    // chunk) carry it, and the audio chunk carries none.
    EXPECT_EQ(f.index[i].flags, (i < 90 && i % 30 == 0) ? 0x10u : 0u);
  }
  EXPECT_EQ(f.chunks.back().id, "01wb");
  // An odd chunk is padded to the next even offset.
  EXPECT_EQ(f.chunks[1].position, 2048u + 8 + 102);
}

TEST(AviWriter, RefusesChunksThatWouldTakeTheFilePastTheLimitAndStillCompletesIt) {
  TempDir dir;
  const auto path = dir.path() / "limit.avi";
  AviFile avi(path);
  ASSERT_EQ(avi.Video(std::vector<uint8_t>(10, 1), true), 0);
  // Pretend the file has grown close to the limit: the chunk plus the index
  // that follows it at close (its own entry and one more) must stay within it.
  AviFileState& s = avi.state();
  // Each idx1 entry takes 16 bytes, so the room kept back grows with the entries already held.
  const uint32_t indexAfter = 16u * (static_cast<uint32_t>(s.index_used) + 2);
  const uint32_t start = kAviSizeLimit - indexAfter - 100;
  s.position = start;
  // A 101-byte chunk is one byte too many for the room left, whether it is video or audio.
  EXPECT_EQ(AviWriteData(&s, std::string(101, 'x').data(), 101, false, false, kAviSizeLimit), -1);
  EXPECT_EQ(AviWriteData(&s, std::string(101, 'x').data(), 101, true, false, kAviSizeLimit), -1);
  // Both refusals leave position and the index as they were.
  EXPECT_EQ(s.index_used, 1) << "a refused chunk leaves no index entry";
  EXPECT_EQ(s.position, start);
  // 100 bytes fit exactly, which takes the file to the limit.
  EXPECT_EQ(AviWriteData(&s, std::string(100, 'x').data(), 100, false, false, kAviSizeLimit), 0);
  EXPECT_EQ(s.index_used, 2);
  // Even an empty chunk needs 8 bytes of header plus its index entry, and none are left.
  EXPECT_EQ(AviWriteData(&s, "", 0, false, false, kAviSizeLimit), -1) << "the file is full";
  EXPECT_EQ(avi.Finish(), 0) << "a full file is still completed";
}

TEST(AviWriter, EmptyChunksWrittenTogetherAreTheChunksWrittenOneByOne) {
  // The header and two index entries of room: then each empty chunk takes 24 bytes.
  constexpr uint32_t kBase = kAviHeaderSize + 32;
  struct Case {
    const char* what;
    int32_t count;
    uint32_t limit;
    rlim_t diskBytes;  // where the disk stops every file (0: it does not)
    int32_t written;
  } cases[] = {
      {"all of them", 90, kAviSizeLimit, 0, 90},
      {"more than one write holds", 2500, kAviSizeLimit, 0, 2500},
      {"as many as the limit leaves room for", 90, kBase + 24 * 6 + 23, 0, 7},
      {"none when the limit leaves no room", 90, kBase - 1, 0, 0},
      {"the whole chunks of a write the disk cut short", 90, kAviSizeLimit, kAviHeaderSize + 8 * 5 + 3, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    AviFile together(dir.path() / "together.avi"), oneByOne(dir.path() / "one.avi");
    int32_t written = 0, writtenOneByOne = 0;
    {
      // The disk limit lives only within this block, so Finish below writes the index and header
      // without it.
      std::unique_ptr<ProcessFileSizeLimit> disk;
      if (c.diskBytes != 0) disk = std::make_unique<ProcessFileSizeLimit>(c.diskBytes);
      written = AviWriteEmptyVideoChunks(&together.state(), c.count, c.limit);
      for (int32_t k = 0; k < c.count; ++k)
        writtenOneByOne += AviWriteData(&oneByOne.state(), nullptr, 0, false, false, c.limit) == 0;
    }
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(writtenOneByOne, c.written);
    EXPECT_EQ(together.state().position, oneByOne.state().position);
    // The wrapper's counter is bypassed here, so the counts are set by hand before the header is
    // built.
    together.state().video_chunks = oneByOne.state().video_chunks = written;
    EXPECT_EQ(together.Finish(), 0);
    EXPECT_EQ(oneByOne.Finish(), 0);
    const ParsedAvi avi(dir.path() / "together.avi");
    // The batch call must leave byte-for-byte the same file as the single writes.
    EXPECT_EQ(avi.bytes, ParsedAvi(dir.path() / "one.avi").bytes);
    EXPECT_EQ(avi.Count("00db"), static_cast<size_t>(c.written));
    EXPECT_EQ(avi.index.size(), static_cast<size_t>(c.written));
  }
}

TEST(AviWriter, AudioLengthCountsPastTwoGigabytes) {
  AviFileState s{};
  s.fps = 30.0;
  // 3000000000 bytes exceeds INT32_MAX but must still appear unchanged in the unsigned 32-bit
  // length field.
  s.audio[0] = AviAudioTrack{7, 1, 16000, 8, 128, 3000000000LL, 1};
  s.audio_tracks = 1;
  s.position = kAviHeaderSize;
  uint8_t header[kAviHeaderSize];
  AviBuildHeader(&s, kAviHeaderSize, true, header);
  const std::vector<uint8_t> h(header, header + kAviHeaderSize);
  EXPECT_EQ(Le32(h, 0xD4 + 52), 3000000000u);
}

TEST(AviWriter, IndexGrowsPastItsFirstBlock) {
  TempDir dir;
  const auto path = dir.path() / "many.avi";
  {
    AviFile avi(path);
    // The index has to grow past kAviIndexGrowth entries, and the last entry must still match the
    // last chunk.
    for (int i = 0; i < kAviIndexGrowth + 5; ++i) ASSERT_EQ(avi.Video({}, false), 0);
    ASSERT_EQ(avi.Finish(), 0);
  }
  ParsedAvi f(path);
  EXPECT_EQ(f.chunks.size(), static_cast<size_t>(kAviIndexGrowth + 5));
  ASSERT_EQ(f.index.size(), f.chunks.size());
  EXPECT_EQ(f.index.back().position, f.chunks.back().position);
  EXPECT_EQ(Le32(f.bytes, 4), f.bytes.size() - 8);
}

// The header as it stands on disk: the counts of the chunks written so far.
void ExpectHeaderOfChunksSoFar(const ParsedAvi& f, uint32_t videoChunks, uint32_t audioBytes) {
  const auto& b = f.bytes;
  EXPECT_EQ(Id(b, 0), "RIFF");
  EXPECT_EQ(Le32(b, 4), b.size() - 8);
  EXPECT_EQ(Le32(b, 0x2C), 0x100u) << "no idx1 yet: none claimed";
  EXPECT_EQ(Le32(b, 0x30), videoChunks);
  EXPECT_EQ(Le32(b, 0x8C), videoChunks);
  EXPECT_EQ(Le32(b, 0xD4 + 52), audioBytes);
  // The movi list's size at 0x7F8 counts from the 'movi' id at 0x7FC to the end of the file.
  EXPECT_EQ(Le32(b, 0x7F8), b.size() - 0x7FC) << "the movi list holds every chunk";
  EXPECT_FALSE(f.hasIndex);
  EXPECT_EQ(f.chunks.size(), videoChunks + (audioBytes > 0 ? 1u : 0u));
}

// Walks the chunks from the start of movi to the end of the file, whatever the
// header says.
std::vector<AviChunk> ChunksOnDisk(const std::vector<uint8_t>& b) {
  std::vector<AviChunk> chunks;
  // Each step skips the 8-byte id and size, the payload, and one pad byte when the size is odd.
  for (size_t at = 0x800; at + 8 <= b.size();) {
    const uint32_t size = Le32(b, at + 4);
    chunks.push_back({Id(b, at), static_cast<uint32_t>(at), size, {}});
    at += 8 + size + (size & 1);
  }
  return chunks;
}

TEST(AviWriter, TheHeaderIsRefreshedInPlaceAndAFailedRefreshIsMadeGoodByTheNext) {
  TempDir dir;
  const auto path = dir.path() / "refresh.avi";
  AviFile avi(path);
  AviFileState& s = avi.state();
  uint8_t header[kAviHeaderSize];
  for (int i = 0; i < 30; ++i) ASSERT_EQ(avi.Video(std::vector<uint8_t>(i == 0 ? 301 : 40, 9), i == 0), 0);
  ASSERT_EQ(avi.Audio(std::vector<uint8_t>(48000, 0x7F)), 0);
  ASSERT_EQ(AviRefreshHeader(&s, header), 0);
  ExpectHeaderOfChunksSoFar(ParsedAvi(path), 30, 48000);

  // The disk refuses the refresh partway through (the limit lies inside the
  // header): the file position must still be where the next chunk goes.
  for (int i = 0; i < 30; ++i) ASSERT_EQ(avi.Video(std::vector<uint8_t>(40, 8), false), 0);
  {
    // 1000 bytes lies inside the header, so the refresh is cut off while writing it.
    ProcessFileSizeLimit limit(1000);
    ASSERT_TRUE(limit.ok());
    EXPECT_EQ(AviRefreshHeader(&s, header), -1);
  }
  // The refused refresh must not move where the next chunk goes.
  const uint32_t next = s.position;
  ASSERT_EQ(avi.Video(std::vector<uint8_t>(41, 7), false), 0);
  const std::vector<AviChunk> onDisk = ChunksOnDisk(testsupport::read_file(path));
  // 30 video, 1 audio and 30 more video chunks, plus the one just written: 62 chunks.
  ASSERT_EQ(onDisk.size(), 62u);
  EXPECT_EQ(onDisk.back().position, next);
  EXPECT_EQ(onDisk.back().size, 41u);
  ASSERT_EQ(AviRefreshHeader(&s, header), 0);
  // 61 video chunks; the audio chunk is counted in bytes, not chunks.
  ExpectHeaderOfChunksSoFar(ParsedAvi(path), 61, 48000);

  // The close completes the file as ever: the index, then the final header.
  ASSERT_EQ(avi.Finish(), 0);
  ParsedAvi f(path);
  EXPECT_EQ(Le32(f.bytes, 0x2C), 0x110u);
  EXPECT_EQ(Le32(f.bytes, 4), f.bytes.size() - 8);
  EXPECT_EQ(Le32(f.bytes, 0x30), 61u);
  ASSERT_TRUE(f.hasIndex);
  EXPECT_EQ(f.index.size(), 62u);
}

TEST(AviWriter, FailedWritesLeaveNoIndexEntryAndNoHeaderClaimingAnIndex) {
  AviFileState s{};
  // No file can be written, so every write fails.
  s.file = INVALID_HANDLE_VALUE;
  s.position = kAviHeaderSize;
  EXPECT_EQ(AviWriteData(&s, "abc", 3, false, true, kAviSizeLimit), -1);
  EXPECT_EQ(s.index_used, 0);
  EXPECT_EQ(s.position, kAviHeaderSize);
  uint8_t header[kAviHeaderSize];
  EXPECT_NE(AviWriteTrailer(&s, header), 0);
  // Read little-endian, the flags hold only the interleaved bit (0x100), with no has-index bit.
  EXPECT_EQ(header[0x2C] | header[0x2D] << 8, 0x100);
  std::free(s.index);
}

}  // namespace
