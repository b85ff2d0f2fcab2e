/*
 * Compares the memory two Works expose after the plain and the SIMD form have each run once,
 * region pair by region pair, and returns the first mismatch as text. For each pair it checks
 * sizes first, then the plain run's canaries, then the SIMD run's, then the bytes. A write outside
 * a region is therefore reported before any value difference it may have caused.
 */
#include "tests/avcdec/kernel_check/slot_compare.h"

#include <sstream>

namespace kernel_check {
namespace {

std::optional<std::string> damaged_canary(const Region& r, const char* form) {
  if (!r.damaged) return std::nullopt;
  std::ostringstream text;
  text << form << " form wrote outside " << r.name << " (byte " << *r.damaged << " from its start)";
  return text.str();
}

// Stops at the first differing byte; both regions must span plain.size bytes, which
// compare_regions ensures by checking equal sizes before calling.
std::optional<std::string> differing_byte(const Region& plain, const Region& simd) {
  for (size_t i = 0; i < plain.size; ++i) {
    if (plain.bytes[i] == simd.bytes[i]) continue;
    std::ostringstream text;
    text << plain.name << " differs at byte " << i << " of " << plain.size << ": plain " << int(plain.bytes[i])
         << ", SIMD " << int(simd.bytes[i]);
    return text.str();
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> compare_regions(const std::vector<Region>& plain, const std::vector<Region>& simd) {
  if (plain.size() != simd.size()) return std::string("the two Works have different layouts");
  for (size_t i = 0; i < plain.size(); ++i) {
    if (plain[i].size != simd[i].size) return plain[i].name + " has different sizes";
    if (auto damage = damaged_canary(plain[i], "plain")) return damage;
    if (auto damage = damaged_canary(simd[i], "SIMD")) return damage;
    if (auto difference = differing_byte(plain[i], simd[i])) return difference;
  }
  return std::nullopt;
}

}  // namespace kernel_check
