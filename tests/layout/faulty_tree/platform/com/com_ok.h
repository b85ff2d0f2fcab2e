// A platform library may use the layer below it.
#pragma once
#include "platform/win/types.h"
#include "../win/types.h"
