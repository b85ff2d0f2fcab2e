// Arithmetic decoding engine of CABAC slices: tables and engine start.
#include "avcdec/syntax/cabac_engine.h"

#include "avcdec/syntax/cabac_engine_tables.inc"

namespace {

// 4k + q of a scaled range from range >> 6 (see cabac_engine.h).
constexpr int range_class(uint32_t range_shifted6) {
  // k ends at floor(log2(range >> 8)), capped at 7, and 0 below 512: range 510 << 7 gives range >>
  // 6 = 1020, so k = 7.
  int k = 0;
  while (k < 7 && (range_shifted6 >> 2) >= (2u << k)) ++k;
  // q is the two bits below the leading one: (1020 >> 7) & 3 = 3, so the class is 31.
  return 4 * k + int((range_shifted6 >> k) & 3u);
}

constexpr AvcCabacDecisionTables make_decision_tables() {
  AvcCabacDecisionTables t{};
  for (uint32_t i = 0; i < 1024; ++i) t.row[i] = uint16_t(64 * range_class(i));
  for (int k = 0; k < 8; ++k) {
    for (int q = 0; q < 4; ++q) {
      for (int state = 0; state < 64; ++state) {
        t.scaled[64 * (4 * k + q) + state] = uint16_t(kAvcCabacRangeLps[state][q] << k);
      }
    }
  }
  for (int state = 0; state < 64; ++state) {
    t.trans_mps[state] = kAvcCabacTransMps[state];
    // Entry state holds the state after an MPS. Entry 64 + state holds the state after an LPS,
    // with the valMPS bit set at state 0. Each decision then XORs in its actual valMPS.
    t.after[state] = avcdec_cabac_pack_state(kAvcCabacTransMps[state], 0);
    t.after[64 + state] = avcdec_cabac_pack_state(kAvcCabacTransLps[state], state == 0 ? 1u : 0u);
  }
  return t;
}

}  // namespace

constexpr AvcCabacDecisionTables kAvcCabacDecision = make_decision_tables();

void avcdec_cabac_attach(AvcCabac* cabac, const uint8_t* data, uint32_t size, uint32_t bit_pos) {
  AvcCabacEngine* e = &cabac->engine;
  e->data = data;
  e->size = data ? size : 0u;
  // Rounds up to a whole byte: bit 13 gives byte 2.
  e->pos = (bit_pos >> 3) + ((bit_pos & 7u) != 0u);
  e->range = 0xFF00u;
  e->offset = 0;
}

void avcdec_cabac_init_engine(AvcCabac* cabac) {
  AvcCabacEngine* e = &cabac->engine;
  e->range = 510u << 7;
  // Two statements make the high byte come first; in one expression the order of the two fetches
  // would be unspecified.
  const uint32_t high = avcdec_cabac_fetch(e);
  e->offset = (high << 8) | avcdec_cabac_fetch(e);
}
