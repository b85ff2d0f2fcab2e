// CPU time of this process and of each of its threads, read from the kernel's accounting.
#pragma once
#include <map>

namespace pipebench {

// Seconds of user plus system time of the whole process so far.
double ProcessCpuSeconds();
// Seconds of user plus system time of every live thread of this process, by thread id.
std::map<int, double> ThreadCpuSeconds();
// The calling thread's kernel thread id.
int CurrentThreadId();

}  // namespace pipebench
