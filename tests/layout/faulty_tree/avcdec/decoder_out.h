// The decoder reaches the platform (relative and root forms) and a test header: three faults.
#pragma once
#include "include/avcdec/avcdec.h"
#include "../platform/win/types.h"
#include "platform/win/types.h"
#include "tests_only.h"
