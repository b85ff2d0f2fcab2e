#include "videoctrl/backup/zqueue.h"

CZQueue::CZQueue() { InitializeCriticalSection(&lock_); }

CZQueue::~CZQueue() {
  RemoveAll();
  DeleteCriticalSection(&lock_);
}

void CZQueue::AddTail(std::unique_ptr<Item> item) {
  EnterCriticalSection(&lock_);
  items_.push_back(std::move(item));
  LeaveCriticalSection(&lock_);
}

std::unique_ptr<CZQueue::Item> CZQueue::RemoveHead() {
  EnterCriticalSection(&lock_);
  std::unique_ptr<Item> head;
  if (!items_.empty()) {
    head = std::move(items_.front());
    items_.pop_front();
  }
  LeaveCriticalSection(&lock_);
  return head;
}

void CZQueue::RemoveAll() {
  EnterCriticalSection(&lock_);
  while (!items_.empty()) items_.pop_front();
  LeaveCriticalSection(&lock_);
}

size_t CZQueue::GetCount() {
  EnterCriticalSection(&lock_);
  const size_t count = items_.size();
  LeaveCriticalSection(&lock_);
  return count;
}
