// SEI: only the first message of an SEI NAL unit is examined, and only the two
// private payload types matter: 224 (a flag that marks the pictures started
// while it is set) and 240 (a payload block kept for the caller).
#include "avcdec/syntax/context.h"

void avcdec_parse_sei(AvcContext* ctx) {
  AvcBitReader* reader = &ctx->reader;
  // No 0xFF extension bytes are decoded: the first bytes are taken as type and size.
  const uint32_t type = avcdec_read_bits(8, reader);
  const uint32_t size = avcdec_read_bits(8, reader);
  const uint32_t first = avcdec_read_bits(8, reader);
  if (type == 224 && size == 1) {
    ctx->sei_private_flag = first & 1u;
  } else if (type == 240) {
    AvcSeiPrivate* block = &ctx->sei_private;
    block->payload_type = 240;
    block->payload_size = size;
    block->payload = block->buffer;
    block->buffer[0] = uint8_t(first);
    // size is at most 255, so the payload always fits the 256-byte buffer; bytes
    // past the NAL unit's end read as zeros.
    for (uint32_t i = 1; i < size; ++i) block->buffer[i] = uint8_t(avcdec_read_bits(8, reader));
  }
}
