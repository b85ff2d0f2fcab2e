// Kernel-object handles: threads, events, files and processes share one table.
// A closed handle is never handed out again; calls on it fail with ERROR_INVALID_HANDLE.
#pragma once
#include "platform/win/types.h"

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

BOOL CloseHandle(HANDLE handle);
