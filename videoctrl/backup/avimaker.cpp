#include "videoctrl/backup/avimaker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win/messages.h"
#include "videoctrl/backup/backup_messages.h"
#include "videoctrl/control/memory_helpers.h"
#include "videoctrl/control/stream_probe.h"
#include "videoctrl/control/time_convert.h"

namespace {
constexpr int32_t kSpsProbeBytes = 40;
constexpr int kStreamMpeg4 = 0;
constexpr int kStreamH264 = 2;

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
  for (CAVIFile& writer : writers_) writer.Close();
  FreeChannelBuffers();
}

void CAvimaker::SetCameraNames(const char16_t* const* names) {
  cameraNames_.clear();
  if (names == nullptr) return;
  for (int ch = 0; ch < kChannels; ++ch)
    cameraNames_.push_back(names[ch] != nullptr ? Cut(names[ch], kBaseNameMax) : std::u16string());
}

void CAvimaker::FreeChannelBuffers() {
  for (ChannelState& channel : channels_) {
    std::free(channel.buffer);
    channel.buffer = nullptr;
    channel.record.data = nullptr;
  }
}

bool CAvimaker::Start(HWND controlWindow, const SYSTEMTIME& startTime, const SYSTEMTIME& endTime,
                      const char16_t* folder, int dvrch, int fileMode, int decode) {
  FreeChannelBuffers();
  running_ = 0;
  for (ChannelState& channel : channels_) {
    channel = ChannelState{};
    MallocRetry(reinterpret_cast<void**>(&channel.buffer), kAviEntryDataMax);
    if (channel.buffer == nullptr) {
      FreeChannelBuffers();
      return false;
    }
    std::memset(channel.buffer, 0, kAviEntryDataMax);
    channel.record.data = channel.buffer;
  }
  folder_ = Cut(folder != nullptr ? std::u16string(folder) : std::u16string(), kBaseNameMax);
  startTime_ = startTime;
  endTime_ = endTime;
  dvrch_ = dvrch;
  controlWindow_ = controlWindow;
  fileMode_ = fileMode;
  decode_ = decode;
  openFailed_ = 0;
  running_ = 1;
  useFileName_ = 0;
  return true;
}

std::u16string CAvimaker::BasePath(int ch) const {
  char number[16];
  std::snprintf(number, sizeof number, "%02d", ch + 1);
  std::u16string base;
  if (useFileName_) {
    // Only channel dvrch is named by the given path; the others add their
    // channel number to it so that no two channels share a file.
    base = (ch == dvrch_) ? folder_ + u"." : folder_ + u"_CH" + Ascii(number) + u".";
  } else {
    const std::u16string name =
        static_cast<size_t>(ch) < cameraNames_.size() ? cameraNames_[static_cast<size_t>(ch)] : std::u16string();
    base = folder_ + u"\\CH" + Ascii(number) + u"_" + name + u".";
  }
  return Cut(base, kBaseNameMax);
}

bool CAvimaker::ProbeSize(ChannelState& channel, const uint8_t* data, int32_t size) {
  int32_t key = 0;
  int32_t width = 0, height = 0;
  const int kind = ProbeStartCode(data, size, &key);
  if (kind == kStreamMpeg4) {
    if (ProbeVolSize(data, size, &width, &height) != 0) width = height = 0;
  } else if (kind == kStreamH264) {
    if (nalBuffer_.empty()) {
      nalBuffer_.assign(kSpsProbeBytes, 0);
      nal_.buffer = nalBuffer_.data();
      nal_.buffer_size = kSpsProbeBytes;
    }
    if (ProbeSpsSize(&nal_, data, size, &width, &height) != 0) width = height = 0;
  }
  if (width <= 0 || height <= 0) return false;
  channel.width = width;
  channel.height = height;
  return true;
}

bool CAvimaker::OpenChannel(int ch, const uint8_t* data, int32_t size) {
  CAVIFile& writer = writers_[ch];
  ChannelState& channel = channels_[ch];
  writer.SetControlWindow(controlWindow_);
  if (!writer.Open(BasePath(ch), fileMode_, samiFlag_, samiDateOrder_)) {
    if (!openFailed_) {
      openFailed_ = 1;
      if (controlWindow_ != nullptr) PostMessageW(controlWindow_, WM_BACKUP_OPEN_FAILED, 0, 1);
    }
    return false;
  }
  const bool h264 = size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1;
  if (!h264)
    writer.SetVideoFormat(channel.width, channel.height, 30.0, "XVID");
  else if (writer.FieldDoubling())
    writer.SetVideoFormat(channel.width, channel.height, 30.0, "JPEG");
  else
    writer.SetVideoFormat(channel.width, channel.height, 30.0, "H264");
  writer.SetAudioFormat(1, 16000, 8, 7, 128);  // μ-law, mono
  writer.StartWriter();
  return true;
}

int CAvimaker::WriteFrame(int ch, int32_t seconds, int32_t msec, const uint8_t* data, int32_t size, int audio,
                          int key) {
  if (!running_) return -1;
  if (openFailed_ || ch < 0 || ch >= kChannels) return 0;
  if (data == nullptr || size <= 0) return 0;  // nothing to write
  ChannelState& channel = channels_[ch];
  if (channel.buffer == nullptr) return 0;

  if (channel.waitForKey) {
    if (audio || key == 0) return 0;
    channel.waitForKey = 0;
  }
  if (channel.firstVideoTime == 0 && !audio) channel.firstVideoTime = seconds;
  if (channel.firstVideoTime == 0) return 0;

  AviRingEntry& entry = channel.record.entry;
  entry = AviRingEntry{};
  entry.channel = ch;
  entry.time = seconds;
  entry.key = key != 0 ? 1 : 0;
  UnixTimeToSystemTime(seconds, &entry.datetime);
  entry.datetime.wMilliseconds = static_cast<WORD>(msec);

  if (audio) {
    writers_[ch].PushAudio(data, std::min(size, kAudioFrameMax), entry.datetime);
    return 0;
  }
  if (channel.width == 0 || channel.height == 0) {
    if (key == 0) {
      entry = AviRingEntry{};
      return 0;
    }
    if (!ProbeSize(channel, data, size)) return 0;
    if (decode_) writers_[ch].SetFieldDoubling(IsFieldPicture(channel.width, channel.height) ? 1 : 0);
    if (!OpenChannel(ch, data, size)) return 0;
  }
  entry.size = std::min(size, kAviEntryDataMax);
  std::memcpy(channel.buffer, data, static_cast<size_t>(entry.size));
  if (writers_[ch].PushFrame(&channel.record) == 0) channel.waitForKey = 1;
  return 0;
}

bool CAvimaker::SizeEventDue(int ch) {
  if (ch < 0 || ch >= kChannels) return false;
  return BackupSizeEventDue(writers_[ch].HasAviFile(), writers_[ch].LastVideoChunkPosition());
}

void CAvimaker::Stop() {
  for (CAVIFile& writer : writers_) writer.Close();
  FreeChannelBuffers();
  running_ = 0;
  controlWindow_ = nullptr;
  useFileName_ = 0;
  openFailed_ = 1;
}
