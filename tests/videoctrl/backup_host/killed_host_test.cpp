// A host killed while it feeds a backup (SIGKILL: no stop, no close, as in a
// crash or a power loss) leaves files that read as AVI: a child process feeds a
// recording with its sound, reports how many video chunks its file holds at some
// moment and is killed right then, while it goes on feeding. ffprobe, mediainfo
// and ffmpeg must then find the video and the sound of every whole second the
// file's header counts, and the header must count at least the seconds the
// child reported.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/videoctrl/backup_host/crash_feeder_sound.h"
#include "tests/videoctrl/backup_support/avi_test_support.h"
#include "tests/videoctrl/backup_support/backup_judge.h"
#include "tests/videoctrl/backup_support/h264_clips.h"

extern char** environ;

namespace {

// The crash feeder, started with pipes on its standard input and output.
class Feeder {
 public:
  Feeder(const std::string& folder, const std::string& framesFile, size_t report) {
    int out[2] = {-1, -1}, in[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) {
      for (int fd : {out[0], out[1], in[0], in[1]})
        if (fd >= 0) close(fd);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string reportText = std::to_string(report);
    std::vector<char*> argv = {const_cast<char*>(BACKUP_CRASH_FEEDER_PATH), const_cast<char*>(folder.c_str()),
                               const_cast<char*>(framesFile.c_str()), const_cast<char*>(reportText.c_str()), nullptr};
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(in[0]);
    output_ = out[0];
    input_ = in[1];
  }
  ~Feeder() {
    if (pid_ > 0) Kill();
    if (output_ >= 0) close(output_);
    if (input_ >= 0) close(input_);
  }
  bool started() const { return pid_ > 0; }

  // The next line the feeder prints; empty when it printed none within the
  // deadline or ended.
  std::string ReadLine() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string line;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{output_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::string();
      char c;
      if (read(output_, &c, 1) != 1) return std::string();
      if (c == '\n') return line;
      line += c;
    }
  }
  // Lets the feeder go on after its report.
  bool Continue() { return write(input_, "g", 1) == 1; }
  // Kills the feeder and waits for it; true when SIGKILL ended it.
  bool Kill() {
    kill(pid_, SIGKILL);
    int status = 0;
    const pid_t ended = waitpid(pid_, &status, 0);
    pid_ = -1;
    return ended > 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  int input_ = -1;
};

class BackupKilledHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    signal(SIGPIPE, SIG_IGN);  // a feeder that died early fails the test, not the whole program
    // The clip the host feed tests encode, kept in the build tree.
    clip_ = MakeClip(std::string(PROJECT_BINARY_DIR) + "/backup_clips", "c30", "176x144", 30, 300, 30);
  }
  void SetUp() override {
    ASSERT_TRUE(testsupport::have_tool("ffprobe") && testsupport::have_tool("mediainfo") &&
                testsupport::have_tool("x264"))
        << "run scripts/setup";
    ASSERT_EQ(clip_.size(), 300u);
  }

  static void WriteFramesFile(const std::string& path, const std::vector<ClipFrame>& frames) {
    std::ofstream out(path, std::ios::binary);
    for (const ClipFrame& f : frames) {
      const uint32_t n = static_cast<uint32_t>(f.data.size());
      const char head[5] = {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                            static_cast<char>(n >> 24), static_cast<char>(f.key ? 1 : 0)};
      out.write(head, 5);
      out.write(reinterpret_cast<const char*>(f.data.data()), static_cast<std::streamsize>(n));
    }
  }

  // Waits until the file is larger than `size`: the writer has started on the
  // next second. False when it did not within the deadline.
  static bool WaitUntilLarger(const std::string& file, uintmax_t size) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code error;
      if (std::filesystem::file_size(file, error) > size && !error) return true;
      // A look every millisecond sees the growth soon enough and leaves the
      // processor to the writer and its feeder meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // A file as a kill left it: what its header counts and where the header says
  // it ends.
  struct KilledFile {
    std::string path;
    int reported;      // video chunks the feeder reported before the kill
    uint32_t chunks;   // video chunks the header counts
    uint32_t riffEnd;  // the RIFF size + 8
    uintmax_t fileSize;
  };
  static KilledFile ReadKilledFile(const std::string& path, int reported) {
    const ParsedAvi avi(path);
    return KilledFile{path, reported, Le32(avi.bytes, 0x30), Le32(avi.bytes, 4) + 8, avi.bytes.size()};
  }

  static std::vector<uint8_t> Concat(const std::vector<ClipFrame>& frames, size_t count) {
    std::vector<uint8_t> all;
    for (size_t i = 0; i < count && i < frames.size(); ++i)
      all.insert(all.end(), frames[i].data.begin(), frames[i].data.end());
    return all;
  }
  // True when `part` is the start of `whole`.
  static bool StartsWith(const std::vector<uint8_t>& part, const std::vector<uint8_t>& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
  }

  static std::vector<ClipFrame> clip_;
  TempDir dir_;
};

std::vector<ClipFrame> BackupKilledHost::clip_;

