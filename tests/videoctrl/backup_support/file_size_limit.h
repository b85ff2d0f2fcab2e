// A file size limit on this process for as long as it lives: writes past it fail
// from the operating system as on a full disk, and a write that starts below it
// stops at it. SIGXFSZ, which would end the process at the limit, is ignored
// meanwhile; the old limit and then the signal's old disposition come back at the end.
#pragma once
#include <signal.h>
#include <sys/resource.h>

class ProcessFileSizeLimit {
 public:
  explicit ProcessFileSizeLimit(rlim_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &saved_disposition_);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~ProcessFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    sigaction(SIGXFSZ, &saved_disposition_, nullptr);
  }
  ProcessFileSizeLimit(const ProcessFileSizeLimit&) = delete;
  ProcessFileSizeLimit& operator=(const ProcessFileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  struct sigaction saved_disposition_ {};
  bool ok_ = false;
};
