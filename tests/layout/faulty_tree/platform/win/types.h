// Stand-in for the platform's types.
#pragma once
#include <stdint.h>
