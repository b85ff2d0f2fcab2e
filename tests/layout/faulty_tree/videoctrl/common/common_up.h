// Common reaches display (root form) and backup (relative form): two faults.
#pragma once
#include "videoctrl/display/display_ok.h"
#include "tests/layout/faulty_tree/videoctrl/backup/backup_up.h"
