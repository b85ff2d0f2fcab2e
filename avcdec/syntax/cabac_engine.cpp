// Arithmetic decoding engine of CABAC slices: tables and engine start.
#include "avcdec/syntax/cabac_engine.h"

#include "avcdec/syntax/cabac_engine_tables.inc"

void avcdec_cabac_attach(AvcCabac* cabac, const uint8_t* data, uint32_t size, uint32_t bit_pos) {
  AvcCabacEngine* e = &cabac->engine;
  e->data = data;
  e->size = data ? size : 0u;
  e->pos = (bit_pos >> 3) + ((bit_pos & 7u) != 0u);
  e->range = 0xFF00u;
  e->offset = 0;
}

void avcdec_cabac_init_engine(AvcCabac* cabac) {
  AvcCabacEngine* e = &cabac->engine;
  e->range = 510u << 7;
  const uint32_t high = avcdec_cabac_fetch(e);
  e->offset = (high << 8) | avcdec_cabac_fetch(e);
}
