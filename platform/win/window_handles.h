// Internal: the handle values of a process's windows and the records they name.
//
// A handle is pointer-sized. Its low 32 bits are what an automation long carries
// (LongFromHwnd): 0 tttttttttt iiiiiiiiiiiiiiiiiii 10 in binary, below 2^31 so that a signed
// 32-bit argument holds it; 2 mod 4, so never equal to a kernel-object handle (0 mod 4); a
// 19-bit index counting the process's windows; and a 10-bit tag of the process id. Its high
// 32 bits are the whole process id, so a handle of another running process, whose windows
// count from the same start, never equals one of this process and names no window here.
#pragma once
#include <cstdint>
#include <map>
#include <memory>

#include "platform/win/types.h"

namespace winplat {

struct WindowRecord;

class WindowHandleTable {
 public:
  // Asked at each creation, so that a forked child's windows carry its own process id.
  using ProcessId = uint32_t (*)();
  using Records = std::map<uintptr_t, std::shared_ptr<WindowRecord>>;

  explicit WindowHandleTable(ProcessId processId) : processId_(processId) {}

  // Files record under a new handle and returns it; null once the indices are used up.
  HWND Insert(std::shared_ptr<WindowRecord> record);
  std::shared_ptr<WindowRecord> Find(HWND window) const;
  void Erase(HWND window);
  const Records& records() const { return records_; }

  // The handle of this process whose low 32 bits are value; null for 0.
  HWND FromLow32(uint32_t value) const;

 private:
  ProcessId processId_;
  Records records_;
  uintptr_t nextIndex_ = 0;
};

}  // namespace winplat
