/*
 * Shows the start-up dialog's two texts on the terminal and turns single key presses read from a
 * file descriptor into messages posted to the dialog. The constructor prints the prompt, puts a
 * terminal input into non-canonical, no-echo mode after saving its settings, and starts a reader
 * thread. The destructor raises the stop flag, joins the thread and then restores the settings.
 * The reader posts WM_KEYDOWN for Enter or Escape, or WM_CLOSE when input ends or fails, and
 * returns after any of these, so at most one message is posted per prompt.
 */
#include "startup/terminal_prompt.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/win/key_input.h"
#include "platform/win/utf.h"
#include "platform/win/window.h"
#include "startup/dialog_items.h"
#include "startup/startup_dlg.h"

namespace {

constexpr int kPollMs = 100;
// m_saved holds 64 bytes, and both memcpy calls copy sizeof(termios) bytes into or out of it.
static_assert(sizeof(termios) <= 64, "terminal settings do not fit");

std::string ItemTextUtf8(HWND dialog, int id) {
  WCHAR text[512]{};
  GetWindowTextW(GetDlgItem(dialog, id), text, 512);
  // At most 511 UTF-16 units are read; a failed conversion gives the empty string.
  return winplat::Utf16ToUtf8(text, true).value_or(std::string());
}

}  // namespace

std::string TerminalPrompt::Text(HWND dialog) {
  return ItemTextUtf8(dialog, CStartupDlg::kTextId) + "\n[ " + ItemTextUtf8(dialog, IDOK) + " ]  (Enter: OK, Esc: close)\n";
}

TerminalPrompt::TerminalPrompt(HWND dialog, int input) : m_dialog(dialog), m_input(input) {
  const std::string text = Text(dialog);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  // m_restore is true only when the input is a terminal and the new settings took effect;
  // otherwise the destructor leaves the terminal untouched.
  m_restore = RawTerminal();
  m_reader = std::thread(&TerminalPrompt::Read, this);
}

TerminalPrompt::~TerminalPrompt() {
  m_stop.store(true);
  // The reader checks m_stop after each poll, so the join waits about one 100 ms interval at most
  // while no input arrives.
  if (m_reader.joinable()) m_reader.join();
  RestoreTerminal();
}

// On a terminal, single key presses without echo, so Escape arrives on its own.
bool TerminalPrompt::RawTerminal() {
  termios settings{};
  if (!isatty(m_input) || tcgetattr(m_input, &settings) != 0) return false;
  std::memcpy(m_saved, &settings, sizeof settings);
  settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return tcsetattr(m_input, TCSANOW, &settings) == 0;
}

void TerminalPrompt::RestoreTerminal() {
  if (!m_restore) return;
  termios settings{};
  std::memcpy(&settings, m_saved, sizeof settings);
  tcsetattr(m_input, TCSANOW, &settings);
  m_restore = false;
}

void TerminalPrompt::Read() {
  while (!m_stop.load()) {
    pollfd waiting{m_input, POLLIN, 0};
    const int ready = poll(&waiting, 1, kPollMs);
    // A poll failure other than an interruption falls through with ready below 0, so got becomes
    // -1 and it ends the prompt like the end of input.
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    unsigned char byte = 0;
    const ssize_t got = ready > 0 ? read(m_input, &byte, 1) : -1;
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      std::fputs("Startup: no input to answer the dialog; closed without starting anything\n", stderr);
      PostMessageW(m_dialog, WM_CLOSE, 0, 0);
      return;
    }
    // Every other byte, such as 'a', is ignored and the loop waits again.
    if (byte == '\n' || byte == '\r') {
      PostMessageW(m_dialog, WM_KEYDOWN, VK_RETURN, 0);
      return;
    }
    if (byte == 0x1B) {
      PostMessageW(m_dialog, WM_KEYDOWN, VK_ESCAPE, 0);
      return;
    }
  }
}
