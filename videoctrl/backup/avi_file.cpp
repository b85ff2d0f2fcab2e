// Opening, formats, chunk writes and closing of a channel writer. The queue is in
// avi_file_queue.cpp, the writer thread in avi_file_thread.cpp.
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

// True only when the whole text went through in one call; WriteCaption relies on a partial write
// counting as failure.
bool WriteText(HANDLE file, const std::string& text) {
  DWORD written = 0;
  return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
}

// The base path in the thread's 8-bit code page, for the SAMI title.
std::string ToThreadCodePage(const std::u16string& text) {
  if (text.empty()) return std::string();
  // First call measures the bytes needed; a failure yields an empty title.
  const int n =
      WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

// Both locks live as long as the object; the destructor deletes them only after Close has stopped
// the thread.
CAVIFile::CAVIFile() {
  InitializeCriticalSection(&m_queueLock);
  InitializeCriticalSection(&m_writerLock);
}

CAVIFile::~CAVIFile() {
  Close();
  // Close frees the queue already; std::free of null does nothing.
  std::free(m_queue);
  m_queue = nullptr;
  DeleteCriticalSection(&m_writerLock);
  DeleteCriticalSection(&m_queueLock);
}

// CREATE_ALWAYS truncates an existing file; FILE_SHARE_READ lets others read it while it is
// written.
bool CAVIFile::CreateOutputFile(const std::u16string& name, HANDLE* file) {
  *file =
      CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return *file != INVALID_HANDLE_VALUE;
}

int CAVIFile::Open(const std::u16string& basePath, int fileMode, int samiFlag, int samiDateOrder) {
  // Stored before Close, so closing a previous file already uses the new SAMI flag.
  m_fileMode = fileMode;
  m_samiFlag = samiFlag;
  m_samiDateOrder = samiDateOrder;
  Close();
  m_aviName.clear();
  m_samiName.clear();
  m_framesDropped.store(0);
  m_audioDropped.store(0);
  m_audioRefusedByFile.store(0);

  // An allocation failure returns 0 instead of throwing.
  m_state = new (std::nothrow) AviFileState{};
  if (m_state == nullptr) return 0;
  // Marked not created, so a Close after a failure writes no trailer and deletes nothing.
  m_state->file = INVALID_HANDLE_VALUE;

  // basePath ends in a dot, so this forms the extension.
  m_aviName = basePath + u"avi";
  if (!CreateOutputFile(m_aviName, &m_state->file)) {
    Close();
    return 0;
  }
  // A header from the first write on (no streams described yet): a writer that
  // crashes at any moment leaves an AVI.
  m_state->position = kAviHeaderSize;
  AviBuildHeader(m_state, kAviHeaderSize, false, m_header);
  DWORD written = 0;
  if (!WriteFile(m_state->file, m_header, kAviHeaderSize, &written, nullptr) || written != kAviHeaderSize) {
    Close();
    return 0;
  }

  if (m_samiFlag) {
    m_samiName = basePath + u"smi";
    if (!CreateOutputFile(m_samiName, &m_sami)) {
      // Close tests m_sami against null, not INVALID_HANDLE_VALUE.
      m_sami = nullptr;
      Close();
      return 0;
    }
    // The SAMI header's write result is not checked.
    WriteText(m_sami, SamiHeader(ToThreadCodePage(basePath)));
  }

  if (m_queue == nullptr && MallocRetry(reinterpret_cast<void**>(&m_queue), kAviQueueBytes) == nullptr) {
    Close();
    return 0;
  }
  // The stop event is manual-reset and stays set for every later wait; the data event is
  // auto-reset, waking the writer once per signal.
  m_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_dataEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (m_stopEvent != nullptr && m_dataEvent != nullptr)
    m_thread = CreateThread(nullptr, 0, &CAVIFile::WriterThreadProc, this, CREATE_SUSPENDED, &m_threadId);
  if (m_thread == nullptr) {
    Close();
    return 0;
  }
  m_threadStarted = false;
  m_open = 1;
  return 1;
}

int CAVIFile::SetVideoFormat(int32_t width, int32_t height, double fps, const char (&fourcc)[5]) {
  if (m_state == nullptr) return 0;
  // Doubled before storing, so the header describes the doubled height.
  if (m_fieldDoubling) height *= 2;
  m_state->width = width;
  m_state->height = height;
  m_state->fps = fps;
  // Any other FOURCC's four characters are copied; "RGB " leaves the field cleared.
  std::memset(m_state->compressor, 0, sizeof m_state->compressor);
  if (std::memcmp(fourcc, "RGB ", 4) != 0) std::memcpy(m_state->compressor, fourcc, 4);
  RefreshHeader();
  return 1;
}

int CAVIFile::SetAudioFormat(int32_t channels, int32_t samplesPerSecond, int32_t bitsPerSample, int32_t formatTag,
                             int32_t kbitPerSecond) {
  if (m_state == nullptr || m_state->audio_tracks >= kAviMaxAudioTracks) return 0;
  AviAudioTrack& track = m_state->audio[m_state->audio_tracks];
  track = AviAudioTrack{formatTag, channels, samplesPerSecond, bitsPerSample, kbitPerSecond, 0, 0};
  // The newest track becomes current, so WriteAudio counts bytes into the last track added.
  m_state->current_track = m_state->audio_tracks;
  m_state->audio_tracks += 1;
  RefreshHeader();
  return 1;
}

void CAVIFile::RefreshHeader() {
  if (m_state == nullptr || m_state->file == INVALID_HANDLE_VALUE || m_fileLost) return;
  // A refresh that fails (a full disk) leaves the chunks as they are; the next
  // one writes the whole header again.
  AviRefreshHeader(m_state, m_header);
}

void CAVIFile::PostWriteFailed() {
  if (m_controlWindow != nullptr) PostMessageW(m_controlWindow, WM_BACKUP_WRITE_FAILED, 0, 0);
}

int CAVIFile::WriteVideoFrame(const uint8_t* data, uint32_t size, int key) {
  if (!m_open || m_state == nullptr || m_fileLost) return 0;
  // Read before the write: the start of this chunk.
  const uint32_t position = m_state->position;
  if (AviWriteData(m_state, data, size, false, key != 0, m_sizeLimit) != 0) {
    PostWriteFailed();
    return 0;
  }
  // Bookkeeping happens only for a chunk the file took; the atomics let other threads read it.
  m_state->last_video_position = position;
  m_state->last_video_length = size;
  m_state->video_chunks += 1;
  m_lastVideoPosition.store(position, std::memory_order_relaxed);
  m_videoWritten.fetch_add(1, std::memory_order_relaxed);
  return 1;
}

int32_t CAVIFile::WriteEmptyVideoFrames(int32_t count) {
  if (!m_open || m_state == nullptr || m_fileLost || count <= 0) return 0;
  const int32_t written = AviWriteEmptyVideoChunks(m_state, count, m_sizeLimit);
  // A partial run still posts the failure, but the chunks taken are counted.
  if (written < count) PostWriteFailed();
  if (written == 0) return 0;
  // Count 3 from position P ends at P + 24, so the last chunk starts at P + 16.
  const uint32_t last = m_state->position - 8;  // the last of them, an 8-byte header
  m_state->last_video_position = last;
  m_state->last_video_length = 0;
  m_state->video_chunks += written;
  m_lastVideoPosition.store(last, std::memory_order_relaxed);
  m_videoWritten.fetch_add(written, std::memory_order_relaxed);
  return written;
}

int CAVIFile::WriteAudio(const uint8_t* data, uint32_t size) {
  if (!m_open || m_state == nullptr || m_state->audio_tracks == 0 || m_fileLost) return 0;
  if (AviWriteData(m_state, data, size, true, false, m_sizeLimit) != 0) {
    PostWriteFailed();
    return 0;
  }
  AviAudioTrack& track = m_state->audio[m_state->current_track];
  track.bytes_written += size;
  track.chunks_written += 1;
  return 1;
}

void CAVIFile::WriteCaption(int32_t secondIndex, int32_t unixSeconds) {
  if (!m_samiFlag || m_sami == nullptr) return;
  const std::string line = SamiCaption(secondIndex, unixSeconds, m_samiDateOrder);
  if (line.empty()) return;
  // A failed caption is not worth stopping for, but one the disk took only in part is taken back:
  // players would show its torn text until the next caption, over a whole outage.
  LARGE_INTEGER start{};
  // Without a known start, a torn caption stays.
  const bool startKnown = SetFilePointerEx(m_sami, LARGE_INTEGER{}, &start, FILE_CURRENT) != FALSE;
  if (WriteText(m_sami, line) || !startKnown) return;
  // Truncating back to the start removes the partly written caption.
  if (SetFilePointerEx(m_sami, start, nullptr, FILE_BEGIN)) SetEndOfFile(m_sami);
}

void CAVIFile::Close() {
  if (m_thread != nullptr) {
    // A writer that was opened but never started must still run to see the stop.
    if (!m_threadStarted) ResumeThread(m_thread);
    SetEvent(m_stopEvent);
    // Until the thread clears m_running, the stop is signalled again every millisecond.
    while (m_running.load()) {
      SetEvent(m_stopEvent);
      Sleep(1);
    }
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
    m_threadId = 0;
    m_threadStarted = false;
  }
  if (m_stopEvent != nullptr) CloseHandle(m_stopEvent);
  if (m_dataEvent != nullptr) CloseHandle(m_dataEvent);
  m_stopEvent = m_dataEvent = nullptr;

  EnterCriticalSection(&m_queueLock);
  std::free(m_queue);
  m_queue = nullptr;
  // The read position and pending count are cleared with the buffer, so a later Open starts with
  // an empty ring.
  ResetQueueLocked();
  LeaveCriticalSection(&m_queueLock);
  m_zqueue.RemoveAll();

  if (m_state != nullptr) {
    const bool aviCreated = m_state->file != INVALID_HANDLE_VALUE;
    if (aviCreated) {
      AviWriteTrailer(m_state, m_header);
      CloseHandle(m_state->file);
    }
    std::free(m_state->index);
    delete m_state;
    m_state = nullptr;
    const bool samiCreated = m_sami != nullptr;
    if (samiCreated) {
      if (m_samiFlag) WriteText(m_sami, SamiFooter());
      CloseHandle(m_sami);
      m_sami = nullptr;
    }
    // Both files are deleted when no video chunk went in; the counters then reset for the next
    // Open.
    if (m_videoWritten.load() == 0) {
      if (aviCreated) DeleteFileW(m_aviName.c_str());
      if (samiCreated) DeleteFileW(m_samiName.c_str());
    }
    m_videoWritten.store(0);
    m_lastVideoPosition.store(0);
  }
  m_open = 0;
  // Cleared so the next Open writes again.
  m_fileLost = false;
}
