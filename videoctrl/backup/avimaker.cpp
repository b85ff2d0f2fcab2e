#include "videoctrl/backup/avimaker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/win/messages.h"
#include "videoctrl/backup/backup_file_name.h"
#include "videoctrl/backup/backup_messages.h"
#include "videoctrl/common/stream_probe.h"
#include "videoctrl/common/time_convert.h"

namespace {
// Frame buffers start at 1 MB and grow for larger frames, up to what one queue
// entry can carry.
constexpr int32_t kFrameBufferStart = 0x100000;

std::u16string Cut(std::u16string text, size_t max) {
  if (text.size() > max) text.resize(max);
  return text;
}

std::u16string Ascii(const char* text) { return std::u16string(text, text + std::strlen(text)); }

bool IsFieldPicture(int32_t width, int32_t height) {
  return (width == 704 || width == 720) && (height == 240 || height == 288);
}
}  // namespace

bool BackupSizeEventDue(bool aviFileOpen, uint32_t lastVideoChunkPosition) {
  return aviFileOpen && static_cast<int32_t>(lastVideoChunkPosition) > 0x40000000;
}

CAvimaker::CAvimaker() = default;

CAvimaker::~CAvimaker() {
  for (CAVIFile& writer : m_writers) writer.Close();
  FreeChannelBuffers();
}

void CAvimaker::SetCameraNames(const char16_t* const* names) {
  m_cameraNames.clear();
  if (names == nullptr) return;
  for (int ch = 0; ch < kChannels; ++ch)
    m_cameraNames.push_back(names[ch] != nullptr ? Cut(names[ch], kBaseNameMax) : std::u16string());
}

void CAvimaker::FreeChannelBuffers() {
  for (ChannelState& channel : m_channels) {
    std::free(channel.buffer);
    channel.buffer = nullptr;
    channel.bufferSize = 0;
    channel.record.data = nullptr;
  }
}

bool CAvimaker::Start(HWND controlWindow, const SYSTEMTIME& startTime, const SYSTEMTIME& endTime,
                      const char16_t* folder, int dvrch, int fileMode, int decode) {
  FreeChannelBuffers();
  m_running = 0;
  for (ChannelState& channel : m_channels) {
    channel = ChannelState{};
    channel.buffer = static_cast<uint8_t*>(std::calloc(1, kFrameBufferStart));
    if (channel.buffer == nullptr) {
      FreeChannelBuffers();
      return false;
    }
    channel.bufferSize = kFrameBufferStart;
    channel.record.data = channel.buffer;
  }
  m_folder = Cut(folder != nullptr ? std::u16string(folder) : std::u16string(), kBaseNameMax);
  m_startTime = startTime;
  m_endTime = endTime;
  m_dvrch = dvrch;
  m_controlWindow = controlWindow;
  m_fileMode = fileMode;
  m_decode = decode;
  m_openFailed = 0;
  m_running = 1;
  m_useFileName = 0;
  return true;
}

std::u16string CAvimaker::BasePath(int ch) const {
  if (!m_useFileName) {
    const std::u16string name =
        static_cast<size_t>(ch) < m_cameraNames.size() ? m_cameraNames[static_cast<size_t>(ch)] : std::u16string();
    return CameraBasePath(m_folder, ch, name);
  }
  char number[16];
  std::snprintf(number, sizeof number, "%02d", ch + 1);
  // Only channel dvrch is named by the given path; the others add their
  // channel number to it so that no two channels share a file.
  const std::u16string base = (ch == m_dvrch) ? m_folder : m_folder + u"_CH" + Ascii(number);
  return FitBasePath(base, kBaseNameMax);
}

