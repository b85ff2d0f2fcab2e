// A platform library may use the layer below it.
#pragma once
#include "platform/win/types.h"
#include "tests/layout/faulty_tree/platform/win/types.h"
