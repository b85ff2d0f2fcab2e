// The channel writer's queue: whole entries (36-byte header, then the data) back
// to back in a 4 MB ring. The host's thread pushes, the writer thread pops; both
// under the queue lock. Taking an entry out copies only that entry, so a writer
// that fell behind catches up as fast as one that did not.
#include <algorithm>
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

// Ring offsets lie in [0, kAviQueueBytes); `bytes` is at most kAviQueueBytes.
int32_t RingAdvance(int32_t offset, int32_t bytes) {
  const int32_t next = offset + bytes;
  return next >= kAviQueueBytes ? next - kAviQueueBytes : next;
}

void RingWrite(uint8_t* ring, int32_t offset, const void* from, int32_t bytes) {
  const int32_t first = std::min(bytes, kAviQueueBytes - offset);
  std::memcpy(ring + offset, from, static_cast<size_t>(first));
  std::memcpy(ring, static_cast<const uint8_t*>(from) + first, static_cast<size_t>(bytes - first));
}

void RingRead(const uint8_t* ring, int32_t offset, void* to, int32_t bytes) {
  const int32_t first = std::min(bytes, kAviQueueBytes - offset);
  std::memcpy(to, ring + offset, static_cast<size_t>(first));
  std::memcpy(static_cast<uint8_t*>(to) + first, ring, static_cast<size_t>(bytes - first));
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
  const int32_t pending = m_pendingBytes;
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
  const int32_t after = m_pendingBytes + size + kEntryHeader;
  if (after > kAviQueueBytes || (m_pendingBytes > 0 && after > kAviQueueDropMark)) {
    LeaveCriticalSection(&m_queueLock);
    return 0;
  }
  const int32_t at = RingAdvance(m_readPosition, m_pendingBytes);
  RingWrite(m_queue, at, &record->entry, kEntryHeader);
  if (size > 0) RingWrite(m_queue, RingAdvance(at, kEntryHeader), record->data, size);
  m_pendingBytes = after;
  LeaveCriticalSection(&m_queueLock);
  if (m_dataEvent != nullptr) SetEvent(m_dataEvent);
  return 1;
}

int CAVIFile::PushAudio(const uint8_t* data, int32_t size, const SYSTEMTIME& datetime) {
  if (size == 0 || !AcceptableSize(data, size)) return 0;
  EnterCriticalSection(&m_queueLock);
  if (m_queue == nullptr || m_pendingBytes + size + kEntryHeader > kAviQueueBytes) {
    LeaveCriticalSection(&m_queueLock);
    return 0;
  }
  const AviRingEntry header{1, 0, 0, 0, size, datetime};
  const int32_t at = RingAdvance(m_readPosition, m_pendingBytes);
  RingWrite(m_queue, at, &header, kEntryHeader);
  RingWrite(m_queue, RingAdvance(at, kEntryHeader), data, size);
  m_pendingBytes += size + kEntryHeader;
  if (m_dataEvent != nullptr) SetEvent(m_dataEvent);
  LeaveCriticalSection(&m_queueLock);
  return 1;
}

int CAVIFile::PopEntry(AviFrameRecord* record) {
  if (record == nullptr || record->data == nullptr) return 0;
  EnterCriticalSection(&m_queueLock);
  if (m_queue == nullptr || m_pendingBytes <= 0) {
    LeaveCriticalSection(&m_queueLock);
    return 0;
  }
  RingRead(m_queue, m_readPosition, &record->entry, kEntryHeader);
  const int32_t size = record->entry.size;  // bounded by the push checks
  RingRead(m_queue, RingAdvance(m_readPosition, kEntryHeader), record->data, size);
  const int32_t length = size + kEntryHeader;
  m_pendingBytes -= length;
  m_readPosition = RingAdvance(m_readPosition, length);
  LeaveCriticalSection(&m_queueLock);
  return 1;
}
