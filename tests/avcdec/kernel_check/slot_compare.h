// Comparison of the plain and the SIMD form's Work after one call each.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "tests/avcdec/kernel_check/check_work.h"

namespace kernel_check {

// The first difference between the two forms' memory (a changed canary, a
// differing byte), described for the failure message; nothing when equal.
std::optional<std::string> compare_regions(const std::vector<Region>& plain, const std::vector<Region>& simd);

}  // namespace kernel_check
