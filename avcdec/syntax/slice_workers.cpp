// Slice workers: four std::threads, each with its own context copy, row
// arrays and spare RBSP buffer. One mutex guards the start, done and quit
// flags; the parsing thread alone touches a worker's copy and buffers while
// the worker is idle, and the worker alone while it runs, so the hand-off and
// the barrier (both under the mutex) order every access to them.
#include "avcdec/syntax/slice_workers.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "avcdec/syntax/context.h"
#include "avcdec/syntax/slice_data.h"

struct AvcSliceWorker {
  AvcContext* copy = nullptr;               // the context as it stood at the hand-off
  AvcMbContext* mb_context_block = nullptr;  // 4 x Wmax records
  AvcMbMotion* mb_motion_block = nullptr;    // 4 x Wmax records
  uint8_t* spare_rbsp = nullptr;             // F + 4096 bytes
  std::condition_variable wake;              // start or quit
  std::thread thread;
  // Guarded by AvcSliceWorkers::mutex.
  bool start = false;
  bool done = false;
  // Parsing thread only.
  bool busy = false;
  uint64_t ticket = 0;  // hand-off order
  uint32_t nal_unit_type = 0;
  uint32_t slices = 0;
  // Written by the worker before it sets done, read after done was seen.
  int32_t result = 0;
};

struct AvcSliceWorkers {
  std::mutex mutex;
  std::condition_variable any_done;
  bool quit = false;  // guarded by mutex
  uint64_t next_ticket = 0;
  AvcSliceWorker worker[kAvcSliceWorkers];
};

namespace {

void run_worker(AvcSliceWorkers* pool, AvcSliceWorker* w) {
  std::unique_lock<std::mutex> lock(pool->mutex);
  for (;;) {
    w->wake.wait(lock, [&] { return w->start || pool->quit; });
    if (pool->quit) return;
    w->start = false;
    lock.unlock();
    w->result = avcdec_slice_data(w->copy);
    lock.lock();
    w->done = true;
    pool->any_done.notify_all();
  }
}

// Row arrays as creation leaves them: every context record unavailable, every
// motion record without references.
bool allocate_rows(AvcSliceWorker* w, uint32_t width) {
  const size_t records = size_t(4) * width;
  w->mb_context_block = static_cast<AvcMbContext*>(avcdec_aligned_alloc(sizeof(AvcMbContext) * records));
  w->mb_motion_block = static_cast<AvcMbMotion*>(avcdec_aligned_alloc(sizeof(AvcMbMotion) * records));
  if (w->mb_context_block == nullptr || w->mb_motion_block == nullptr) return false;
  for (size_t i = 0; i < records; ++i) {
    std::memset(w->mb_motion_block[i].ref_idx_l0, 0xff, sizeof(w->mb_motion_block[i].ref_idx_l0));
    std::memset(w->mb_motion_block[i].ref_idx_l1, 0xff, sizeof(w->mb_motion_block[i].ref_idx_l1));
  }
  return true;
}

bool allocate_worker(AvcSliceWorker* w, const AvcContext* ctx) {
  w->copy = static_cast<AvcContext*>(avcdec_aligned_alloc(sizeof(AvcContext)));
  w->spare_rbsp = static_cast<uint8_t*>(avcdec_aligned_alloc(size_t(ctx->reader.capacity)));
  return w->copy != nullptr && w->spare_rbsp != nullptr && allocate_rows(w, ctx->max_width_mbs);
}

// Adds a finished worker's counts to its picture and reports a slice-data
// error to the observer, on the calling thread.
void collect(AvcContext* ctx, AvcSliceWorker* w) {
  avcdec_collect_slice_counts(ctx, w->copy);
  if (w->result != 0 && ctx->observer.on_nal) ctx->observer.on_nal(ctx->observer.user, ctx, w->nal_unit_type, w->result);
  w->result = 0;
}

void wait_done(AvcSliceWorkers* pool, AvcSliceWorker* w) {
  std::unique_lock<std::mutex> lock(pool->mutex);
  pool->any_done.wait(lock, [&] { return w->done; });
  w->done = false;
}

// The busy worker with the earliest hand-off, NULL when none is busy.
AvcSliceWorker* earliest_busy(AvcSliceWorkers* pool) {
  AvcSliceWorker* earliest = nullptr;
  for (AvcSliceWorker& w : pool->worker) {
    if (w.busy && (earliest == nullptr || w.ticket < earliest->ticket)) earliest = &w;
  }
  return earliest;
}

}  // namespace

