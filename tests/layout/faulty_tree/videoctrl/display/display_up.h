// Display reaches control: a fault.
#pragma once
#include "videoctrl/control/control_only.h"
