// Arithmetic decoding engine of CABAC slices.
//
// The engine keeps range and offset scaled by 2^k, where k (0 to 7) is the
// number of slice-data bits already fetched beyond the 9-bit offset window:
// range = codIRange << k, offset = (codIOffset << k) | next k bits. Slice data
// is therefore fetched a whole byte at a time, a decision renormalises at most
// once, and a bypass bin halves the range instead of reading a bit. The byte
// position stays byte-aligned and lies exactly k bits after the bit-serial
// position, so after the I_PCM bin of mb_type the PCM samples start at `pos`.
//
// Fetches past `size` return zero bytes but still advance `pos`: hostile data
// never makes the engine read outside its buffer, and the slice loop sees from
// `pos` that the data ran out (avcdec_cabac_ran_out).
//
// The decode steps are inline because every bin of every macroblock passes
// through them; each step exists once, on an AvcCabacEngine, for both the
// engine in AvcCabac and a caller's local copy of it. Decision and bypass also
// come in masked forms, which apply the bin without a branch on it.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

constexpr int kAvcCabacContextCount = 460;

// One context variable: probability state (0..62 in use) and most probable symbol.
struct AvcCabacState {
  uint8_t state;  // pStateIdx
  uint8_t mps;    // valMPS
};
static_assert(sizeof(AvcCabacState) == 2, "a context variable is two bytes, stored at once after a decision");

struct AvcCabacEngine {
  uint32_t range;       // codIRange << k, 256..65535 between operations
  uint32_t offset;      // (codIOffset << k) | look-ahead bits, below range
  const uint8_t* data;  // the NAL unit's RBSP bytes
  uint32_t pos;         // next byte to fetch
  uint32_t size;        // bytes that may be fetched; later fetches give 0
};

// Engine state plus the 460 context variables of one slice. A slice worker
// decoding on its own context copy carries its own AvcCabac.
struct AvcCabac {
  AvcCabacEngine engine;
  AvcCabacState ctx[kAvcCabacContextCount];
};

extern const uint8_t kAvcCabacRangeLps[64][4];
extern const uint8_t kAvcCabacTransLps[64];
extern const uint8_t kAvcCabacTransMps[64];
extern const uint8_t kAvcCabacLog2[256];  // floor(log2 i), entry 0 = 0

// The 16-bit value whose two bytes in memory are an AvcCabacState {state, mps}.
constexpr uint16_t avcdec_cabac_pack_state(uint32_t state, uint32_t mps) {
  return std::endian::native == std::endian::little ? uint16_t(state | mps << 8) : uint16_t(state << 8 | mps);
}

// What a decision looks up, in one object so that a single base address
// serves every lookup. rLPS << k comes in one step: the class of a scaled
// range R is 4k + q with k = kAvcCabacLog2[R >> 8] and q = (R >> (k + 6)) & 3;
// both depend only on R >> 6. row[R >> 6] is 64 times the class, and
// scaled[64 * class + pStateIdx] is rangeTabLPS[pStateIdx][q] << k. trans_mps
// is a copy of kAvcCabacTransMps.
struct AvcCabacDecisionTables {
  uint16_t row[1024];
  uint16_t scaled[32 * 64];
  uint8_t trans_mps[64];
  // The context variable after a decision at pStateIdx `state` with valMPS 0,
  // as an AvcCabacState read as one 16-bit value (avcdec_cabac_pack_state):
  // entry `state` after a most probable symbol (transIdxMPS), entry
  // 64 + `state` after a least probable one (transIdxLPS, valMPS flipped at
  // state 0). XOR with avcdec_cabac_pack_state(0, valMPS) gives the value for
  // either valMPS.
  uint16_t after[128];
};
extern const AvcCabacDecisionTables kAvcCabacDecision;

// Points the engine at `size` bytes of RBSP starting at `data`, with the slice
// data starting at bit `bit_pos`, rounded up to the next byte (the
// cabac_alignment_one_bit bits are skipped, not checked).
void avcdec_cabac_attach(AvcCabac* cabac, const uint8_t* data, uint32_t size, uint32_t bit_pos);

// Starts the engine at the current byte position: range 510 << 7 and the next
// 16 bits as offset. Also used after the samples of an I_PCM macroblock, with
// pos moved past them.
void avcdec_cabac_init_engine(AvcCabac* cabac);

// True once the engine has fetched more than one byte past the data: the slice
// ran out without end_of_slice_flag (the loop then ends the slice and the
// picture is left incomplete).
inline bool avcdec_cabac_ran_out(const AvcCabac* cabac) {
  return cabac->engine.pos > cabac->engine.size + 1u;
}

// The decode steps on the engine alone. A caller that decodes many bins in a
// row (the residual decoder) copies the engine into a local AvcCabacEngine and
// runs these on the copy: context variables are bytes, so stores to them
// would otherwise make the compiler reload range and offset from memory after
// every bin. Decision and bypass are always inlined so that the copy stays in
// registers.

// Past the end of the data the fetch gives zero bytes and still advances.
inline uint32_t avcdec_cabac_fetch(AvcCabacEngine* e) {
  const uint32_t byte = e->pos < e->size ? e->data[e->pos] : 0u;
  ++e->pos;
  return byte;
}

// One byte more of look-ahead: range and offset scaled up by 2^8.
inline __attribute__((always_inline)) void avcdec_cabac_refill(AvcCabacEngine* e) {
  e->range <<= 8;
  e->offset = (e->offset << 8) | avcdec_cabac_fetch(e);
}

