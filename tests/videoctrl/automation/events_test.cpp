#include "vidrack_library.h"
