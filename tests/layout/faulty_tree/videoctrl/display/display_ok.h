// Display may use common, the platform and system headers.
#pragma once
#include <stddef.h>
#include "not_in_the_tree.h"
#include "platform/win/types.h"
#include "videoctrl/common/shared.h"
