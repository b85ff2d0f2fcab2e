// The decoder's one context record, AvcContext, by role in this order:
// configuration, frame-store planes, output planes, luma stride, parameter-set
// tables, current picture, active parameter sets, NAL and slice state, picture
// records and buffer, macroblock state, RBSP reader, kernel table, flags, output
// ring, per-call values, SEI state, field-pair output, slice workers.
// Pointers are 8 bytes on 64-bit hosts; the order is kept, not the byte offsets.
// The picture buffer, reference lists, macroblock layer and slice workers keep
// their state at the places marked below.
#pragma once
#include <cstdint>

#include "avcdec/avcdec.h"
#include "avcdec/recon/dsp.h"
#include "avcdec/recon/mb_records.h"
#include "avcdec/syntax/bit_reader.h"
#include "avcdec/syntax/parameter_sets.h"
#include "avcdec/syntax/slice_header.h"

struct AvcPictureRecord;  // one view of a frame store (picture_buffer.h)
struct AvcPictureBuffer;  // frame stores, buffer entries, POC state (picture_buffer.h)
struct AvcSliceWorkers;   // slice worker threads and their private state (slice_workers.h)
struct AvcSliceWorker;    // one slice worker (slice_workers.h)

constexpr uint32_t kAvcMaxFrameStores = 36;  // 2R + 4 with R <= 16
constexpr uint32_t kAvcOutputRingSize = 64;
constexpr uint32_t kAvcRbspSpare = 4096;

// Start-up order of parameter sets and slices.
enum : uint32_t {
  AVCDEC_STARTUP_NOTHING = 0,
  AVCDEC_STARTUP_SPS = 1,
  AVCDEC_STARTUP_PPS = 2,
  AVCDEC_STARTUP_DECODING = 3,
};

// Observer of the NAL layer for tools and tests: every dispatched NAL unit with
// its result, and every parameter set and slice header that parsed.
struct AvcObserver {
  void (*on_nal)(void* user, const AvcContext* ctx, uint32_t nal_unit_type, int32_t result);
  void (*on_sps)(void* user, const AvcContext* ctx, const AvcSps* sps);
  void (*on_pps)(void* user, const AvcContext* ctx, const AvcPps* pps);
  void (*on_slice)(void* user, const AvcContext* ctx, const AvcSliceHeader* slice);
  void (*on_ref_list)(void* user, const AvcContext* ctx);  // list 0 of a P slice was built
  void* user;
};

struct AvcContext {
  // 1. configuration (after clamping)
  uint32_t max_width_mbs;
  uint32_t max_height_mbs;
  uint32_t ref_frames;
  uint32_t frame_bytes;  // F = max_width_mbs * max_height_mbs * 384

  // 2. frame-store planes; the first 2R + 4 are used
  uint8_t* store_y[kAvcMaxFrameStores];
  uint8_t* store_cb[kAvcMaxFrameStores];
  uint8_t* store_cr[kAvcMaxFrameStores];
  uint8_t* frame_store_block;  // (2R + 4) * F bytes

  // 3. output frame at the maximum size (field-pair output)
  uint8_t* output_y;
  uint8_t* output_cb;
  uint8_t* output_cr;

  // 4. luma row stride of the pictures
  uint32_t luma_stride;

  // 5. parameter-set tables
  AvcSps* sps_table;  // kAvcMaxSps slots
  AvcPps* pps_table;  // kAvcMaxPps slots

  // 6. current picture, NULL when none
  AvcPictureRecord* current_picture;
  int32_t current_store;  // its frame-store index, -1 when none

  // 7. active parameter sets (copies; identifiers kAvcEmptyPps / kAvcEmptySps when none)
  AvcPps active_pps;
  AvcSps active_sps;

  // 8. NAL unit header, slice header, saved slice fields, memory-management list
  uint32_t nal_ref_idc;
  uint32_t nal_unit_type;
  uint32_t startup_state;
  AvcSliceHeader slice;
  AvcMmcoOp applied_mmco[kAvcMaxMmcoOps];  // the previous slice's operations, applied at store time
  uint32_t applied_mmco_count;
  AvcSavedSlice saved;
  AvcDequantTables dequant;
  //    picture order count state (picture_buffer.h) and reference lists (ref_lists.h)
  AvcPictureRecord* ref_list0[33];  // views; positions from the length on repeat the first
  AvcPictureRecord* ref_list1[33];  // stays empty: B slices are refused
  uint32_t ref_list0_length;
  uint32_t ref_list1_length;

  // 9-10. picture records and decoded picture buffer (picture_buffer.h)
  uint32_t frame_store_count;  // 2R + 4
  uint32_t dpb_size;           // buffer size in frames (from the active SPS)
  AvcPictureBuffer* picture_buffer;  // allocated at creation (picture_buffer.h)

  // 11. macroblock state: four row arrays of each record kind, one record per
  //     macroblock column (the work area and neighbour pointers are per slice:
  //     AvcSliceState, mb_work.h)
  AvcMbContext* mb_context_rows[4];
  AvcMbMotion* mb_motion_rows[4];

  // 12. RBSP reader (the CABAC engine state is per slice: AvcCabac, cabac_engine.h)
  AvcBitReader reader;

  // 13. kernel table
  AvcDspTable dsp;

  // 14. flags
  uint32_t flags;            // AvcConfig::flags as given
  uint32_t poc_order;        // AVCDEC_FLAG_POC_ORDER
  uint32_t picture_started;  // a picture was started during the current decode call

  // 15. output ring of frame-store indices
  uint32_t ring_write;
  uint32_t ring_read;
  uint32_t ring[kAvcOutputRingSize];

  // 16. macroblocks decoded in the current picture; caller values of this decode call
  uint32_t mbs_decoded;
  // Macroblocks by kind that this context's slice-data loop decoded since they
  // were last added to the picture's statistics (coded_bytes stays 0). Kept here,
  // not in the shared picture record, so that slice workers count without racing.
  AvcPictureStats mb_counts;
  int32_t user1;
  int32_t user2;

  // 17. SEI state
  uint32_t sei_private_flag;  // bit 0 of the latest type-224 payload
  AvcSeiPrivate sei_private;

  // 18. field-pair output
  uint32_t field_pair_frame;  // AVCDEC_FLAG_FIELD_PAIR_FRAME
  uint8_t* history;           // previous luma frame and motion counters (F bytes)

  // 19. slice workers (AVCDEC_FLAG_THREADS), NULL without them
  AvcSliceWorkers* workers;
  // In a worker's copy, the worker that decodes the slice (it says which
  // macroblocks the slice may store); NULL in the caller's context.
  AvcSliceWorker* slice_worker;

  // Tools and tests only; not part of decoding.
  AvcObserver observer;
  // Treats disable_deblocking_filter_idc 0 as 2 without workers, so that a
  // single-threaded decode can be compared with a decode by slice workers.
  uint32_t unfiltered_slice_edges;
};

// Dispatches the NAL unit at the reader's position (avcdec_decode's splitter calls it).
int32_t avcdec_decode_nal(AvcContext* ctx, uint32_t nal_size);
// Runs the byte-stream splitter over the decode call's input.
void avcdec_split_input(AvcContext* ctx);
