// Built when the X11 development files are missing: SDL then runs on its other drivers only,
// and there is nothing of X11 to guard.
#include "platform/gfx/screen_x11.h"

namespace gfx::x11 {

void InstallErrorHandlers(void (*)()) {}
bool SurviveConnectionLoss() { return false; }
unsigned long WindowId(SDL_Window*) { return 0; }
unsigned long DestroyedWindow(const SDL_Event&) { return 0; }

}  // namespace gfx::x11
