// Shared ownership in the style the system's code expects of device objects: a new
// object holds one reference; Release deletes it when the last one goes.
#pragma once
#include <atomic>

#include "platform/win/types.h"

namespace gfx {

class RefCounted {
 public:
  RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  ULONG AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() {
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~RefCounted() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace gfx
