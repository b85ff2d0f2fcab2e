// Startup: reads the viewer's settings, shows the start-up dialog in the chosen language and,
// on OK, starts the program that removes the viewer's controls. Takes no arguments.
// Without a display the dialog's texts go to the terminal, which answers it; SIGINT, SIGTERM
// and SIGHUP (the terminal closed) close the dialog like its close button; so does a window
// destroyed from outside. A lost display closes it too, and the program ends with status 1.
#include <cstdio>

#include "platform/gfx/screen_output.h"
#include "platform/win/quit_signals.h"
#include "startup/startup_app.h"

int main() {
  QuitMessageLoopOnSignals();
  theApp.AnswerFromTerminal(!gfx::EnableScreenOutput());
  theApp.InitInstance();
  gfx::DisableScreenOutput();
  // The dialog was closed for it, nothing started: the user never answered.
  if (gfx::ScreenOutputLost()) {
    std::fputs("Startup: the connection to the display was lost\n", stderr);
    return 1;
  }
  return 0;
}
