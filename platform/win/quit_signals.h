// Ends a program's message loop on SIGINT, SIGTERM and SIGHUP (its terminal or session
// closed): the thread that asked gets its quit flag set (as PostQuitMessage does, exit code
// 128 + the signal's number), so GetMessageW there returns FALSE with WM_QUIT once the
// messages already posted are handled, and the program ends through its normal path. A full
// queue cannot refuse it. A second signal, once the first was passed on, ends the process at
// once (the default action), so a loop that no longer pumps can still be stopped.
#pragma once
#include "platform/win/types.h"

// Call on the thread that runs the message loop, before it starts other threads: the signals
// stay blocked there and in the threads it starts, and one watcher thread receives them.
// False when the handlers cannot be set up.
BOOL QuitMessageLoopOnSignals();
