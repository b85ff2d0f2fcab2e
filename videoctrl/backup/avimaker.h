// CAvimaker: the local backup. The host streams recorded frames of up to 16
// channels into it; it opens a channel's files on the first key frame whose
// picture size can be read, names them, chooses the video FOURCC and hands every
// accepted frame to that channel's writer. All disk writing happens on the
// writers' threads.
//
// The control's backup methods map onto it this way:
//   start:  new CAvimaker, SetCameraNames (not for the decode variant), Start
//   feed:   under *FeedLock(): WriteFrame and SizeEventDue(ch); after leaving
//           the lock, fire the backup file limit event (code 18) with ch and the
//           frame time, if this manager still runs as the control's backup (a
//           sink may stop the backup from its handler)
//   stop:   Stop, delete (not while holding FeedLock: Stop waits for the
//           writer threads, and channel 0's thread takes that lock); a feed
//           on another thread may still hold the stopped manager, so it is
//           deleted once no call uses it
//   SetUseFileName, SetSmi: under *FeedLock() (a feed reads them when it opens
//           a channel)
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/synch.h"
#include "platform/win/types.h"
#include "videoctrl/backup/avi_file.h"
#include "videoctrl/backup/backup_file_name.h"
#include "videoctrl/backup/backup_frame_kind.h"
#include "videoctrl/backup/backup_loss_counts.h"
#include "videoctrl/backup/second_positions.h"
#include "videoctrl/common/nal_reader.h"

// The control raises its backup size event for a channel while the channel's AVI
// file is open and the position of its last video chunk, read as a signed 32-bit
// number, is beyond 1 GiB.
bool BackupSizeEventDue(bool aviFileOpen, uint32_t lastVideoChunkPosition);

// The counts of the 16 channels, kept apart from the manager so that its owner can read them
// after deleting it. Counted as the manager answers; the writer's counts are added as the
// manager stops, so they are complete once Stop has returned.
class BackupLosses {
 public:
  enum Kind {
    kPicturesRefusedQueueFull,
    kPicturesRefusedTooLarge,
    kPicturesLeftOut,
    kAudioPiecesRefused,
    kPicturesNotWritten,
    kAudioBytesNotPlaced,
    kAudioBytesNotWritten,
    kKinds
  };
  void Add(int ch, Kind kind, int64_t count = 1) { m_counts[Index(ch, kind)].fetch_add(count); }
  void Set(int ch, Kind kind, int64_t count) { m_counts[Index(ch, kind)].store(count); }
  int64_t Count(int ch, Kind kind) const { return m_counts[Index(ch, kind)].load(); }
  BackupLossCounts Of(int ch) const {
    return {Count(ch, kPicturesRefusedQueueFull), Count(ch, kPicturesRefusedTooLarge), Count(ch, kPicturesLeftOut),
            Count(ch, kAudioPiecesRefused),       Count(ch, kPicturesNotWritten),      Count(ch, kAudioBytesNotPlaced),
            Count(ch, kAudioBytesNotWritten)};
  }

 private:
  static constexpr int kChannels = 16;
  static size_t Index(int ch, Kind kind) { return static_cast<size_t>(ch) * kKinds + static_cast<size_t>(kind); }
  std::array<std::atomic<int64_t>, kChannels * kKinds> m_counts{};
};

class CAvimaker {
 public:
  static constexpr int kChannels = 16;
  static constexpr int32_t kAudioFrameMax = 960;
  static constexpr int kBaseNameMax = static_cast<int>(kBackupPathUnitsMax);

  CAvimaker();
  virtual ~CAvimaker();
  CAvimaker(const CAvimaker&) = delete;
  CAvimaker& operator=(const CAvimaker&) = delete;

