// Slice workers: four std::threads, each with its own context copy, row
// arrays and spare RBSP buffer. One mutex guards the start, done and quit
// flags and each slice's fixed end; the parsing thread alone touches a
// worker's copy and buffers while the worker is idle, and the worker alone
// while it runs, so the hand-off and the barrier (both under the mutex) order
// every access to them. The parts of the picture that the slices own are kept
// by the parsing thread alone.
#include "avcdec/syntax/slice_workers.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "avcdec/syntax/context.h"
#include "avcdec/syntax/result_codes.h"
#include "avcdec/syntax/slice_data.h"

struct AvcSliceWorkers;

struct AvcSliceWorker {
  AvcSliceWorkers* pool = nullptr;
  AvcContext* copy = nullptr;               // the context as it stood at the hand-off
  AvcMbContext* mb_context_block = nullptr;  // 4 x Wmax records
  AvcMbMotion* mb_motion_block = nullptr;    // 4 x Wmax records
  uint8_t* spare_rbsp = nullptr;             // F + 4096 bytes
  std::condition_variable wake;              // start or quit
  std::thread thread;
  // Guarded by AvcSliceWorkers::mutex.
  bool start = false;
  bool done = false;
  bool end_fixed = false;  // the slice's part of the picture ends at fixed_end
  uint32_t fixed_end = 0;
  // Parsing thread only.
  bool busy = false;
  uint64_t ticket = 0;  // hand-off order
  uint32_t nal_unit_type = 0;
  int32_t report = 0;   // the observer's result when the slice data decodes
  int part = -1;        // the slice's entry in AvcSliceWorkers::parts, -1 when it has none
  uint32_t slices = 0;
  // Set by the parsing thread before the start, then the worker's own until done.
  uint32_t owned_end = 0;    // macroblocks below this one are the slice's
  bool owned_end_known = false;
  uint32_t stored_end = 0;   // one past the last macroblock the slice stored
  // Written by the worker before it sets done, read after done was seen.
  int32_t result = 0;
};

// The macroblocks [start, end) of the current picture that one slice owns.
struct AvcSlicePart {
  uint32_t start = 0;
  uint32_t end = 0;
  bool end_fixed = false;  // end is set: the bound its worker was given, or what it stored once collected
  int worker = -1;         // the busy worker decoding it, -1 once collected
};