// DecodeDecision with context variable *s.
inline __attribute__((always_inline)) int avcdec_cabac_engine_decision(AvcCabacEngine* e, AvcCabacState* s) {
  const AvcCabacDecisionTables& t = kAvcCabacDecision;
  const uint32_t state = s->state;
  const uint32_t mps = s->mps;
  // range < 65536 between operations, so range >> 6 stays inside the row table.
  const uint32_t lps = t.scaled[t.row[e->range >> 6] + state];
  uint32_t bin = mps;
  e->range -= lps;
  if (e->offset < e->range) {
    s->state = t.trans_mps[state];
  } else {
    bin ^= 1;
    e->offset -= e->range;
    e->range = lps;
    // State and valMPS in one store, valMPS flipped at state 0 without a
    // branch (which would be mispredicted on every flip).
    const uint16_t next = uint16_t(t.after[64 + state] ^ avcdec_cabac_pack_state(0, mps));
    std::memcpy(s, &next, sizeof(next));
  }
  // After a decision range >= 6 << k, so one byte brings it back to 256..65535.
  if (e->range < 256) avcdec_cabac_refill(e);
  return int(bin);
}

// DecodeDecision with the outcome applied through masks instead of a branch on
// the decoded symbol, for bins close to random in noisy camera video, where
// such a branch is mispredicted about as often as the less probable symbol
// occurs. Gives exactly the bins, engine and context of
// avcdec_cabac_engine_decision, also when damaged data has left the offset
// above the range (the comparison is unsigned in both).
inline __attribute__((always_inline)) int avcdec_cabac_engine_decision_masked(AvcCabacEngine* e, AvcCabacState* s) {
  const AvcCabacDecisionTables& t = kAvcCabacDecision;
  const uint32_t state = s->state;
  const uint32_t mps = s->mps;
  const uint32_t lps = t.scaled[t.row[e->range >> 6] + state];
  const uint32_t mps_range = e->range - lps;
  const uint32_t lps_mask = 0u - uint32_t(e->offset >= mps_range);  // all ones for the LPS
  e->offset -= mps_range & lps_mask;
  e->range = mps_range ^ ((mps_range ^ lps) & lps_mask);
  const uint16_t next = uint16_t(t.after[(lps_mask & 64u) | state] ^ avcdec_cabac_pack_state(0, mps));
  std::memcpy(s, &next, sizeof(next));
  if (e->range < 256) avcdec_cabac_refill(e);
  return int(mps ^ (lps_mask & 1u));
}

// DecodeBypass (below) giving the bin as a mask, all ones for a 1, for bins as
// good as random: value bits and signs. The comparison is unsigned, as in
// avcdec_cabac_engine_bypass.
inline __attribute__((always_inline)) uint32_t avcdec_cabac_engine_bypass_mask(AvcCabacEngine* e) {
  if (e->range < 512) avcdec_cabac_refill(e);
  e->range >>= 1;
  const uint32_t one_mask = 0u - uint32_t(e->offset >= e->range);
  e->offset -= e->range & one_mask;
  return one_mask;
}

// DecodeBypass: halving the range uses up one look-ahead bit.
inline __attribute__((always_inline)) int avcdec_cabac_engine_bypass(AvcCabacEngine* e) {
  if (e->range < 512) avcdec_cabac_refill(e);
  e->range >>= 1;
  if (e->offset >= e->range) {
    e->offset -= e->range;
    return 1;
  }
  return 0;
}

// Exp-Golomb suffix of order k in bypass bins (UEGk's suffix: mvd with k 3,
// coefficient levels with k 0): leading 1 bins raise k, stopping at k = 16 even
// without a 0 bin, then k bits, most significant first.
inline __attribute__((always_inline)) uint32_t avcdec_cabac_engine_exp_golomb_bypass(AvcCabacEngine* e, int k) {
  uint32_t value = 0;
  while (k < 16 && avcdec_cabac_engine_bypass(e)) {
    value += 1u << k;
    ++k;
  }
  uint32_t bits = 0;
  while (k-- > 0) bits = (bits << 1) | (avcdec_cabac_engine_bypass_mask(e) & 1u);
  return value + bits;
}

// A bypass bin used as a sign: `value` for a 0, -value for a 1 (modulo 2^32),
// through the mask form: signs are as good as random.
inline __attribute__((always_inline)) uint32_t avcdec_cabac_engine_bypass_sign(AvcCabacEngine* e, uint32_t value) {
  const uint32_t one_mask = avcdec_cabac_engine_bypass_mask(e);
  return (value ^ one_mask) - one_mask;
}

// Writes back a local copy of the engine taken with `AvcCabacEngine e =
// cabac->engine` (the fields the decode steps change).
inline void avcdec_cabac_store_engine(AvcCabac* cabac, const AvcCabacEngine& e) {
  cabac->engine.range = e.range;
  cabac->engine.offset = e.offset;
  cabac->engine.pos = e.pos;
}

// DecodeDecision for context variable ctx_idx (0..459).
inline int avcdec_cabac_decision(AvcCabac* cabac, int ctx_idx) {
  return avcdec_cabac_engine_decision(&cabac->engine, &cabac->ctx[ctx_idx]);
}

inline int avcdec_cabac_bypass(AvcCabac* cabac) { return avcdec_cabac_engine_bypass(&cabac->engine); }

// DecodeTerminate (end_of_slice_flag and the I_PCM bin of mb_type). A 1 reads
// nothing further.
inline int avcdec_cabac_terminate(AvcCabac* cabac) {
  AvcCabacEngine* e = &cabac->engine;
  const uint32_t k = kAvcCabacLog2[e->range >> 8];
  e->range -= 2u << k;
  if (e->offset >= e->range) return 1;
  if (e->range < 256) avcdec_cabac_refill(e);
  return 0;
}
