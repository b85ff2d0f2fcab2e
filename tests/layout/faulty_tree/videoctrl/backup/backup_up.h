// Backup reaches control (angle form) and the display: two faults; the decoder's public
// header, found through the decoder's include folder, is not checked.
#pragma once
#include "avcdec/avcdec.h"
#include <videoctrl/control/control_only.h>
#include "tests/layout/faulty_tree/videoctrl/display/display_ok.h"
