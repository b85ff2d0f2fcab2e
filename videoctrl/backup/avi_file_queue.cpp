// The channel writer's queue: whole entries (36-byte header, then the data) back
// to back from the start of a 4 MB buffer. The host's thread pushes, the writer
// thread pops; both under the queue lock.
#include <cstdlib>
#include <cstring>

#include "platform/win/thread.h"
#include "videoctrl/backup/avi_file.h"
#include "videoctrl/common/memory_helpers.h"

namespace {
constexpr int32_t kEntryHeader = static_cast<int32_t>(sizeof(AviRingEntry));

// Entries larger than the writer's pop buffer could never be taken out whole.
bool AcceptableSize(const uint8_t* data, int32_t size) {
  return size >= 0 && size <= kAviEntryDataMax && (size == 0 || data != nullptr);
}
}  // namespace

void CAVIFile::StartWriter() {
  EnterCriticalSection(&m_queueLock);
  ResetQueueLocked();
  LeaveCriticalSection(&m_queueLock);
  if (m_thread != nullptr && !m_threadStarted) {
    m_threadStarted = true;
    ResumeThread(m_thread);
  }
}

int32_t CAVIFile::QueuePendingBytes() {
  EnterCriticalSection(&m_queueLock);
  const int32_t pending = m_writePosition - m_readPosition;
  LeaveCriticalSection(&m_queueLock);
  return pending;
}

int CAVIFile::PushFrame(const AviFrameRecord* record) {
  if (record == nullptr || !AcceptableSize(record->data, record->entry.size)) return 0;
  const int32_t size = record->entry.size;
  EnterCriticalSection(&m_queueLock);
  if (m_queue == nullptr && MallocRetry(reinterpret_cast<void**>(&m_queue), kAviQueueBytes) == nullptr) {
    LeaveCriticalSection(&m_queueLock);
    return 0;
  }
  // A video entry that does not fit, or would take the pending bytes past the
  // mark, is refused on its own: the entries already queued are whole and
  // consistent and stay. A lone entry may use the whole mark.
  const int32_t after = m_writePosition + size + kEntryHeader;
  if (after > kAviQueueBytes || (m_writePosition > 0 && after > kAviQueueDropMark)) {
    LeaveCriticalSection(&m_queueLock);
    return 0;
  }
  std::memcpy(m_queue + m_writePosition, &record->entry, kEntryHeader);
  if (size > 0) std::memcpy(m_queue + m_writePosition + kEntryHeader, record->data, static_cast<size_t>(size));
  m_writePosition = after;
  LeaveCriticalSection(&m_queueLock);
  if (m_dataEvent != nullptr) SetEvent(m_dataEvent);
  return 1;
}

int CAVIFile::PushAudio(const uint8_t* data, int32_t size, const SYSTEMTIME& datetime) {
  if (size == 0 || !AcceptableSize(data, size)) return 0;
  EnterCriticalSection(&m_queueLock);
  if (m_queue == nullptr || m_writePosition + size + kEntryHeader > kAviQueueBytes) {
    LeaveCriticalSection(&m_queueLock);
    return 0;
  }
  const AviRingEntry header{1, 0, 0, 0, size, datetime};
  std::memcpy(m_queue + m_writePosition, &header, kEntryHeader);
  std::memcpy(m_queue + m_writePosition + kEntryHeader, data, static_cast<size_t>(size));
  m_writePosition += size + kEntryHeader;
  if (m_dataEvent != nullptr) SetEvent(m_dataEvent);
  LeaveCriticalSection(&m_queueLock);
  return 1;
}

int CAVIFile::PopEntry(AviFrameRecord* record) {
  if (record == nullptr || record->data == nullptr) return 0;
  EnterCriticalSection(&m_queueLock);
  if (m_queue == nullptr || m_readPosition >= m_writePosition) {
    LeaveCriticalSection(&m_queueLock);
    return 0;
  }
  std::memcpy(&record->entry, m_queue, kEntryHeader);
  const int32_t size = record->entry.size;  // bounded by the push checks
  std::memcpy(record->data, m_queue + kEntryHeader, static_cast<size_t>(size));
  const int32_t length = size + kEntryHeader;
  std::memmove(m_queue, m_queue + length, static_cast<size_t>(m_writePosition - length));
  m_writePosition -= length;
  m_readPosition = 0;
  LeaveCriticalSection(&m_queueLock);
  return 1;
}
