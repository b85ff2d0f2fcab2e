// The picture buffer: frame stores (its slots, one decoded frame each; not the
// display's tile pictures) with their three views (frame, top field, bottom
// field), the decoded picture buffer entries that hold reference and waiting
// pictures, and the picture-order-count state. One AvcPictureBuffer
// block is allocated when the decoder is created (ctx->picture_buffer).
// The functions below are the buffer's whole interface: what the decoder's
// API and the NAL dispatch call (creation, reset, starting a picture, the
// decode call's picture, release from the output ring) and the steps the
// buffer's own files share, grouped by the file that defines them.
//
// A field is stored in the frame rows of its parity (top field on even rows),
// so every view of a store addresses the same planes: ctx->store_y[store_index]
// and so on, with the frame's width as row stride.
#pragma once
#include <cstdint>

#include "avcdec/avcdec.h"
#include "avcdec/syntax/context.h"

// Structure of a view or a picture.
enum : uint32_t {
  kAvcStructFrame = 0,
  kAvcStructTop = 1,
  kAvcStructBottom = 2,
  kAvcStructFieldPair = 3,  // a frame view whose store holds a field pair
};

// State of a frame store, kept in its frame view.
enum : uint32_t {
  kAvcStoreInUse = 0,
  kAvcStoreFree = 1,
  kAvcStoreWaiting = 2,  // handed to output, waiting in the output ring
};

constexpr uint32_t kAvcDpbCapacity = 16;                 // entries counted against the buffer size
constexpr uint32_t kAvcDpbEntries = kAvcDpbCapacity + 1;  // plus room for an unpaired non-reference field
constexpr int32_t kAvcNoPoc = int32_t(0x80000001);
constexpr uint32_t kAvcRefListSize = 33;

// One view of a frame store.
struct AvcPictureRecord {
  AvcPictureRecord* top;
  AvcPictureRecord* bottom;
  AvcPictureRecord* frame;
  int32_t user1;  // caller values of the decode call that started the picture
  int32_t user2;
  uint32_t store_state;  // frame view: kAvcStore*
  uint32_t held;         // frame view: 1 while a buffer entry holds the store
  uint32_t non_existing; // made for a frame_num gap
  uint32_t store_index;
  uint32_t nal_unit_type;
  uint32_t slice_type;
  uint32_t structure;       // kAvcStruct*
  uint32_t interlace_mode;  // frame view: 0 progressive, 1 frame of an interlaced stream, 2 field pair
  uint32_t is_reference;    // nal_ref_idc != 0
  uint32_t long_term;       // set while building lists and dumps: the view is a long-term reference
  uint32_t idr;
  uint32_t long_term_reference_flag;
  uint32_t no_output_of_prior_pics_flag;
  uint32_t adaptive_ref_pic_marking_mode_flag;
  uint32_t frame_num;
  uint32_t long_term_frame_idx;
  int32_t pic_num;
  int32_t long_term_pic_num;
  int32_t poc;         // PicOrderCnt of this view
  int32_t top_poc;     // TopFieldOrderCnt
  int32_t bottom_poc;  // BottomFieldOrderCnt
  uint32_t crop_left, crop_right, crop_top, crop_bottom;
  uint32_t width;   // luma samples
  uint32_t height;  // luma rows of the frame
  uint32_t luma_stride;
  uint32_t chroma_stride;
  int32_t private_attribute;
  uint32_t incomplete;
  uint32_t pic_size_in_mbs;
  AvcSeiPrivate* sei_private;
  AvcPictureStats stats;
};

// Field bits used by entries: 1 top, 2 bottom, 3 both (or a frame).
enum : uint32_t { kAvcTopBit = 1, kAvcBottomBit = 2, kAvcBothBits = 3 };

// One picture (frame, field pair or single field) held by the buffer.
struct AvcDpbEntry {
  AvcPictureRecord* frame;  // frame view of the store; ->top and ->bottom are the field views
  uint32_t used;            // fields present
  uint32_t reference;       // fields used for reference
  uint32_t long_term;       // fields marked long-term (a subset of reference)
  uint32_t output_done;     // handed to output (non-existing frames count as output)
  uint32_t frame_num;
  int32_t frame_num_wrap;
  uint32_t long_term_frame_idx;
  int32_t poc;  // the smallest POC of its fields
};

