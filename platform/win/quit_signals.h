// Ends a program's message loop on SIGINT, SIGTERM and SIGHUP (its terminal or session
// closed): the thread that asked gets its quit flag set (as PostQuitMessage does, exit code
// 128 + the signal's number), so GetMessageW there returns FALSE with WM_QUIT once the
// messages already posted are handled, and the program ends through its normal path. A full
// queue cannot refuse it.
//
// A second SIGINT or SIGTERM, once the first was passed on, ends the process at once (the
// default action): a user who presses Ctrl-C again can still stop a loop that no longer pumps.
// A second SIGHUP is ignored: a terminal that closes sends it more than once (the shell passes
// one on to its foreground job, and the kernel sends another to that job when the shell ends),
// so a repeated SIGHUP says nothing a first one did not.
#pragma once
#include "platform/win/types.h"

// Called on the watcher thread with the signal's number just before a repeated SIGINT or
// SIGTERM ends the process: the program's last word, such as what the quick end leaves undone.
using QuickEndNotice = void (*)(int number);

// Call on the thread that runs the message loop, before it starts other threads: the signals
// stay blocked there and in the threads it starts, and one watcher thread receives them.
// False when the handlers cannot be set up.
BOOL QuitMessageLoopOnSignals(QuickEndNotice beforeQuickEnd = nullptr);
