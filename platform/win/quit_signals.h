// Ends a program's message loop on SIGINT and SIGTERM: WM_QUIT (wParam 128 + the signal's
// number) is posted to the thread that asked, so GetMessageW there returns FALSE and the
// program ends through its normal path. A second signal, once the first was passed on, ends
// the process at once (the default action), so a loop that no longer pumps can still be
// stopped.
#pragma once
#include "platform/win/types.h"

// Call on the thread that runs the message loop, before it starts other threads: the signals
// stay blocked there and in the threads it starts, and one watcher thread receives them.
// False when the handlers cannot be set up.
BOOL QuitMessageLoopOnSignals();
