// A small decoder context for driving the inter macroblock code directly:
// reference pictures, the list-0 views, the neighbour records of one
// macroblock and the kernel table, without a bitstream.
#pragma once
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "avcdec/syntax/context.h"
#include "avcdec/syntax/inter_mb.h"
#include "avcdec/syntax/mb_work.h"
#include "avcdec/syntax/picture_buffer.h"
#include "tests/support/guarded_buffer.h"

namespace avcdec_inter_test {

using GuardedBuffer = testsupport::GuardedBuffer<uint8_t>;

constexpr int kStores = 4;

// Context plus everything it points at; the planes end against guard pages.
struct InterFixture {
  std::unique_ptr<AvcContext> ctx = std::make_unique<AvcContext>();
  std::unique_ptr<AvcSliceState> s = std::make_unique<AvcSliceState>();
  std::array<AvcPictureRecord, kStores> views{};
  std::array<AvcMbContext, 5> mbs{};
  std::array<AvcMbMotion, 5> motions{};
  std::vector<std::unique_ptr<GuardedBuffer>> planes;
  int width = 0;
  int height = 0;

  // A width x height picture (luma samples, frame rows) with kStores stores of
  // random samples; list 0 = stores 0, 1, 2, 3 repeated.
  InterFixture(int w, int h, std::mt19937& rng, int level = 0) : width(w), height(h) {
    ctx->frame_store_count = kStores;
    ctx->luma_stride = static_cast<uint32_t>(w);
    ctx->active_sps.frame_width = static_cast<uint32_t>(w);
    ctx->active_sps.frame_height = static_cast<uint32_t>(h);
    ctx->current_store = kStores - 1;
    std::uniform_int_distribution<int> any(0, 255);
    for (int i = 0; i < kStores; ++i) {
      auto plane = [&](size_t bytes) {
        planes.push_back(std::make_unique<GuardedBuffer>(bytes, testsupport::Guard::kPageAfter));
        uint8_t* p = planes.back()->data();
        for (size_t k = 0; k < bytes; ++k) p[k] = static_cast<uint8_t>(any(rng));
        return p;
      };
      ctx->store_y[i] = plane(static_cast<size_t>(w * h));
      ctx->store_cb[i] = plane(static_cast<size_t>(w * h / 4));
      ctx->store_cr[i] = plane(static_cast<size_t>(w * h / 4));
      views[i].store_index = static_cast<uint32_t>(i);
      views[i].poc = 2 * i;
      views[i].structure = kAvcStructFrame;
      views[i].frame = &views[i];
    }
    for (int i = 0; i < 33; ++i) ctx->ref_list0[i] = &views[i % kStores];
    ctx->ref_list0_length = 33;
    ctx->current_picture = &views[kStores - 1];
    avcdec_fill_dsp_table(&ctx->dsp, level);
    for (int n = 0; n < 5; ++n) {
      s->nb[n] = &mbs[n];
      s->nb_motion[n] = &motions[n];
    }
    s->nb[kAvcNbPlaceholder] = &s->placeholder;
    s->nb_motion[kAvcNbPlaceholder] = &s->placeholder_motion;
    mbs[kAvcNbCurrent].available = 1;
  }

  AvcMbContext* cur() { return s->nb[kAvcNbCurrent]; }
  AvcMbMotion* cur_motion() { return s->nb_motion[kAvcNbCurrent]; }

  // Field picture of `structure` (1 top, 2 bottom) whose list-0 views are
  // fields of alternating parity, starting with `first_parity`.
  void make_field_picture(int structure, int first_parity) {
    ctx->slice.field_pic_flag = 1;
    ctx->slice.structure = static_cast<uint32_t>(structure);
    for (int i = 0; i < kStores; ++i) {
      views[i].structure = static_cast<uint32_t>(((first_parity - 1 + i) & 1) + 1);
      views[i].poc = i;
    }
    for (auto& m : mbs) m.field = 1;
    for (auto& m : motions) m.field = 1;
  }
};

}  // namespace avcdec_inter_test
