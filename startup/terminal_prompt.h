// The start-up dialog without a display: its two texts go to the terminal and the terminal's
// Enter and Escape answer it. A key read becomes the dialog's own WM_KEYDOWN (Enter is OK,
// Escape closes); the end of the input closes the dialog with a message, so the program never
// waits silently for input that cannot come.
#pragma once
#include <atomic>
#include <string>
#include <thread>

#include "platform/win/types.h"

class TerminalPrompt {
 public:
  // Prints the dialog's texts and starts reading `input` (a file descriptor).
  TerminalPrompt(HWND dialog, int input);
  // Stops reading and gives the terminal its settings back.
  ~TerminalPrompt();
  TerminalPrompt(const TerminalPrompt&) = delete;
  TerminalPrompt& operator=(const TerminalPrompt&) = delete;

  // The lines printed for the dialog, in UTF-8.
  static std::string Text(HWND dialog);

 private:
  void Read();
  bool RawTerminal();
  void RestoreTerminal();

  HWND m_dialog;
  int m_input;
  std::atomic<bool> m_stop{false};
  bool m_restore = false;
  unsigned char m_saved[64]{};  // the terminal's settings while they are changed
  std::thread m_reader;
};
