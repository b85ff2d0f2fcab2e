/*
 * Keeps a deque of owned byte vectors behind one critical section, and every call enters and
 * leaves that lock, so items go in at the tail and come out whole from the head, oldest first.
 */
#include "videoctrl/backup/zqueue.h"

CZQueue::CZQueue() { InitializeCriticalSection(&m_lock); }

CZQueue::~CZQueue() {
  // The queue is emptied while the lock still exists, because RemoveAll takes it.
  RemoveAll();
  DeleteCriticalSection(&m_lock);
}

void CZQueue::AddTail(std::unique_ptr<Item> item) {
  EnterCriticalSection(&m_lock);
  m_items.push_back(std::move(item));
  LeaveCriticalSection(&m_lock);
}

std::unique_ptr<CZQueue::Item> CZQueue::RemoveHead() {
  EnterCriticalSection(&m_lock);
  std::unique_ptr<Item> head;
  if (!m_items.empty()) {
    head = std::move(m_items.front());
    m_items.pop_front();
  }
  LeaveCriticalSection(&m_lock);
  return head;
}

void CZQueue::RemoveAll() {
  EnterCriticalSection(&m_lock);
  while (!m_items.empty()) m_items.pop_front();
  LeaveCriticalSection(&m_lock);
}

size_t CZQueue::GetCount() {
  EnterCriticalSection(&m_lock);
  const size_t count = m_items.size();
  LeaveCriticalSection(&m_lock);
  return count;
}
