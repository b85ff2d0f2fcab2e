// The start-up program: shows the start-up dialog once and ends.
#pragma once
#include <string>

class CStartupApp {
 public:
  // Runs the dialog modally; returns FALSE, so that the program ends after it.
  int InitInstance();
  // Without a display the dialog is answered from the terminal (terminal_prompt.h).
  void AnswerFromTerminal(bool terminal) { m_terminal = terminal; }

 private:
  std::u16string m_registryKey;  // named as the application's key; nothing is stored under it
  bool m_terminal = false;
};

extern CStartupApp theApp;
