// Stand-in for a helper of the common folder.
#pragma once
#include "platform/win/types.h"
