// A locked list of owned items. Each channel writer holds one and empties it
// when it closes. Nothing in the system adds items to it: it is kept as part of the
// channel writer's established make-up, and its close step still empties it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/win/synch.h"

class CZQueue {
 public:
  using Item = std::vector<uint8_t>;

  CZQueue();
  virtual ~CZQueue();
  CZQueue(const CZQueue&) = delete;
  CZQueue& operator=(const CZQueue&) = delete;

  void AddTail(std::unique_ptr<Item> item);
  // The oldest item, or null when the queue is empty.
  std::unique_ptr<Item> RemoveHead();
  // Deletes every item, oldest first.
  void RemoveAll();
  size_t GetCount();

 private:
  CRITICAL_SECTION m_lock;
  std::deque<std::unique_ptr<Item>> m_items;
};