bool CAvimaker::ProbeSize(ChannelState& channel, const uint8_t* data, int32_t size, const BackupFrameKind& kind) {
  int32_t width = 0, height = 0;
  if (kind.kind == BackupStreamKind::kMpeg4) {
    if (ProbeVolSize(data, size, &width, &height) != 0) width = height = 0;
  } else if (kind.kind == BackupStreamKind::kH264 && kind.spsOffset >= 0) {
    // The whole parameter set: scaling matrices can put the size far into it.
    if (m_nalBuffer.size() < static_cast<size_t>(kind.spsLength)) {
      try {
        m_nalBuffer.resize(static_cast<size_t>(kind.spsLength));
      } catch (const std::bad_alloc&) {
        return false;
      }
      m_nal.buffer = m_nalBuffer.data();
      m_nal.buffer_size = static_cast<int32_t>(m_nalBuffer.size());
    }
    if (UnescapeNal(&m_nal, data + kind.spsOffset, kind.spsLength) != 0 || ParseSps(&m_nal, &width, &height) != 0)
      width = height = 0;
  }
  if (width <= 0 || height <= 0) return false;
  channel.width = width;
  channel.height = height;
  return true;
}

bool CAvimaker::OpenChannel(int ch, const BackupFrameKind& kind) {
  CAVIFile& writer = m_writers[ch];
  ChannelState& channel = m_channels[ch];
  writer.SetControlWindow(m_controlWindow);
  if (!writer.Open(BasePath(ch), m_fileMode, m_samiFlag, m_samiDateOrder)) {
    if (!m_openFailed) {
      m_openFailed = 1;
      if (m_controlWindow != nullptr) PostMessageW(m_controlWindow, WM_BACKUP_OPEN_FAILED, 0, 1);
    }
    return false;
  }
  if (kind.kind != BackupStreamKind::kH264) writer.SetVideoFormat(channel.width, channel.height, 30.0, "XVID");
  else if (writer.FieldDoubling()) writer.SetVideoFormat(channel.width, channel.height, 30.0, "JPEG");
  else writer.SetVideoFormat(channel.width, channel.height, 30.0, "H264");
  writer.SetAudioFormat(1, kBackupSoundBytesPerSecond, 8, 7, 128);  // μ-law, mono: a byte a sample
  writer.StartWriter();
  return true;
}

int CAvimaker::WriteAudio(int ch, int32_t seconds, int32_t msec, const uint8_t* data, int32_t size) {
  if (!m_writers[ch].IsOpen()) return 0;  // the channel's files open with its first usable key frame
  // Each piece carries its own time: 960 bytes are 60 ms at 16000 bytes a second.
  constexpr int64_t kPieceMilliseconds = kAudioFrameMax * 1000 / kBackupSoundBytesPerSecond;
  const int64_t startMs = static_cast<int64_t>(seconds) * 1000 + msec;
  int result = 0;
  for (int32_t offset = 0, piece = 0; offset < size; offset += kAudioFrameMax, ++piece) {
    const int64_t ms = startMs + piece * kPieceMilliseconds;
    const int64_t pieceSeconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    SYSTEMTIME when{};
    UnixTimeToSystemTime(static_cast<int32_t>(pieceSeconds), &when);
    when.wMilliseconds = static_cast<WORD>(ms - pieceSeconds * 1000);
    if (m_writers[ch].PushAudio(data + offset, std::min(size - offset, kAudioFrameMax), when) == 0) {
      m_losses->Add(ch, BackupLosses::kAudioPiecesRefused);
      result = -1;
    }
  }
  return result;
}

bool CAvimaker::GrowBuffer(ChannelState& channel, int32_t size) {
  if (size <= channel.bufferSize) return true;
  if (size > kAviEntryDataMax) return false;
  void* grown = std::realloc(channel.buffer, static_cast<size_t>(size));
  if (grown == nullptr) return false;
  channel.buffer = static_cast<uint8_t*>(grown);
  channel.bufferSize = size;
  channel.record.data = channel.buffer;
  return true;
}