  // Camera names of channels 0..15 (a null array or entry is an empty name).
  // The names are copied.
  void SetCameraNames(const char16_t* const* names);
  // `folder` is cut to 259 characters; an empty folder is the root of drive C:.
  // Channel `dvrch` (when 0..15) is named by the folder string itself under the
  // use-file-name flag. True when the manager runs (its frame buffers were
  // allocated); false leaves it stopped.
  bool Start(HWND controlWindow, const SYSTEMTIME& startTime, const SYSTEMTIME& endTime, const char16_t* folder,
             int dvrch, int fileMode, int decode);
  // Feeds one frame of channel ch (0..15). Audio is split into pieces of 960
  // bytes, 60 ms each, stamped from the given time on.
  //  -1: not running, or the frame will not be in the file:
  //      - dropped for lack of room (the channel's queue, or a frame buffer that
  //        could not grow); the channel then waits for its next key frame and
  //        answers -1 for the frames up to it, which would refer to this one;
  //      - or left out by the writer (second_positions.h): no chunk left for
  //        it within its bounds (more than 30 a second for longer than the
  //        next second's first chunks can take), one nothing refers to once
  //        the pictures fall 100 ms behind their stamps, or referring to a
  //        frame left out, up to the next key frame. These still reach the
  //        writer, which counts them (CAVIFile::FramesDropped).
  //      Losses() counts each of these by cause.
  //   0: a video frame the writer will write (in feeding order, every frame of
  //      a second of at most 30, and frames beyond 30 while the seconds around
  //      have room; should the disk refuse it, WM_BACKUP_WRITE_FAILED tells, and
  //      the frames referring to it are left out too) or audio that was queued;
  //      or a frame left out on purpose: before the channel's first
  //      usable key frame, after a failed open (reported once by
  //      WM_BACKUP_OPEN_FAILED), audio before the channel's files are open, or an
  //      empty or out-of-range frame.
  int WriteFrame(int ch, int32_t seconds, int32_t msec, const uint8_t* data, int32_t size, int audio, int key);
  // Writes out everything fed and closes the files. A feed from another thread
  // under FeedLock() may run at the same time: it either completes before the
  // stop (and is written) or finds the manager stopped (-1). The settings may
  // still be set under FeedLock() during and after it. Not to be called while
  // holding FeedLock().
  void Stop();
  void SetUseFileName(int flag) { m_useFileName = flag; }
  void SetSmi(int flag, int dateOrder) {
    m_samiFlag = flag;
    m_samiDateOrder = dateOrder;
  }

  bool IsRunning() const { return m_running.load() != 0; }
  // What it left out of each channel's files, and why.
  std::shared_ptr<const BackupLosses> Losses() const { return m_losses; }
  // The lock the control holds while it feeds any channel.
  CRITICAL_SECTION* FeedLock() { return m_writers[0].WriterLock(); }
  bool SizeEventDue(int ch);
  CAVIFile& Writer(int ch) { return m_writers[ch]; }
  // Base path (ending in a dot) the channel's files are named from now: at most
  // 259 characters, or more where the folder leaves no room for "CHnn" in them,
  // so that no two channels share a file.
  std::u16string BasePath(int ch) const;

 private:
  struct ChannelState {
    int32_t firstVideoTime = 0;
    AviFrameRecord record{};
    uint8_t* buffer = nullptr;
    int32_t bufferSize = 0;
    int waitForKey = 1;
    int32_t width = 0;
    int32_t height = 0;
    // Waiting for a key frame after a frame that was refused for lack of room.
    bool refusedRun = false;
    // Which of the frames pushed the writer will write (it follows the same rule).
    SecondPositions positions;
    // What refused the picture the pictures up to the next key frame refer to.
    bool refusedTooLarge = false;
  };

  bool ProbeSize(ChannelState& channel, const uint8_t* data, int32_t size, const BackupFrameKind& kind);
  bool OpenChannel(int ch, const BackupFrameKind& kind);
  int WriteAudio(int ch, int32_t seconds, int32_t msec, const uint8_t* data, int32_t size);
  bool GrowBuffer(ChannelState& channel, int32_t size);
  int RefuseRun(int ch, bool tooLarge);
  void FreeChannelBuffers();

  CAVIFile m_writers[kChannels];
  std::vector<std::u16string> m_cameraNames;  // empty: no camera-name array
  HWND m_controlWindow = nullptr;
  std::atomic<int> m_running{0};
  int m_openFailed = 1;
  SYSTEMTIME m_startTime{};
  SYSTEMTIME m_endTime{};
  std::u16string m_folder;
  int m_dvrch = -1;
  ChannelState m_channels[kChannels];
  std::shared_ptr<BackupLosses> m_losses = std::make_shared<BackupLosses>();
  std::vector<uint8_t> m_nalBuffer;
  NalUnit m_nal{};
  int m_fileMode = 0;
  int m_decode = 0;
  int m_useFileName = 0;
  int m_samiFlag = 1;
  int m_samiDateOrder = 0;
};
