// Everything a user of the graphics layer includes: the device and its surfaces, device
// fonts, loading surfaces from memory, monitors, 2D drawing on drawing contexts and BMP files.
#pragma once
#include "platform/gfx/bmp.h"
#include "platform/gfx/d3dx_font.h"
#include "platform/gfx/d3dx_surface.h"
#include "platform/gfx/device.h"
#include "platform/gfx/direct3d.h"
#include "platform/gfx/gdi.h"
#include "platform/gfx/monitor.h"
#include "platform/gfx/surface.h"