int CAvimaker::WriteFrame(int ch, int32_t seconds, int32_t msec, const uint8_t* data, int32_t size, int audio,
                          int key) {
  if (!m_running) return -1;
  if (m_openFailed || ch < 0 || ch >= kChannels) return 0;
  if (data == nullptr || size <= 0) return 0;  // nothing to write
  ChannelState& channel = m_channels[ch];
  if (channel.buffer == nullptr) return 0;
  if (audio) return channel.firstVideoTime != 0 ? WriteAudio(ch, seconds, msec, data, size) : 0;

  // Key frames are found in the frame's own bytes; the host's flag counts only
  // for data of no known kind.
  const BackupFrameKind kind = ClassifyBackupFrame(data, size, key != 0);
  if (channel.waitForKey) {
    // Frames after one that was refused would refer to it: they are not written either.
    if (!kind.startsRun) {
      if (!channel.refusedRun) return 0;
      m_losses->Add(ch, channel.refusedTooLarge ? BackupLosses::kPicturesRefusedTooLarge
                                                : BackupLosses::kPicturesRefusedQueueFull);
      return -1;
    }
    channel.waitForKey = 0;
    channel.refusedRun = false;
  }
  if (channel.firstVideoTime == 0) channel.firstVideoTime = seconds;
  if (channel.firstVideoTime == 0) return 0;

  AviRingEntry& entry = channel.record.entry;
  entry = AviRingEntry{};
  entry.channel = ch;
  entry.time = seconds;
  entry.key = kind.key ? 1 : 0;
  UnixTimeToSystemTime(seconds, &entry.datetime);
  entry.datetime.wMilliseconds = static_cast<WORD>(msec);

  if (channel.width == 0 || channel.height == 0) {
    if (!kind.key || !ProbeSize(channel, data, size, kind)) {
      channel.waitForKey = 1;  // the files open on a key frame whose size can be read
      return 0;
    }
    if (m_decode) m_writers[ch].SetFieldDoubling(IsFieldPicture(channel.width, channel.height) ? 1 : 0);
    if (!OpenChannel(ch, kind)) return 0;
  }
  if (!GrowBuffer(channel, size)) return RefuseRun(ch, size > kAviEntryDataMax);
  // The writer follows the same rule for every frame it is given. A frame it will
  // leave out is still handed to it, so that it counts it (FramesDropped), and
  // the rule's state moves on only with a frame the writer does get.
  SecondPositions positions = channel.positions;
  const bool written = positions.Take(seconds, entry.datetime.wMilliseconds, kind.startsRun, kind.reference).written;
  entry.size = size;
  std::memcpy(channel.buffer, data, static_cast<size_t>(size));
  if (m_writers[ch].PushFrame(&channel.record) == 0) return RefuseRun(ch, false);
  channel.positions = positions;
  if (written) return 0;
  m_losses->Add(ch, BackupLosses::kPicturesLeftOut);
  return -1;
}

int CAvimaker::RefuseRun(int ch, bool tooLarge) {
  // What follows would refer to the frame refused: the channel resumes at its next key frame.
  ChannelState& channel = m_channels[ch];
  channel.waitForKey = 1;
  channel.refusedRun = true;
  channel.refusedTooLarge = tooLarge;
  m_losses->Add(ch, tooLarge ? BackupLosses::kPicturesRefusedTooLarge : BackupLosses::kPicturesRefusedQueueFull);
  return -1;
}

bool CAvimaker::SizeEventDue(int ch) {
  if (ch < 0 || ch >= kChannels) return false;
  return BackupSizeEventDue(m_writers[ch].HasAviFile(), m_writers[ch].LastVideoChunkPosition());
}

void CAvimaker::Stop() {
  // A feed in progress on another thread finishes first, and every later one
  // finds the manager stopped: the writers and the frame buffers below are then
  // no longer touched by the feed. The settings are reset under the lock as
  // well, since another thread may still set them.
  EnterCriticalSection(FeedLock());
  m_running = 0;
  m_controlWindow = nullptr;
  m_useFileName = 0;
  m_openFailed = 1;
  LeaveCriticalSection(FeedLock());
  for (int ch = 0; ch < kChannels; ++ch) {
    CAVIFile& writer = m_writers[ch];
    writer.Close();
    // Of the frames the writer left out, those of the rule were answered -1 already.
    const int64_t leftOut = m_losses->Count(ch, BackupLosses::kPicturesLeftOut);
    m_losses->Set(ch, BackupLosses::kPicturesNotWritten, std::max<int64_t>(0, writer.FramesDropped() - leftOut));
    m_losses->Set(ch, BackupLosses::kAudioBytesNotPlaced,
                  writer.AudioBytesDropped() - writer.AudioBytesRefusedByFile());
    m_losses->Set(ch, BackupLosses::kAudioBytesNotWritten, writer.AudioBytesRefusedByFile());
  }
  FreeChannelBuffers();
}
