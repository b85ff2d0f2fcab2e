// Activation of the parameter sets named by a slice (see activation.cpp).
#pragma once
#include <cstdint>

struct AvcContext;

// pps_id must name a stored set whose sequence set is stored.
void avcdec_activate_parameter_sets(AvcContext* ctx, uint32_t pps_id);
