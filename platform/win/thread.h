// Threads: created running or suspended (CREATE_SUSPENDED, then ResumeThread); a thread
// handle is signalled when the thread's routine has returned. Thread ids are this
// process's own small numbers (never 0), the same ones GetWindowThreadProcessId reports.
#pragma once
#include "platform/win/handles.h"
#include "platform/win/types.h"

#define CREATE_SUSPENDED 0x00000004u
#define STILL_ACTIVE 259u

using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);

// The security attributes and stack size are accepted and ignored.
HANDLE CreateThread(void* security, size_t stackSize, LPTHREAD_START_ROUTINE start, void* parameter,
                    DWORD flags, DWORD* threadId);
// Returns the previous suspend count, or 0xFFFFFFFF on a bad handle.
DWORD ResumeThread(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);

DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
