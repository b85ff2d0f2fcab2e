// A stream read from its file in pieces gives the entries the whole stream gives, wherever a
// piece ends (inside a start code, inside a picture larger than a piece); bytes before the
// first start code and runs of trailing zero bytes are not held; a file cut short while it is
// read is named, one removed while it is read is read to its end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "host/vxhost/input_files.h"
#include "tests/support/reference_tools.h"
#include "tests/support/temp_dir.h"
#include "tools/recorder_stream/recorder_entries.h"

namespace {

namespace fs = std::filesystem;
using recorder::StreamEntry;

constexpr uint8_t kIdr = 5, kSlice = 1, kSei = 6, kSps = 7, kPps = 8, kDelimiter = 9, kFiller = 12;

// Builds an Annex B stream of units with made-up payloads that hold no start code: single zero
// bytes and emulation prevention sequences (00 00 03) as a real stream has them.
class StreamText {
 public:
  // A unit of `type`; `first` marks a slice that starts a picture (first_mb_in_slice 0).
  StreamText& Unit(uint8_t type, size_t payload, bool first = true, bool long_code = true) {
    if (long_code) bytes_.push_back(0);
    bytes_.insert(bytes_.end(), {0, 0, 1, static_cast<uint8_t>(0x60 | type)});
    if (type >= 1 && type <= 5) bytes_.push_back(first ? 0x88 : 0x48);
    for (size_t i = 0; i < payload; ++i) {
      if (i % 997 == 500) {
        bytes_.insert(bytes_.end(), {0, 0, 3});
        continue;
      }
      const auto byte = static_cast<uint8_t>(random_() % 256);
      bytes_.push_back(byte == 0 && bytes_.back() == 0 ? 0x5A : byte);
    }
    if (bytes_.back() == 0) bytes_.back() = 0x80;  // a unit ends in its stop bit
    return *this;
  }
  StreamText& Raw(std::vector<uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  StreamText& Zeros(size_t count) {
    bytes_.resize(bytes_.size() + count, 0);
    return *this;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  std::mt19937 random_{7};
};

std::vector<StreamEntry> ReadInPieces(const fs::path& path, size_t piece, std::string* failure) {
  std::string error;
  const std::shared_ptr<const vxhost::InputFile> file = vxhost::InputFile::Open(path.string(), &error);
  EXPECT_TRUE(file) << error;
  if (!file) return {};
  vxhost::EntryReader reader(file, file->Size(), piece);
  std::vector<StreamEntry> entries;
  while (std::optional<StreamEntry> entry = reader.Next()) entries.push_back(std::move(*entry));
  *failure = reader.Failure();
  return entries;
}

void ExpectSameEntries(const std::vector<StreamEntry>& read, const std::vector<StreamEntry>& whole) {
  ASSERT_EQ(read.size(), whole.size());
  for (size_t k = 0; k < read.size(); ++k) {
    EXPECT_EQ(read[k].key, whole[k].key) << "entry " << k;
    EXPECT_TRUE(read[k].bytes == whole[k].bytes)
        << "entry " << k << ": " << read[k].bytes.size() << " bytes read, " << whole[k].bytes.size() << " expected";
  }
}

TEST(InputPieces, EntriesAreThoseOfTheWholeStreamWhereverAPieceEnds) {
  testsupport::TempDir dir("vxhost-pieces");
  struct Case {
    std::string name;
    StreamText stream;
    std::vector<size_t> pieces;  // bytes read at a time
  };
  const std::vector<size_t> small_pieces = {1, 2, 3, 4, 5, 6, 7, 11, 64, 1000, size_t{1} << 20};
  std::vector<Case> cases;
  cases.push_back({"pictures of one and of several slices, with delimiters, SEI and filler between",
                   StreamText()
                       .Raw({0x12, 0x34, 0, 0, 0x56})  // bytes before the first start code
                       .Unit(kDelimiter, 1)
                       .Unit(kSps, 12)
                       .Unit(kPps, 4, true, false)
                       .Unit(kSei, 30)
                       .Unit(kIdr, 700)
                       .Unit(kIdr, 650, false)
                       .Raw({0, 0})  // trailing zero bytes
                       .Unit(kDelimiter, 1, true, false)
                       .Unit(kSlice, 300)
                       .Unit(kFiller, 20)
                       .Unit(kSlice, 250, true, false)
                       .Unit(kSlice, 90, false)
                       .Unit(kSps, 12)
                       .Unit(kPps, 4)
                       .Unit(kIdr, 800),
                   small_pieces});
  cases.push_back({"a stream that ends inside a start code",
                   StreamText().Unit(kSps, 12).Unit(kPps, 4).Unit(kIdr, 100).Unit(kSlice, 40).Raw({0, 0}),
                   small_pieces});
  cases.push_back({"a stream that ends on a start code",
                   StreamText().Unit(kSps, 12).Unit(kPps, 4).Unit(kIdr, 100).Raw({0, 0, 1}), small_pieces});
  // Larger than a piece, and than the 512 KB the control takes.
  cases.push_back({"a picture larger than a piece",
                   StreamText().Unit(kSps, 12).Unit(kPps, 4).Unit(kIdr, 600 * 1024).Unit(kSlice, 3000),
                   {1000, 4096, 65536, 700 * 1024}});
  cases.push_back(
      {"a run of zero bytes between pictures and at the end",
       StreamText().Unit(kSps, 12).Unit(kPps, 4).Unit(kIdr, 500).Zeros(300000).Unit(kSlice, 200).Zeros(70000),
       {5, 1000, 65536}});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.path() / "stream.264";
    ASSERT_TRUE(testsupport::write_file(path, c.stream.Bytes()));
    const std::vector<StreamEntry> whole = recorder::SplitIntoEntries(c.stream.Bytes());
    ASSERT_FALSE(whole.empty());
    for (size_t piece : c.pieces) {
      SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
      std::string failure;
      ExpectSameEntries(ReadInPieces(path, piece, &failure), whole);
      EXPECT_EQ(failure, "");
    }
  }
}

// Zeros a file ends in (one made at its full length and written in part) are not held,
// however many; a picture too long to hold is named instead of read.
TEST(InputPieces, ZerosAreNotHeldAndAPictureTooLongIsNamed) {
  testsupport::TempDir dir("vxhost-pieces");
  const fs::path zeros = dir.path() / "zeros.264";
  StreamText stream;
  stream.Unit(kSps, 12).Unit(kPps, 4).Unit(kIdr, 500).Unit(kSlice, 200);
  ASSERT_TRUE(testsupport::write_file(zeros, stream.Bytes()));
  // A hole of zeros longer than any picture held, taking no room on the disk.
  fs::resize_file(zeros, stream.Bytes().size() + vxhost::kLargestEntryRead + (size_t{8} << 20));
  std::string failure;
  ExpectSameEntries(ReadInPieces(zeros, vxhost::kInputPieceBytes, &failure),
                    recorder::SplitIntoEntries(stream.Bytes()));
  EXPECT_EQ(failure, "");

  const fs::path endless = dir.path() / "endless.264";
  std::vector<uint8_t> bytes = {0, 0, 0, 1, 0x65, 0x88};
  bytes.resize(vxhost::kLargestEntryRead + (size_t{2} << 20), 0xFF);
  ASSERT_TRUE(testsupport::write_file(endless, bytes));
  EXPECT_TRUE(ReadInPieces(endless, vxhost::kInputPieceBytes, &failure).empty());
  EXPECT_EQ(failure.rfind("it holds a picture longer than 32 MB before byte ", 0), 0u) << failure;
}

// A file cut short while it is read ends where it was cut and says so; one removed while it
// is read is read to its end through the file already open.
TEST(InputPieces, AFileCutShortIsNamedAndARemovedOneIsReadToItsEnd) {
  testsupport::TempDir dir("vxhost-pieces");
  StreamText text;
  text.Unit(kSps, 12).Unit(kPps, 4).Unit(kIdr, 5000);
  for (int k = 0; k < 40; ++k) text.Unit(kSlice, 2000);
  const std::vector<StreamEntry> whole = recorder::SplitIntoEntries(text.Bytes());
  for (const bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "removed" : "cut short");
    const fs::path path = dir.path() / "stream.264";
    ASSERT_TRUE(testsupport::write_file(path, text.Bytes()));
    std::string error;
    const std::shared_ptr<const vxhost::InputFile> file = vxhost::InputFile::Open(path.string(), &error);
    ASSERT_TRUE(file) << error;
    vxhost::EntryReader reader(file, file->Size(), 4096);
    std::vector<StreamEntry> read;
    for (int k = 0; k < 5; ++k) read.push_back(*reader.Next());
    if (removed) fs::remove(path);
    else fs::resize_file(path, text.Bytes().size() / 2);
    while (std::optional<StreamEntry> entry = reader.Next()) read.push_back(std::move(*entry));
    if (removed) {
      ExpectSameEntries(read, whole);
      EXPECT_EQ(reader.Failure(), "");
    } else {
      EXPECT_GT(read.size(), 5u);
      EXPECT_LT(read.size(), whole.size() / 2 + 2);
      EXPECT_EQ(reader.Failure().rfind("it has become shorter: it had " + std::to_string(text.Bytes().size()) +
                                           " bytes, now " + std::to_string(text.Bytes().size() / 2),
                                       0),
                0u)
          << reader.Failure();
    }
  }
}

}  // namespace
