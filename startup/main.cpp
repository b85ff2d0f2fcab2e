// Startup: reads the viewer's settings, shows the start-up dialog in the chosen language and,
// on OK, starts the program that removes the viewer's controls. Takes no arguments.
#include "platform/gfx/screen_output.h"
#include "startup/startup_app.h"

int main() {
  gfx::EnableScreenOutput();  // shows the dialog where a display is reachable
  theApp.InitInstance();
  return 0;
}
