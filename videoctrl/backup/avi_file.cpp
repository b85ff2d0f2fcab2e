// Opening, formats, chunk writes and closing of a channel writer. The queue is in
// avi_file_queue.cpp, the writer thread in avi_writer_thread.cpp.
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/win/code_page.h"
#include "platform/win/file_api.h"
#include "platform/win/messages.h"
#include "platform/win/thread.h"
#include "videoctrl/backup/avi_file.h"
#include "videoctrl/backup/backup_messages.h"
#include "videoctrl/backup/sami_writer.h"
#include "videoctrl/common/memory_helpers.h"

namespace {

bool WriteText(HANDLE file, const std::string& text) {
  DWORD written = 0;
  return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
}

// The base path in the thread's 8-bit code page, for the SAMI title.
std::string ToThreadCodePage(const std::u16string& text) {
  if (text.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

}  // namespace

CAVIFile::CAVIFile() {
  InitializeCriticalSection(&queueLock_);
  InitializeCriticalSection(&writerLock_);
}

CAVIFile::~CAVIFile() {
  Close();
  std::free(queue_);
  queue_ = nullptr;
  DeleteCriticalSection(&writerLock_);
  DeleteCriticalSection(&queueLock_);
}

bool CAVIFile::CreateOutputFile(const std::u16string& name, HANDLE* file) {
  *file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
  return *file != INVALID_HANDLE_VALUE;
}

int CAVIFile::Open(const std::u16string& basePath, int fileMode, int samiFlag, int samiDateOrder) {
  fileMode_ = fileMode;
  samiFlag_ = samiFlag;
  samiDateOrder_ = samiDateOrder;
  Close();
  aviName_.clear();
  samiName_.clear();
  framesDropped_.store(0);
  audioDropped_.store(0);

  state_ = new (std::nothrow) AviFileState{};
  if (state_ == nullptr) return 0;
  state_->file = INVALID_HANDLE_VALUE;

  aviName_ = basePath + u"avi";
  if (!CreateOutputFile(aviName_, &state_->file)) {
    Close();
    return 0;
  }
  DWORD written = 0;
  std::memset(header_, 0, sizeof header_);
  if (!WriteFile(state_->file, header_, kAviHeaderSize, &written, nullptr) || written != kAviHeaderSize) {
    Close();
    return 0;
  }
  state_->position = kAviHeaderSize;

  if (samiFlag_) {
    samiName_ = basePath + u"smi";
    if (!CreateOutputFile(samiName_, &sami_)) {
      sami_ = nullptr;
      Close();
      return 0;
    }
    WriteText(sami_, SamiHeader(ToThreadCodePage(basePath)));
  }

  if (queue_ == nullptr && MallocRetry(reinterpret_cast<void**>(&queue_), kAviQueueBytes) == nullptr) {
    Close();
    return 0;
  }
  stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  dataEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (stopEvent_ != nullptr && dataEvent_ != nullptr)
    thread_ = CreateThread(nullptr, 0, &CAVIFile::WriterThreadProc, this, CREATE_SUSPENDED, &threadId_);
  if (thread_ == nullptr) {
    Close();
    return 0;
  }
  threadStarted_ = false;
  open_ = 1;
  return 1;
}

int CAVIFile::SetVideoFormat(int32_t width, int32_t height, double fps, const char (&fourcc)[5]) {
  if (state_ == nullptr) return 0;
  if (fieldDoubling_) height *= 2;
  state_->width = width;
  state_->height = height;
  state_->fps = fps;
  std::memset(state_->compressor, 0, sizeof state_->compressor);
  if (std::memcmp(fourcc, "RGB ", 4) != 0) std::memcpy(state_->compressor, fourcc, 4);
  return 1;
}

int CAVIFile::SetAudioFormat(int32_t channels, int32_t samplesPerSecond, int32_t bitsPerSample, int32_t formatTag,
                             int32_t kbitPerSecond) {
  if (state_ == nullptr || state_->audio_tracks >= kAviMaxAudioTracks) return 0;
  AviAudioTrack& track = state_->audio[state_->audio_tracks];
  track = AviAudioTrack{formatTag, channels, samplesPerSecond, bitsPerSample, kbitPerSecond, 0, 0};
  state_->current_track = state_->audio_tracks;
  state_->audio_tracks += 1;
  return 1;
}

void CAVIFile::PostWriteFailed() {
  if (controlWindow_ != nullptr) PostMessageW(controlWindow_, WM_BACKUP_WRITE_FAILED, 0, 0);
}

int CAVIFile::WriteVideoFrame(const uint8_t* data, uint32_t size, int key) {
  if (!open_ || state_ == nullptr || fileLost_) return 0;
  const uint32_t position = state_->position;
  if (AviWriteData(state_, data, size, false, key != 0, sizeLimit_) != 0) {
    PostWriteFailed();
    return 0;
  }
  state_->last_video_position = position;
  state_->last_video_length = size;
  state_->video_chunks += 1;
  lastVideoPosition_.store(position, std::memory_order_relaxed);
  videoWritten_.fetch_add(1, std::memory_order_relaxed);
  return 1;
}

int CAVIFile::WriteAudio(const uint8_t* data, uint32_t size) {
  if (!open_ || state_ == nullptr || state_->audio_tracks == 0 || fileLost_) return 0;
  if (AviWriteData(state_, data, size, true, false, sizeLimit_) != 0) {
    PostWriteFailed();
    return 0;
  }
  AviAudioTrack& track = state_->audio[state_->current_track];
  track.bytes_written += size;
  track.chunks_written += 1;
  return 1;
}

void CAVIFile::WriteCaption(int32_t secondIndex, int32_t unixSeconds) {
  if (!samiFlag_ || sami_ == nullptr) return;
  const std::string line = SamiCaption(secondIndex, unixSeconds, samiDateOrder_);
  if (!line.empty()) WriteText(sami_, line);  // a failed caption is not worth stopping for
}

void CAVIFile::Close() {
  if (thread_ != nullptr) {
    // A writer that was opened but never started must still run to see the stop.
    if (!threadStarted_) ResumeThread(thread_);
    SetEvent(stopEvent_);
    while (running_.load()) {
      SetEvent(stopEvent_);
      Sleep(1);
    }
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
    threadId_ = 0;
    threadStarted_ = false;
  }
  if (stopEvent_ != nullptr) CloseHandle(stopEvent_);
  if (dataEvent_ != nullptr) CloseHandle(dataEvent_);
  stopEvent_ = dataEvent_ = nullptr;

  EnterCriticalSection(&queueLock_);
  std::free(queue_);
  queue_ = nullptr;
  ResetQueueLocked();
  LeaveCriticalSection(&queueLock_);
  zqueue_.RemoveAll();

  if (state_ != nullptr) {
    const bool aviCreated = state_->file != INVALID_HANDLE_VALUE;
    if (aviCreated) {
      AviWriteTrailer(state_, header_);
      CloseHandle(state_->file);
    }
    std::free(state_->index);
    delete state_;
    state_ = nullptr;
    const bool samiCreated = sami_ != nullptr;
    if (samiCreated) {
      if (samiFlag_) WriteText(sami_, SamiFooter());
      CloseHandle(sami_);
      sami_ = nullptr;
    }
    if (videoWritten_.load() == 0) {
      if (aviCreated) DeleteFileW(aviName_.c_str());
      if (samiCreated) DeleteFileW(samiName_.c_str());
    }
    videoWritten_.store(0);
    lastVideoPosition_.store(0);
  }
  open_ = 0;
  fileLost_ = false;
}
