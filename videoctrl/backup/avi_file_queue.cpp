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
  EnterCriticalSection(&queueLock_);
  ResetQueueLocked();
  LeaveCriticalSection(&queueLock_);
  if (thread_ != nullptr && !threadStarted_) {
    threadStarted_ = true;
    ResumeThread(thread_);
  }
}

int32_t CAVIFile::QueuePendingBytes() {
  EnterCriticalSection(&queueLock_);
  const int32_t pending = writePosition_ - readPosition_;
  LeaveCriticalSection(&queueLock_);
  return pending;
}

int CAVIFile::PushFrame(const AviFrameRecord* record) {
  if (record == nullptr || !AcceptableSize(record->data, record->entry.size)) return 0;
  const int32_t size = record->entry.size;
  EnterCriticalSection(&queueLock_);
  if (queue_ == nullptr && MallocRetry(reinterpret_cast<void**>(&queue_), kAviQueueBytes) == nullptr) {
    LeaveCriticalSection(&queueLock_);
    return 0;
  }
  // A video entry that does not fit, or would take the pending bytes past the
  // mark, is refused on its own: the entries already queued are whole and
  // consistent and stay. A lone entry may use the whole mark.
  const int32_t after = writePosition_ + size + kEntryHeader;
  if (after > kAviQueueBytes || (writePosition_ > 0 && after > kAviQueueDropMark)) {
    LeaveCriticalSection(&queueLock_);
    return 0;
  }
  std::memcpy(queue_ + writePosition_, &record->entry, kEntryHeader);
  if (size > 0) std::memcpy(queue_ + writePosition_ + kEntryHeader, record->data, static_cast<size_t>(size));
  writePosition_ = after;
  LeaveCriticalSection(&queueLock_);
  if (dataEvent_ != nullptr) SetEvent(dataEvent_);
  return 1;
}

int CAVIFile::PushAudio(const uint8_t* data, int32_t size, const SYSTEMTIME& datetime) {
  if (size == 0 || !AcceptableSize(data, size)) return 0;
  EnterCriticalSection(&queueLock_);
  if (queue_ == nullptr || writePosition_ + size + kEntryHeader > kAviQueueBytes) {
    LeaveCriticalSection(&queueLock_);
    return 0;
  }
  const AviRingEntry header{1, 0, 0, 0, size, datetime};
  std::memcpy(queue_ + writePosition_, &header, kEntryHeader);
  std::memcpy(queue_ + writePosition_ + kEntryHeader, data, static_cast<size_t>(size));
  writePosition_ += size + kEntryHeader;
  if (dataEvent_ != nullptr) SetEvent(dataEvent_);
  LeaveCriticalSection(&queueLock_);
  return 1;
}

int CAVIFile::PopEntry(AviFrameRecord* record) {
  if (record == nullptr || record->data == nullptr) return 0;
  EnterCriticalSection(&queueLock_);
  if (queue_ == nullptr || readPosition_ >= writePosition_) {
    LeaveCriticalSection(&queueLock_);
    return 0;
  }
  std::memcpy(&record->entry, queue_, kEntryHeader);
  const int32_t size = record->entry.size;  // bounded by the push checks
  std::memcpy(record->data, queue_ + kEntryHeader, static_cast<size_t>(size));
  const int32_t length = size + kEntryHeader;
  std::memmove(queue_, queue_ + length, static_cast<size_t>(writePosition_ - length));
  writePosition_ -= length;
  readPosition_ = 0;
  LeaveCriticalSection(&queueLock_);
  return 1;
}
