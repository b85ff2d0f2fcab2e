// Slice workers (AVCDEC_FLAG_THREADS): four threads that run the slice-data
// loop beside the thread that calls avcdec_decode. The calling thread parses
// every NAL unit, slice header and reference list as usual, then hands the
// slice to an idle worker on a private copy of the whole context, with the
// worker's own row arrays and with the RBSP buffer that holds the slice; it
// continues with the worker's spare buffer. A barrier brings every worker to
// rest before anything that changes shared state (a new picture, SEI,
// parameter sets) and at the end of every decode call.
//
// At the barrier the calling thread collects what each worker produced: its
// macroblock counts, added to the picture (so the incomplete check and the
// new-picture test see them), and its slice-data result, reported to the
// observer's on_nal exactly as a single-threaded slice-data error is.
#pragma once
#include <cstdint>

struct AvcContext;

constexpr int kAvcSliceWorkers = 4;

// Allocates the workers' blocks and starts their threads; false when memory or
// a thread cannot be had (what was made is then stopped and freed by
// avcdec_stop_workers).
bool avcdec_start_workers(AvcContext* ctx);

// Sets quit and joins every thread: an idle worker wakes at once, a busy one
// ends its slice first (slices are bounded by their data). Frees the blocks.
// NULL-safe on ctx->workers.
void avcdec_stop_workers(AvcContext* ctx);

// Hands the slice whose header and reference lists were just built to a worker.
// Returns 0.
int32_t avcdec_dispatch_slice(AvcContext* ctx);

// An idle worker, marked busy; when all four are busy, waits for the one that
// finished first, collects it and takes it. Returns its index 0..3.
int avcdec_acquire_worker(AvcContext* ctx);

// The barrier: waits for every busy worker and collects it, in the order the
// slices were handed out (nothing without workers).
void avcdec_wait_workers(AvcContext* ctx);

// Bookkeeping for tests: slices handed to worker k since creation; workers
// busy right now.
uint32_t avcdec_worker_slices(const AvcContext* ctx, int k);
int avcdec_busy_workers(const AvcContext* ctx);
