// Periodic and one-shot millisecond timers with callbacks on a timer thread.
//
// Each timer runs on its own thread and keeps absolute deadlines (start + n x delay), so the
// period does not drift with the callback's duration; when it falls more than 100 ms behind
// (a callback blocked that long) it skips the missed ticks instead of firing them in a burst.
//
// timeKillEvent guarantee: when it returns, the timer's callback is not running and will never
// run again. While it waits for a running callback to finish, the calling thread handles
// messages sent to its own windows, so a callback blocked in SendMessageW to a window of the
// killing thread completes and the kill cannot deadlock. Called from inside the timer's own
// callback, it stops the timer without waiting (the current callback is the last).
#pragma once
#include "platform/win/types.h"

using MMRESULT = UINT;
using LPTIMECALLBACK = void (*)(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR reserved1, DWORD_PTR reserved2);

#define TIMERR_NOERROR 0u
#define TIMERR_NOCANDO 97u
#define MMSYSERR_NOERROR 0u
#define MMSYSERR_INVALPARAM 11u
#define TIME_ONESHOT 0x0000u
#define TIME_PERIODIC 0x0001u
#define TIME_CALLBACK_FUNCTION 0x0000u

struct TIMECAPS {
  UINT wPeriodMin;
  UINT wPeriodMax;
};

// Minimum period 1 ms, maximum 1000000 ms.
MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size);
// Resolution requests are counted and accepted (1 ms is always the resolution here).
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);

// Returns the timer's id (never 0), or 0 when the delay is outside 1..1000000 ms, the callback
// is null or the thread cannot be started.
MMRESULT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags);
// TIMERR_NOCANDO for an unknown or already killed id.
MMRESULT timeKillEvent(UINT timerId);
