// Internal: hands out the process's own thread ids.
#pragma once
#include "platform/win/types.h"

namespace winplat {
DWORD NewThreadId();
}
