#include "startup/startup_app.h"

#include <unistd.h>

#include <memory>

#include "startup/startup_dlg.h"
#include "startup/terminal_prompt.h"

CStartupApp theApp;

int CStartupApp::InitInstance() {
  m_registryKey = u"로컬 응용 프로그램 마법사에서 생성된 응용 프로그램";
  CStartupDlg dialog;
  std::unique_ptr<TerminalPrompt> prompt;
  if (m_terminal)
    dialog.SetShownHook([&](HWND shown) { prompt = std::make_unique<TerminalPrompt>(shown, STDIN_FILENO); });
  dialog.DoModal();  // its result does not matter: either way the program ends
  return 0;
}