TEST_F(BackupKilledHost, AFileCutOffBySigkillReadsAsEveryWholeSecondWritten) {
  const std::vector<ClipFrame>& recording = clip_;  // ten seconds, a key frame at the start of each
  const std::vector<uint8_t> allVideo = Concat(recording, recording.size());
  std::vector<uint8_t> allSound(recording.size() / 30 * kCrashFeedSoundBytesPerSecond);
  for (size_t k = 0; k < allSound.size(); ++k) allSound[k] = CrashFeedSoundByte(static_cast<int64_t>(k));
  struct Moment {
    const char* what;
    size_t frames;      // fed in all
    size_t report;      // the frame after which the feeder reports
    bool whileWriting;  // killed once its file grows again, else right after the report
  } moments[] = {
      {"before the first whole second", 20, 19, false},
      {"while the fifth second is written", recording.size(), 4 * 30, true},
      {"while the eighth second is written", recording.size(), 7 * 30, true},
      {"after everything fed was written", recording.size(), recording.size(), false},
  };
  std::vector<KilledFile> killed;
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.what);
    const std::string n = std::to_string(&m - moments);
    const std::string folder = (dir_.path() / ("bk" + n)).string();
    std::filesystem::create_directory(folder);
    const std::string framesFile = (dir_.path() / ("frames" + n)).string();
    WriteFramesFile(framesFile, std::vector<ClipFrame>(recording.begin(), recording.begin() + m.frames));
    Feeder feeder(folder, framesFile, m.report);
    ASSERT_TRUE(feeder.started());
    const std::string line = feeder.ReadLine();
    ASSERT_FALSE(line.empty()) << "the feeder reported nothing";
    const std::string file = folder + "/CH01_.avi";
    if (m.whileWriting) {
      const uintmax_t size = std::filesystem::file_size(file);
      ASSERT_TRUE(feeder.Continue());
      ASSERT_TRUE(WaitUntilLarger(file, size)) << "the writer wrote nothing more";
    }
    ASSERT_TRUE(feeder.Kill());
    killed.push_back(ReadKilledFile(file, std::stoi(line)));
  }
  EXPECT_EQ(killed.front().reported, 0) << "the first moment lies before the first whole second";
  EXPECT_EQ(killed.back().reported, static_cast<int>(recording.size()) - 30)
      << "the last second of the feed stays collected until a later frame or the stop";

  // Each file as the kill left it, with whatever was written after the header's
  // last refresh: the tools count what the header counts and find its seconds
  // (ffmpeg also reads the whole chunks after them). Beside it, a copy cut where
  // its header says the file ends: exactly those seconds. One run of the tools
  // for all; a file with no second yet on its own, as ffmpeg finds nothing to
  // copy out of it and stops the run.
  std::vector<std::string> judged, cuts;
  for (const KilledFile& k : killed) {
    if (k.chunks == 0) continue;
    judged.push_back(k.path);
    cuts.push_back(k.path + ".header_end.avi");
    std::filesystem::copy_file(k.path, cuts.back());
    std::filesystem::resize_file(cuts.back(), k.riffEnd);
  }
  const size_t withSeconds = judged.size();
  judged.insert(judged.end(), cuts.begin(), cuts.end());
  const std::vector<AviVerdict> verdicts = JudgeAvis(judged, dir_.path().string());
  for (size_t n = 0, j = 0; n < killed.size(); ++n) {
    SCOPED_TRACE(moments[n].what);
    const KilledFile& k = killed[n];
    EXPECT_EQ(k.chunks % 30, 0u) << "whole seconds only";
    EXPECT_GE(k.chunks, static_cast<uint32_t>(k.reported)) << "every second written before the kill";
    EXPECT_LE(k.riffEnd, k.fileSize);
    if (k.chunks == 0) {
      const AviVerdict v = JudgeAvi(k.path, dir_.path().string());
      EXPECT_EQ(v.mediaInfo.substr(0, 4), "AVI|");
      EXPECT_TRUE(v.video.count("codec_type"));
      EXPECT_TRUE(v.audio.count("codec_type"));
      continue;
    }
    const std::string count = std::to_string(k.chunks);
    const AviVerdict& v = verdicts[j];
    EXPECT_EQ(v.probeMessages, "");
    EXPECT_EQ(v.decodeMessages, "") << "a chunk the kill cut short is passed over";
    ASSERT_TRUE(v.video.count("nb_frames"));
    ASSERT_TRUE(v.audio.count("codec_type"));
    EXPECT_EQ(v.video.at("nb_frames"), count);
    EXPECT_GE(std::stoul(v.video.at("nb_read_frames")), k.chunks);
    EXPECT_EQ(v.mediaInfo, "AVI|30.000|" + count + "|");
    // The sound goes out in blocks of three seconds, each once the second after
    // it is written.
    const size_t soundBytes = (k.chunks / 30 - 1) / 3 * 3 * kCrashFeedSoundBytesPerSecond;
    const std::vector<uint8_t> secondsVideo = Concat(recording, k.chunks);
    EXPECT_TRUE(StartsWith(v.videoBytes, allVideo) && v.videoBytes.size() >= secondsVideo.size())
        << v.videoBytes.size() << " bytes of video";
    EXPECT_TRUE(StartsWith(v.audioBytes, allSound) && v.audioBytes.size() >= soundBytes)
        << v.audioBytes.size() << " bytes of sound";

    // What the header describes, on its own, is exactly those seconds.
    const AviVerdict& cut = verdicts[withSeconds + j++];
    EXPECT_EQ(cut.probeMessages, "");
    EXPECT_EQ(cut.decodeMessages, "");
    ASSERT_TRUE(cut.video.count("nb_frames"));
    EXPECT_EQ(cut.video.at("nb_frames"), count);
    EXPECT_EQ(cut.video.at("nb_read_frames"), count);
    EXPECT_EQ(cut.videoBytes, secondsVideo);
    EXPECT_EQ(cut.audioBytes, std::vector<uint8_t>(allSound.begin(), allSound.begin() + soundBytes));
  }
}

}  // namespace
