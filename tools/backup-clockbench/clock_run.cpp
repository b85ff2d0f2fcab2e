/*
 * Runs a backup writer against the frame and sound-piece times a HostClock gives, then measures
 * how far each picture and piece lands in the written files from its stamp. RunClock starts the
 * maker in a per-process folder and feeds tagged pictures and sound pieces in clock order. It then
 * stops the maker, traces the AVI and reads the SAMI captions into a FileClock. MeasurePictures
 * must run before MeasureSound, because it fills chunkOf, the picture-to-chunk map that
 * MeasureSound reads. Figures accumulate in one ClockFigures, which returns with `error` set and
 * `ok` unset on failure.
 */
#include "tools/backup-clockbench/clock_run.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "tests/support/reference_tools.h"
#include "tests/videoctrl/backup_support/file_clock.h"
#include "tests/videoctrl/backup_support/recording_time.h"
#include "tests/videoctrl/backup_support/tagged_media.h"
#include "tools/backup-clockbench/file_trace.h"
#include "videoctrl/backup/avimaker.h"

namespace {

// Feeding waits while the channel's queue holds more than this, so the writer
// never refuses a picture for lack of room: the figures are the clock's alone.
constexpr int32_t kPendingMax = 1 << 20;

struct FedPicture {
  HostStamp stamp;
  // WriteFrame's return value; any nonzero value is counted as a refused picture.
  int answer;
};

struct FedPiece {
  HostStamp stamp;
  int64_t picturesBefore;  // pictures fed before it
};

struct Feed {
  std::vector<FedPicture> pictures;
  std::vector<FedPiece> pieces;
};

// Polls every 100 microseconds until the queue drops to kPendingMax bytes or fewer.
void WaitForRoom(CAVIFile& writer) {
  while (writer.QueuePendingBytes() > kPendingMax) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

Feed FeedRecording(CAvimaker& maker, const HostClock& clock, const std::vector<ClipFrame>& clip, int seconds) {
  Feed fed;
  HostStamper stamper(clock);
  const int64_t endUs = static_cast<int64_t>(seconds) * 1000000;
  int64_t n = 0, m = 0;
  for (;;) {
    const int64_t frameUs = clock.FrameUs(n), pieceUs = clock.PieceUs(m);
    // Feeding stops only once both the next picture and the next piece fall at or after the end,
    // so the stream that is still short keeps being fed.
    if (frameUs >= endUs && pieceUs >= endUs) break;
    WaitForRoom(maker.Writer(0));
    // Ties go to the picture. With both next times at 40000 µs, the picture is fed now and the
    // piece on the next pass.
    if (frameUs <= pieceUs) {  // a picture and the sound of its time: the picture first
      // The clip is reused cyclically, and each picture is tagged with its feed index n so the
      // trace can map chunks back to pictures.
      const ClipFrame& source = clip[static_cast<size_t>(n) % clip.size()];
      const std::vector<uint8_t> data = tagged::TaggedPicture(source.data, static_cast<uint32_t>(n));
      const HostStamp s = stamper.At(frameUs);
      // Every WriteFrame call is made while holding the maker's feed lock.
      EnterCriticalSection(maker.FeedLock());
      const int answer =
          maker.WriteFrame(0, s.seconds, s.ms, data.data(), static_cast<int32_t>(data.size()), 0, source.key);
      LeaveCriticalSection(maker.FeedLock());
      fed.pictures.push_back({s, answer});
      ++n;
    } else {
      const std::vector<uint8_t> sound = tagged::PieceSound(static_cast<uint32_t>(m));
      const HostStamp s = stamper.At(pieceUs);
      EnterCriticalSection(maker.FeedLock());
      maker.WriteFrame(0, s.seconds, s.ms, sound.data(), static_cast<int32_t>(sound.size()), 1, 0);
      LeaveCriticalSection(maker.FeedLock());
      fed.pieces.push_back({s, n});
      ++m;
    }
  }
  return fed;
}

void MeasurePictures(const Feed& fed, const FileTrace& trace, const FileClock& fileClock, std::vector<int64_t>& chunkOf,
                     ClockFigures& f) {
  // -1 marks a picture that no chunk carries. A tag outside the fed range is skipped, and a
  // repeated tag keeps the later chunk.
  chunkOf.assign(fed.pictures.size(), -1);
  for (size_t c = 0; c < trace.chunkPicture.size(); ++c) {
    const int64_t p = trace.chunkPicture[c];
    if (p < 0 || static_cast<size_t>(p) >= chunkOf.size()) continue;
    chunkOf[static_cast<size_t>(p)] = static_cast<int64_t>(c);
    const HostStamp& s = fed.pictures[static_cast<size_t>(p)].stamp;
    f.worstPictureFromStampMs = std::max(f.worstPictureFromStampMs,
                                         std::fabs(fileClock.PictureLateMs(static_cast<int64_t>(c), s.seconds, s.ms)));
  }
  f.picturesFed = static_cast<int64_t>(fed.pictures.size());
  for (size_t i = 0; i < fed.pictures.size(); ++i) {
    f.picturesRefused += fed.pictures[i].answer != 0;
    f.picturesLost += chunkOf[i] < 0;
  }
}

void MeasureSound(const Feed& fed, const FileTrace& trace, const FileClock& fileClock,
                  const std::vector<int64_t>& chunkOf, ClockFigures& f) {
  // The last picture in the file fed before each count of pictures fed.
  std::vector<int64_t> lastInFile(fed.pictures.size() + 1, -1);
  for (size_t i = 0; i < fed.pictures.size(); ++i)
    lastInFile[i + 1] = chunkOf[i] >= 0 ? static_cast<int64_t>(i) : lastInFile[i];
  f.piecesFed = static_cast<int64_t>(fed.pieces.size());
  for (size_t k = 0; k < fed.pieces.size(); ++k) {
    const int64_t start = trace.pieceStart[k];
    // A negative start means the piece was not found in the file; it counts as missing and gets no
    // lateness figure.
    if (start < 0) {
      ++f.piecesMissing;
      continue;
    }
    const FedPiece& piece = fed.pieces[k];
    // Measured at its first cell found, which lies in the file at its place in the piece.
    const int cell = trace.pieceCell[k];
    const int64_t byte = start + static_cast<int64_t>(cell) * tagged::kCellBytes;
    const double fromStamp = std::fabs(fileClock.SoundLateMs(byte, piece.stamp.seconds, piece.stamp.ms, cell));
    f.worstSoundFromStampMs = std::max(f.worstSoundFromStampMs, fromStamp);
    f.soundOver100FromStamp += fromStamp > 100;
    // The reference is the last picture that reached the file before this piece was fed. Pieces
    // fed before any such picture get only the stamp measure.
    const int64_t picture = lastInFile[static_cast<size_t>(piece.picturesBefore)];
    if (picture < 0) continue;
    const double pictureMs = static_cast<double>(chunkOf[static_cast<size_t>(picture)]) * FileClock::kChunkMs;
    const double soundMs = static_cast<double>(start) / FileClock::kSoundBytesPerMs;
    const double stamped =
        static_cast<double>(piece.stamp.Ms() - fed.pictures[static_cast<size_t>(picture)].stamp.Ms());
    // This is the file gap between sound and picture minus their stamp gap. For example, sound at
    // 520 ms, the picture at 500 ms and stamps 20 ms apart give 0.
    const double fromPictures = std::fabs(soundMs - pictureMs - stamped);
    f.worstSoundFromPicturesMs = std::max(f.worstSoundFromPicturesMs, fromPictures);
    f.soundOver100FromPictures += fromPictures > 100;
  }
}

}  // namespace

ClockFigures RunClock(const HostClock& clock, const std::vector<ClipFrame>& clip, int seconds,
                      const std::string& folder) {
  ClockFigures f;
  f.seconds = seconds;
  // A folder named after the process id keeps concurrent runs from sharing files.
  const std::filesystem::path dir = std::filesystem::path(folder) / ("backup-clockbench-" + std::to_string(getpid()));
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  const std::string base = dir.string();
  CAvimaker maker;
  if (!maker.Start(nullptr, SYSTEMTIME{}, SYSTEMTIME{}, std::u16string(base.begin(), base.end()).c_str(), -1, 0, 0)) {
    f.error = "the backup did not start";
    return f;
  }
  const auto started = std::chrono::steady_clock::now();
  const Feed fed = FeedRecording(maker, clock, clip, seconds);
  // The maker is stopped before the drop counters are read and before its files are traced.
  maker.Stop();
  f.feedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  f.framesDropped = maker.Writer(0).FramesDropped();
  f.audioBytesDropped = maker.Writer(0).AudioBytesDropped();

  const std::string avi = base + "/CH01_.avi";
  const FileTrace trace = TraceBackupFile(avi, fed.pieces.size());
  recording::Moments moments;
  // One cell lasts 1/soundPace milliseconds, and each picture and piece moment is the clock's time
  // converted from microseconds to milliseconds.
  moments.cellMs = 1 / clock.soundPace;
  for (size_t n = 0; n < fed.pictures.size(); ++n)
    moments.pictureMs.push_back(static_cast<double>(clock.FrameUs(static_cast<int64_t>(n))) / 1000);
  for (size_t m = 0; m < fed.pieces.size(); ++m)
    moments.pieceMs.push_back(static_cast<double>(clock.PieceUs(static_cast<int64_t>(m))) / 1000);
  const recording::SoundVerdict byRecording = recording::JudgeSoundInFile(avi, moments);
  f.soundMsOffPictures = byRecording.msOff;
  f.worstSoundByRecordingMs = byRecording.worstOffMs;
  int unreadable = 0;
  FileClock fileClock;
  const std::vector<uint8_t> sami = testsupport::read_file(base + "/CH01_.smi");
  for (const SamiCaption& c : ReadSamiCaptions(std::string(sami.begin(), sami.end()), &unreadable))
    fileClock.captions.push_back(c.hostSecond);
  // The folder is removed before the trace result is checked, so failed runs are cleaned up too.
  // Everything measured afterwards has already been read into memory.
  std::filesystem::remove_all(dir, error);
  if (!trace.ok) {
    f.error = trace.error;
    return f;
  }
  std::vector<int64_t> chunkOf;
  // MeasurePictures fills chunkOf, which MeasureSound then reads.
  MeasurePictures(fed, trace, fileClock, chunkOf, f);
  MeasureSound(fed, trace, fileClock, chunkOf, f);
  f.ok = true;
  return f;
}
