// Slice workers (AVCDEC_FLAG_THREADS): four threads that run the slice-data
// loop beside the thread that calls avcdec_decode. The calling thread parses
// every NAL unit, slice header and reference list as usual, then hands the
// slice to an idle worker on a private copy of the whole context, with the
// worker's own row arrays and with the RBSP buffer that holds the slice; it
// continues with the worker's spare buffer. A barrier brings every worker to
// rest before anything that changes shared state (a new picture, SEI,
// parameter sets) and at the end of every decode call.
//
// Every macroblock of a picture is stored by one slice only, and which one
// depends on the stream alone, never on how the threads run: each slice owns
// the macroblocks from its first_mb_in_slice up to the next start of a slice
// of the picture handed out before the slice's part is fixed (or the
// picture's end). A part is fixed when the calling thread has to wait for the
// workers (the barrier, or all four busy); until then a worker stores only
// the slice's first macroblock and waits before the next. A slice whose start
// lies in another slice's fixed part, or repeats another slice's start, is not
// handed out (that slice waits to finish first, so that its true end is
// known); a slice that runs into macroblocks it does not own ends there. Both
// end with AVCDEC_ERR_SLICE_DATA + AVCDEC_SLICE_DATA_OUTSIDE, as a slice that
// runs past the picture does without workers.
// Every slice also starts from cleared row arrays, so that what a damaged slice
// reads of neighbours that are not its own never depends on which worker it got.
//
// At the barrier the calling thread collects what each worker produced: its
// macroblock counts, added to the picture (so the incomplete check and the
// new-picture test see them), and its result, reported to the observer's
// on_nal once per slice: the slice-data error, or the dispatch's own result.
#pragma once
#include <cstdint>

struct AvcContext;
struct AvcSliceWorker;

constexpr int kAvcSliceWorkers = 4;

// Allocates the workers' blocks and starts their threads; false when memory or
// a thread cannot be had (what was made is then stopped and freed by
// avcdec_stop_workers).
bool avcdec_start_workers(AvcContext* ctx);

// Sets quit and joins every thread: an idle worker wakes at once, a busy one
// ends its slice first (slices are bounded by their data). Frees the blocks.
// NULL-safe on ctx->workers.
void avcdec_stop_workers(AvcContext* ctx);

// Hands the slice whose header and reference lists were just built to a worker;
// `report` is what the observer hears of it when its slice data decodes (the
// NAL dispatch's result). 0 when handed out, or AVCDEC_ERR_SLICE_DATA +
// AVCDEC_SLICE_DATA_OUTSIDE when the slice's start lies in another slice's part
// of the picture (nothing is handed out).
int32_t avcdec_dispatch_slice(AvcContext* ctx, int32_t report);

// The picture just started: the parts of the previous picture's slices are
// forgotten (nothing without workers).
void avcdec_workers_new_picture(AvcContext* ctx);

// True once after avcdec_dispatch_slice handed a slice out: its observer report
// then comes from the barrier, not from the NAL that carried it.
bool avcdec_take_deferred_report(AvcContext* ctx);

// On worker `w`'s thread, before macroblock `mb_addr` of its slice is stored:
// true when the slice owns it. Waits while the slice's part is not yet fixed.
bool avcdec_worker_owns(AvcSliceWorker* w, uint32_t mb_addr);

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
