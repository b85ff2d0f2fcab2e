// `--bench`: times every slot, plain against SIMD, and prints a table.
#pragma once
#include <string>

namespace kernel_check {

// Times the slots whose name contains `filter` (all when empty) and prints
// nanoseconds per call of both forms and their ratio.
void run_bench(const std::string& filter);

}  // namespace kernel_check
