// Builds without on-screen support: output can never be turned on.
#include "platform/gfx/screen_output.h"

namespace gfx {

bool EnableScreenOutput() { return false; }
void DisableScreenOutput() {}
bool ScreenOutputLost() { return false; }

}  // namespace gfx