// Picture order count and frame_num history.
struct AvcPocState {
  int32_t prev_poc_msb;
  int32_t prev_poc_lsb;
  int32_t poc_msb;
  uint32_t frame_num_offset;
  uint32_t prev_frame_num_offset;
  uint32_t prev_frame_num;      // frame_num of the previous picture
  uint32_t prev_ref_frame_num;  // frame_num of the previous reference picture (gap detection)
};

struct AvcPictureBuffer {
  AvcPictureRecord views[kAvcMaxFrameStores][3];  // frame, top, bottom of every store
  AvcDpbEntry entries[kAvcDpbEntries];            // the first `count` are in use, in insertion order
  uint32_t count;
  int32_t max_long_term_frame_idx;  // -1: no long-term indices
  int32_t last_field_store;         // store holding a first field that waits for its partner, -1 none
  int32_t last_output_poc;
  uint32_t last_had_mmco5;
  int32_t current_long_term_idx;  // operation 6 or an IDR long-term flag: index for the picture being stored, -1
  AvcPocState poc;
};

// --- the buffer block and frame stores (frame_store.cpp)
// Prepares the buffer at creation (false on allocation failure), frees it,
// and puts it into the initial state on reset.
bool avcdec_create_picture_state(AvcContext* ctx);
void avcdec_free_picture_state(AvcContext* ctx);
void avcdec_reset_picture_state(AvcContext* ctx);
// A store released by the output ring becomes free.
void avcdec_release_frame_store(AvcContext* ctx, uint32_t store_index);
// Adds a slice NAL unit's size to the current picture's counters.
void avcdec_count_slice_bytes(AvcContext* ctx, uint32_t nal_size);
AvcPictureRecord* avcdec_frame_view(AvcContext* ctx, uint32_t store);
// The first store that is free and not held, or -1.
int32_t avcdec_find_free_store(AvcContext* ctx);
// Hands a store to output: a non-existing frame needs nothing; any other store
// waits in the output ring until the next release.
void avcdec_queue_output(AvcContext* ctx, AvcPictureRecord* frame_view);

// --- starting a picture (picture_start.cpp)
// Starts the picture of the slice in ctx->slice (0, or -1 when no frame store
// is free); sets ctx->current_picture, ctx->current_store and
// ctx->picture_started on success.
int avcdec_start_picture(AvcContext* ctx);

// --- the decode call's picture (picture_output.cpp)
// Fills *pic from the current picture at the end of a decode call (incomplete
// flag, record fields, field-pair output). AVCDEC_OK or AVCDEC_NO_PICTURE.
int32_t avcdec_output_current_picture(AvcContext* ctx, AvcPicture* pic);

// --- picture order count (picture_order_count.cpp)
// Computes the POC of the picture described by ctx->slice / ctx->nal_ref_idc into
// *top, *bottom (both set for frames; fields set their own one).
void avcdec_decode_poc(AvcContext* ctx, int32_t* top, int32_t* bottom);

// --- frame_num gaps (frame_num_gap.cpp)
// 0, or -1 when a backward jump without gaps allowed refuses the picture.
int32_t avcdec_handle_frame_num_gap(AvcContext* ctx);

// --- storing and output (picture_store.cpp)
void avcdec_store_picture(AvcContext* ctx, AvcPictureRecord* picture);
void avcdec_flush_dpb(AvcContext* ctx);
// Drops every entry without output (IDR with no_output_of_prior_pics_flag); their stores become free.
void avcdec_drop_dpb(AvcContext* ctx);
void avcdec_remove_unused_entries(AvcContext* ctx);
AvcDpbEntry* avcdec_entry_of_store(AvcContext* ctx, uint32_t store);

// --- marking (reference_marking.cpp)
// Derives FrameNumWrap, PicNum and LongTermPicNum of every entry for a current
// picture with `frame_num` and `structure`.
void avcdec_assign_pic_nums(AvcContext* ctx, uint32_t frame_num, uint32_t structure);
void avcdec_idr_marking(AvcContext* ctx, const AvcPictureRecord* picture);
// Applies ctx->applied_mmco; returns 1 when operation 5 was among them.
int avcdec_adaptive_marking(AvcContext* ctx, AvcPictureRecord* picture);
void avcdec_sliding_window(AvcContext* ctx);
uint32_t avcdec_count_short_term(const AvcContext* ctx);
uint32_t avcdec_count_long_term(const AvcContext* ctx);