struct AvcSliceWorkers {
  std::mutex mutex;
  std::condition_variable any_done;
  bool quit = false;  // guarded by mutex
  uint64_t next_ticket = 0;
  bool report_deferred = false;
  // The slices of the current picture handed out so far; room for one per
  // macroblock is reserved at creation.
  std::vector<AvcSlicePart> parts;
  uint32_t picture_mbs = 0;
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

// The first `rows` row arrays as creation leaves them: every context record
// cleared and unavailable, every motion record cleared and without references.
void reset_rows(AvcSliceWorker* w, uint32_t width, int rows) {
  const size_t records = size_t(rows) * width;
  std::memset(static_cast<void*>(w->mb_context_block), 0, sizeof(AvcMbContext) * records);
  std::memset(static_cast<void*>(w->mb_motion_block), 0, sizeof(AvcMbMotion) * records);
  for (size_t i = 0; i < records; ++i) {
    std::memset(w->mb_motion_block[i].ref_idx_l0, 0xff, sizeof(w->mb_motion_block[i].ref_idx_l0));
    std::memset(w->mb_motion_block[i].ref_idx_l1, 0xff, sizeof(w->mb_motion_block[i].ref_idx_l1));
  }
}

bool allocate_rows(AvcSliceWorker* w, uint32_t width) {
  const size_t records = size_t(4) * width;
  w->mb_context_block = static_cast<AvcMbContext*>(avcdec_aligned_alloc(sizeof(AvcMbContext) * records));
  w->mb_motion_block = static_cast<AvcMbMotion*>(avcdec_aligned_alloc(sizeof(AvcMbMotion) * records));
  if (w->mb_context_block == nullptr || w->mb_motion_block == nullptr) return false;
  reset_rows(w, width, 4);
  return true;
}

bool allocate_worker(AvcSliceWorker* w, const AvcContext* ctx) {
  w->copy = static_cast<AvcContext*>(avcdec_aligned_alloc(sizeof(AvcContext)));
  w->spare_rbsp = static_cast<uint8_t*>(avcdec_aligned_alloc(size_t(ctx->reader.capacity)));
  return w->copy != nullptr && w->spare_rbsp != nullptr && allocate_rows(w, ctx->max_width_mbs);
}

// Adds a finished worker's counts to its picture, fixes its part at what it
// stored, and reports the slice to the observer (its slice-data error, or the
// dispatch's result), on the calling thread.
void collect(AvcContext* ctx, AvcSliceWorker* w) {
  avcdec_collect_slice_counts(ctx, w->copy);
  AvcSliceWorkers* pool = ctx->workers;
  if (w->part >= 0) {
    AvcSlicePart& part = pool->parts[size_t(w->part)];
    part.end = w->stored_end;
    part.end_fixed = true;
    part.worker = -1;
    w->part = -1;
  }
  const int32_t result = w->result != 0 ? w->result : w->report;
  if (ctx->observer.on_nal) ctx->observer.on_nal(ctx->observer.user, ctx, w->nal_unit_type, result);
  w->result = 0;
}

// The start of the next slice of the picture after `start`, or the picture's end.
uint32_t next_start(const AvcSliceWorkers* pool, uint32_t start) {
  uint32_t next = pool->picture_mbs;
  for (const AvcSlicePart& part : pool->parts) {
    if (part.start > start && part.start < next) next = part.start;
  }
  return next;
}

// Fixes the part of every slice still on a worker whose end is open: it ends
// at the next start known now. Called before the parsing thread waits for the
// workers, so that every busy worker can run to its end.
void fix_open_parts(AvcSliceWorkers* pool) {
  for (AvcSlicePart& part : pool->parts) {
    if (part.end_fixed || part.worker < 0) continue;
    part.end = next_start(pool, part.start);
    part.end_fixed = true;
    AvcSliceWorker& w = pool->worker[part.worker];
    {
      std::lock_guard<std::mutex> lock(pool->mutex);
      w.fixed_end = part.end;
      w.end_fixed = true;
    }
    w.wake.notify_one();
  }
}

void wait_done(AvcSliceWorkers* pool, AvcSliceWorker* w) {
  std::unique_lock<std::mutex> lock(pool->mutex);
  pool->any_done.wait(lock, [&] { return w->done; });
  w->done = false;
}

// Waits for worker w, collects it and frees it.
void finish_worker(AvcContext* ctx, AvcSliceWorker* w) {
  wait_done(ctx->workers, w);
  collect(ctx, w);
  w->busy = false;
}

// The slice handed out before, nearest below or at `start`; NULL when none.
AvcSlicePart* part_at_or_below(AvcSliceWorkers* pool, uint32_t start) {
  AvcSlicePart* found = nullptr;
  for (AvcSlicePart& part : pool->parts) {
    if (part.start <= start && (found == nullptr || part.start > found->start)) found = &part;
  }
  return found;
}

// Whether a slice starting at `start` may be handed out: no other slice of the
// picture starts there, and none owns it. A slice whose fixed part covers the
// start is waited for, so that the decision rests on what it really stored.
bool may_start_at(AvcContext* ctx, uint32_t start) {
  AvcSliceWorkers* pool = ctx->workers;
  AvcSlicePart* below = part_at_or_below(pool, start);
  if (below == nullptr) return true;
  if (below->start == start) return false;
  if (!below->end_fixed || below->end <= start) return true;
  if (below->worker >= 0) finish_worker(ctx, &pool->worker[below->worker]);
  return below->end <= start;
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
  try {
    pool->parts.reserve(size_t(ctx->max_width_mbs) * ctx->max_height_mbs);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (AvcSliceWorker& w : pool->worker) {
    w.pool = pool;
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
  // A worker waiting for its part to be fixed wakes too, and ends its slice.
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
  fix_open_parts(pool);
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

int32_t avcdec_dispatch_slice(AvcContext* ctx, int32_t report) {
  AvcSliceWorkers* pool = ctx->workers;
  const uint32_t start = ctx->slice.first_mb_in_slice;
  const bool inside = start < ctx->slice.pic_size_in_mbs;
  if (inside && !may_start_at(ctx, start)) return int32_t(AVCDEC_ERR_SLICE_DATA) + AVCDEC_SLICE_DATA_OUTSIDE;
  // Recorded before a worker is acquired, so that a part fixed while waiting
  // for one already ends at this slice's start.
  int part = -1;
  if (inside) {
    pool->picture_mbs = ctx->slice.pic_size_in_mbs;
    part = int(pool->parts.size());
    pool->parts.push_back(AvcSlicePart{start, start, false, -1});
  }
  const int k = avcdec_acquire_worker(ctx);
  AvcSliceWorker& w = pool->worker[k];
  AvcContext* copy = w.copy;
  std::memcpy(static_cast<void*>(copy), ctx, sizeof(AvcContext));
  const uint32_t width = ctx->max_width_mbs;
  // A damaged slice can read records of neighbours that are not its own (they
  // are marked unavailable, but not every reader asks). The slice before on
  // this worker depends on which worker finished first, so every slice starts
  // from the same two rows, the ones the slice-data loop uses.
  reset_rows(&w, width, 2);
  for (int row = 0; row < 4; ++row) {
    copy->mb_context_rows[row] = w.mb_context_block + size_t(row) * width;
    copy->mb_motion_rows[row] = w.mb_motion_block + size_t(row) * width;
  }
  copy->workers = nullptr;
  copy->slice_worker = &w;
  copy->observer = AvcObserver{};
  copy->mbs_decoded = 0;
  copy->mb_counts = AvcPictureStats{};
  // The copy keeps the buffer holding this slice; the context goes on with the
  // spare, and the slice's buffer becomes the spare once the worker is done.
  ctx->reader.buffer = w.spare_rbsp;
  w.spare_rbsp = copy->reader.buffer;
  w.ticket = pool->next_ticket++;
  w.nal_unit_type = ctx->nal_unit_type;
  w.report = report;
  w.part = part;
  if (part >= 0) pool->parts[size_t(part)].worker = k;
  // Its first macroblock is the slice's whatever comes after it.
  w.owned_end = start + 1;
  w.owned_end_known = false;
  w.stored_end = start;
  w.slices += 1;
  pool->report_deferred = true;
  {
    std::lock_guard<std::mutex> lock(pool->mutex);
    w.end_fixed = false;
    w.start = true;
  }
  w.wake.notify_one();
  return 0;
}

void avcdec_workers_new_picture(AvcContext* ctx) {
  if (ctx->workers != nullptr) ctx->workers->parts.clear();
}

bool avcdec_take_deferred_report(AvcContext* ctx) {
  if (ctx->workers == nullptr || !ctx->workers->report_deferred) return false;
  ctx->workers->report_deferred = false;
  return true;
}

bool avcdec_worker_owns(AvcSliceWorker* w, uint32_t mb_addr) {
  if (mb_addr >= w->owned_end && !w->owned_end_known) {
    AvcSliceWorkers* pool = w->pool;
    std::unique_lock<std::mutex> lock(pool->mutex);
    w->wake.wait(lock, [&] { return w->end_fixed || pool->quit; });
    // Stopping without a fixed end: the slice ends where it is.
    if (w->end_fixed) w->owned_end = w->fixed_end;
    w->owned_end_known = true;
  }
  if (mb_addr >= w->owned_end) return false;
  w->stored_end = mb_addr + 1;
  return true;
}

void avcdec_wait_workers(AvcContext* ctx) {
  AvcSliceWorkers* pool = ctx->workers;
  if (pool == nullptr) return;
  fix_open_parts(pool);
  while (AvcSliceWorker* w = earliest_busy(pool)) finish_worker(ctx, w);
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
