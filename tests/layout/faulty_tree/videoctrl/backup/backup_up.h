// Backup reaches control (angle form) and the display: two faults; the decoder API is allowed.
#pragma once
#include "avcdec/avcdec.h"
#include <videoctrl/control/control_only.h>
#include "../display/display_ok.h"
