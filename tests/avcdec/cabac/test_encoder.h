// A CABAC arithmetic encoder for the tests, written from the standard's
// encoding process (initialisation, EncodeDecision, EncodeBypass,
// EncodeTerminate, EncodeFlush with PutBit and bitsOutstanding), plus helpers
// for the binarisations used by the syntax elements.
#pragma once
#include <cstdint>
#include <vector>

#include "avcdec/syntax/cabac_engine.h"

class TestCabacEncoder {
 public:
  AvcCabacState ctx[kAvcCabacContextCount] = {};

  TestCabacEncoder() { start(); }

  // (Re)starts the arithmetic coder at the current (byte-aligned) position.
  void start() {
    low_ = 0;
    range_ = 510;
    first_bit_ = true;
    outstanding_ = 0;
  }

  void decision(int ctx_idx, int bin) {
    AvcCabacState& s = ctx[ctx_idx];
    const uint32_t lps = kAvcCabacRangeLps[s.state][(range_ >> 6) & 3];
    range_ -= lps;
    if (bin != s.mps) {
      low_ += range_;
      range_ = lps;
      if (s.state == 0) s.mps = uint8_t(1 - s.mps);
      s.state = kAvcCabacTransLps[s.state];
    } else {
      s.state = kAvcCabacTransMps[s.state];
    }
    renormalise();
  }

  void bypass(int bin) {
    low_ <<= 1;
    if (bin) low_ += range_;
    if (low_ >= 1024) {
      put_bit(1);
      low_ -= 1024;
    } else if (low_ < 512) {
      put_bit(0);
    } else {
      low_ -= 512;
      ++outstanding_;
    }
  }

  // A terminate bin of 1 flushes the coder; its last written bit is the stop bit
  // (end of slice) or the bit before pcm_alignment_zero_bit (I_PCM).
  void terminate(int bin) {
    range_ -= 2;
    if (bin) {
      low_ += range_;
      range_ = 2;
      renormalise();
      put_bit((low_ >> 9) & 1);
      write_bit((low_ >> 8) & 1);
      write_bit(1);
    } else {
      renormalise();
    }
  }

  void align_zero() {
    while (bit_count_ % 8) write_bit(0);
  }
  void put_byte(uint8_t b) {
    for (int i = 7; i >= 0; --i) write_bit((b >> i) & 1);
  }

  // Bypass bits, most significant first.
  void bypass_bits(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bypass(int((value >> i) & 1));
  }
  // UEGk suffix (k-th order Exp-Golomb in bypass bins).
  void exp_golomb(uint32_t value, int k) {
    while (value >= (1u << k)) {
      bypass(1);
      value -= 1u << k;
      ++k;
    }
    bypass(0);
    bypass_bits(value, k);
  }

  // The bytes written so far, padded with zero bits to a whole byte.
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out = bytes_;
    if (bit_count_ % 8) out.push_back(uint8_t(partial_ << (8 - bit_count_ % 8)));
    return out;
  }
  uint32_t bit_count() const { return bit_count_; }

 private:
  void renormalise() {
    while (range_ < 256) {
      if (low_ < 256) {
        put_bit(0);
      } else if (low_ >= 512) {
        low_ -= 512;
        put_bit(1);
      } else {
        low_ -= 256;
        ++outstanding_;
      }
      range_ <<= 1;
      low_ <<= 1;
    }
  }
  void put_bit(int b) {
    if (first_bit_) {
      first_bit_ = false;
    } else {
      write_bit(b);
    }
    for (; outstanding_ > 0; --outstanding_) write_bit(1 - b);
  }
  void write_bit(int b) {
    partial_ = (partial_ << 1) | uint32_t(b & 1);
    if (++bit_count_ % 8 == 0) {
      bytes_.push_back(uint8_t(partial_));
      partial_ = 0;
    }
  }

  uint32_t low_ = 0, range_ = 510;
  bool first_bit_ = true;
  int outstanding_ = 0;
  uint32_t partial_ = 0;
  uint32_t bit_count_ = 0;
  std::vector<uint8_t> bytes_;
};
