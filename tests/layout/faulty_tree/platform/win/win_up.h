// The lowest platform library reaches up to com: a fault.
#pragma once
#include "platform/com/com_ok.h"