bool avcdec_start_workers(AvcContext* ctx) {
  AvcSliceWorkers* pool = new (std::nothrow) AvcSliceWorkers;
  if (pool == nullptr) return false;
  ctx->workers = pool;
  for (AvcSliceWorker& w : pool->worker) {
    if (!allocate_worker(&w, ctx)) return false;
  }
  try {
    for (AvcSliceWorker& w : pool->worker) w.thread = std::thread(run_worker, pool, &w);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void avcdec_stop_workers(AvcContext* ctx) {
  AvcSliceWorkers* pool = ctx->workers;
  if (pool == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(pool->mutex);
    pool->quit = true;
  }
  for (AvcSliceWorker& w : pool->worker) {
    w.wake.notify_one();
    if (w.thread.joinable()) w.thread.join();
    avcdec_aligned_free(w.copy);
    avcdec_aligned_free(w.spare_rbsp);
    avcdec_aligned_free(w.mb_context_block);
    avcdec_aligned_free(w.mb_motion_block);
  }
  delete pool;
  ctx->workers = nullptr;
}

int avcdec_acquire_worker(AvcContext* ctx) {
  AvcSliceWorkers* pool = ctx->workers;
  for (int k = 0; k < kAvcSliceWorkers; ++k) {
    if (!pool->worker[k].busy) {
      pool->worker[k].busy = true;
      return k;
    }
  }
  // All busy: the earliest hand-off among those that are done is taken over.
  int taken = -1;
  {
    std::unique_lock<std::mutex> lock(pool->mutex);
    pool->any_done.wait(lock, [&] {
      taken = -1;
      for (int k = 0; k < kAvcSliceWorkers; ++k) {
        const AvcSliceWorker& w = pool->worker[k];
        if (w.done && (taken < 0 || w.ticket < pool->worker[taken].ticket)) taken = k;
      }
      return taken >= 0;
    });
    pool->worker[taken].done = false;
  }
  collect(ctx, &pool->worker[taken]);
  return taken;
}

int32_t avcdec_dispatch_slice(AvcContext* ctx) {
  AvcSliceWorkers* pool = ctx->workers;
  const int k = avcdec_acquire_worker(ctx);
  AvcSliceWorker& w = pool->worker[k];
  AvcContext* copy = w.copy;
  std::memcpy(static_cast<void*>(copy), ctx, sizeof(AvcContext));
  const uint32_t width = ctx->max_width_mbs;
  for (int row = 0; row < 4; ++row) {
    copy->mb_context_rows[row] = w.mb_context_block + size_t(row) * width;
    copy->mb_motion_rows[row] = w.mb_motion_block + size_t(row) * width;
  }
  copy->workers = nullptr;
  copy->observer = AvcObserver{};
  copy->mbs_decoded = 0;
  copy->mb_counts = AvcPictureStats{};
  // The copy keeps the buffer holding this slice; the context goes on with the
  // spare, and the slice's buffer becomes the spare once the worker is done.
  ctx->reader.buffer = w.spare_rbsp;
  w.spare_rbsp = copy->reader.buffer;
  w.ticket = pool->next_ticket++;
  w.nal_unit_type = ctx->nal_unit_type;
  w.slices += 1;
  {
    std::lock_guard<std::mutex> lock(pool->mutex);
    w.start = true;
  }
  w.wake.notify_one();
  return 0;
}

void avcdec_wait_workers(AvcContext* ctx) {
  AvcSliceWorkers* pool = ctx->workers;
  if (pool == nullptr) return;
  while (AvcSliceWorker* w = earliest_busy(pool)) {
    wait_done(pool, w);
    collect(ctx, w);
    w->busy = false;
  }
}

uint32_t avcdec_worker_slices(const AvcContext* ctx, int k) {
  if (ctx->workers == nullptr || k < 0 || k >= kAvcSliceWorkers) return 0;
  return ctx->workers->worker[k].slices;
}

int avcdec_busy_workers(const AvcContext* ctx) {
  if (ctx->workers == nullptr) return 0;
  int busy = 0;
  for (const AvcSliceWorker& w : ctx->workers->worker) busy += w.busy ? 1 : 0;
  return busy;
}
