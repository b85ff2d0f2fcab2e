// Annex B byte-stream splitter: finds start codes, drops emulation-prevention
// bytes while copying each NAL unit into the RBSP buffer, locates the stop bit
// and hands the NAL unit to the dispatch. A decode call must hold whole NAL
// units: the end of its data ends the last one.
#include <cstring>

#include "avcdec/syntax/context.h"
#include "avcdec/syntax/slice_workers.h"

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
    // A slice handed to a worker is reported once the worker is collected.
    const bool deferred = avcdec_take_deferred_report(ctx);
    if (!deferred && ctx->observer.on_nal) ctx->observer.on_nal(ctx->observer.user, ctx, nal_unit_type, result);
  }
  AvcPicture ignored{};
  avcdec_release_output(ctx, &ignored);
}


// Length of the run of bytes from `from` that can be copied without looking
// at each: it ends just after the next two zero bytes in a row (the byte
// after them may complete an emulation-prevention or start-code pattern),
// or at `limit`. `previous` is the byte before `from`.
uint32_t plain_run(const uint8_t* input, uint32_t from, uint32_t limit, uint8_t previous) {
  if (from < limit && previous == 0 && input[from] == 0) return 1;
  uint32_t i = from;
  while (i < limit) {
    const void* zero = std::memchr(input + i, 0, limit - i);
    if (zero == nullptr) return limit - from;
    const uint32_t z = static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - input);
    if (z + 1 < limit && input[z + 1] == 0) return z + 2 - from;
    i = z + 1;
  }
  return limit - from;
}

// Copies the bytes of a NAL unit that need no pattern check in one go,
// leaving the last input byte (which ends the NAL unit) to the byte loop and
// never filling the buffer past its capacity, whose check the byte loop keeps.
void copy_plain_run(AvcBitReader* reader) {
  if (reader->splitter_state != 1 || (reader->window & 0xffffu) == 0) return;
  const uint32_t room = reader->capacity - reader->write_pos;
  uint32_t limit = reader->input_size - 1;
  if (limit - reader->input_index > room) limit = reader->input_index + room;
  const uint32_t from = reader->input_index;
  if (from >= limit) return;
  const uint32_t n = plain_run(reader->input, from, limit, static_cast<uint8_t>(reader->window));
  std::memcpy(reader->buffer + reader->write_pos, reader->input + from, n);
  reader->write_pos += n;
  reader->input_index += n;
  for (uint32_t k = n > 3 ? n - 3 : 0; k < n; ++k) {
    reader->window = ((reader->window << 8) | reader->input[from + k]) & 0xffffffu;
  }
}

}  // namespace

void avcdec_split_input(AvcContext* ctx) {
  AvcBitReader* reader = &ctx->reader;
  reader->window = 0x0101;  // as if the two bytes before the data were 01 01
  while (reader->input_index < reader->input_size) {
    copy_plain_run(reader);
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
