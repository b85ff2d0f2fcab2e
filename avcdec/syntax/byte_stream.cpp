// Annex B byte-stream splitter: finds start codes, drops emulation-prevention
// bytes while copying each NAL unit into the RBSP buffer, locates the stop bit
// and hands the NAL unit to the dispatch. A decode call must hold whole NAL
// units: the end of its data ends the last one.
#include "avcdec/syntax/context.h"

namespace {

void clear_nal(AvcBitReader* reader) {
  reader->bit_length = 0;
  reader->bit_pos = 0;
  reader->write_pos = 0;
  reader->splitter_state = 1;
  reader->removed = 0;
}

// Ends the NAL unit in the buffer; `trailing` start-code bytes lie at its end.
void end_nal(AvcContext* ctx, uint32_t trailing, bool input_ended) {
  AvcBitReader* reader = &ctx->reader;
  const uint32_t p = reader->write_pos;
  if (p <= trailing + 1) {  // at most one byte: nothing to dispatch
    clear_nal(reader);
    return;
  }
  const uint32_t nal_size = reader->removed + p + (input_ended ? 4u : 0u);
  // Trailing zero bytes (the next start code's leading zeros, cabac_zero_words) go.
  uint32_t last = p - trailing - 1;
  while (last > 0 && reader->buffer[last] == 0) --last;
  clear_nal(reader);
  avcdec_reader_load(reader, last * 8u, last + 1);
  if (reader->bit_length > 8) {
    const uint32_t nal_unit_type = reader->buffer[0] & 0x1fu;
    const int32_t result = avcdec_decode_nal(ctx, nal_size);
    if (ctx->observer.on_nal) ctx->observer.on_nal(ctx->observer.user, ctx, nal_unit_type, result);
  }
  AvcPicture ignored{};
  avcdec_release_output(ctx, &ignored);
}

}  // namespace

void avcdec_split_input(AvcContext* ctx) {
  AvcBitReader* reader = &ctx->reader;
  reader->window = 0x0101;  // as if the two bytes before the data were 01 01
  while (reader->input_index < reader->input_size) {
    const uint8_t b = reader->input[reader->input_index++];
    reader->window = ((reader->window << 8) | b) & 0xffffffu;
    if (reader->write_pos >= reader->capacity) {  // overlong NAL unit: drop it, wait for a start code
      reader->write_pos = 0;
      reader->splitter_state = 0;
    }
    if (reader->splitter_state == 1) {
      if (reader->window == 0x000003u) {
        ++reader->removed;
      } else {
        reader->buffer[reader->write_pos++] = b;
      }
    }
    if (reader->window == 0x000001u) ++reader->splitter_state;
    const bool input_ended = reader->input_index == reader->input_size;
    if (reader->splitter_state == 2 || input_ended) {
      end_nal(ctx, reader->splitter_state == 2 ? 3u : 0u, input_ended && reader->splitter_state != 2);
    }
  }
}
