// The decoder reaches the platform (relative and root forms) and a test header: three faults.
#pragma once
#include "tests/layout/faulty_tree/avcdec/include/avcdec/avcdec.h"
#include "tests/layout/faulty_tree/platform/win/types.h"
#include "platform/win/types.h"
#include "tests_only.h"
