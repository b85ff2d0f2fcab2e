// Stand-in for a control header.
#pragma once
#include "avcdec/avcdec.h"
#include "videoctrl/backup/backup_up.h"
#include "videoctrl/display/display_ok.h"
