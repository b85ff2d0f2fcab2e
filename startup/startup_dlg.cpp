#include "startup/startup_dlg.h"

#include "platform/win/icon.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"
#include "startup/dialog_paint.h"
#include "startup/language_text.h"
#include "startup/program_folder.h"
#include "startup/settings_reader.h"
#include "startup/sibling_launch.h"
#include "startup/startup_icon.h"

namespace {

// Dialog units of the dialog's 9-point system font, in pixels: 4 horizontal units are 7
// pixels, 8 vertical units 15 pixels.
RECT DialogUnits(int x, int y, int width, int height) {
  auto px = [](int units) { return units * 7 / 4; };
  auto py = [](int units) { return units * 15 / 8; };
  return RECT{px(x), py(y), px(x + width), py(y + height)};
}

}  // namespace

CStartupDlg::CStartupDlg()
    : m_programFolder(GetProgramFolder()), m_siblingFromModule(true), m_icon(LoadStartupIcon()) {}

CStartupDlg::CStartupDlg(std::u16string programFolder, std::u16string siblingFolder)
    : m_programFolder(std::move(programFolder)), m_siblingFolder(std::move(siblingFolder)), m_icon(LoadStartupIcon()) {}

CStartupDlg::~CStartupDlg() {
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
}

int CStartupDlg::LoadSettings() { return LoadSetupRecord(m_setup); }

INT_PTR CStartupDlg::DoModal() {
  m_ended = false;
  m_result = IDCANCEL;
  if (!CreateDialogWindow()) return -1;
  SendMessage(WM_INITDIALOG, 0, 0);
  ShowWindow(SW_SHOW);
  Invalidate();
  if (m_shownHook) m_shownHook(m_hWnd);
  RunModalLoop();
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  return m_result;
}

bool CStartupDlg::CreateDialogWindow() {
  RECT frame = DialogUnits(0, 0, 202, 58);
  if (Create(nullptr, frame, u"Viewer", WS_POPUP | WS_CAPTION, WS_EX_APPWINDOW) == nullptr) return false;
  CreateDialogButton(m_hWnd, IDOK, DialogUnits(145, 37, 50, 14), u"OK");
  CreateDialogLabel(m_hWnd, kTextId, DialogUnits(31, 18, 140, 8), u"run erase activex program");
  CreateDialogLabel(m_hWnd, kIconId, DialogUnits(7, 15, 20, 20), nullptr);
  return true;
}

void CStartupDlg::RunModalLoop() {
  MSG message{};
  while (!m_ended) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      // A quit request ends the dialog like a close and stays queued for whoever runs next.
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    if (got == -1) break;
    DispatchMessageW(&message);
  }
}

void CStartupDlg::EndDialog(INT_PTR result) {
  m_result = result;
  m_ended = true;
  // Wakes the loop so that it sees the end at once.
  PostMessage(WM_NULL);
}

LRESULT CStartupDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  SendMessage(WM_SETICON, 1, reinterpret_cast<LPARAM>(m_icon));
  SendMessage(WM_SETICON, 0, reinterpret_cast<LPARAM>(m_icon));
  LoadSettings();
  LoadLanguage();
  const CLanguageText& texts = TheLanguageText();
  SetWindowTextW(GetDlgItem(m_hWnd, kTextId), texts.GetText(u"TEXT_RUN_AX").c_str());
  SetWindowTextW(GetDlgItem(m_hWnd, IDOK), texts.GetText(u"TEXT_OK").c_str());
  return TRUE;
}

void CStartupDlg::LoadLanguage() {
  CLanguageText& texts = TheLanguageText();
  const std::u16string english = m_programFolder + u"lang\\english.lan";
  if (m_programFolder.empty()) {
    // Without the program's folder the names would be taken from the working folder.
    texts.Load(std::u16string(), std::u16string());
  } else if (m_setup.language == u"Korean") {
    texts.Load(m_programFolder + u"lang\\korean.lan", english);
  } else if (m_setup.language == u"English") {
    texts.Load(english, english);
  } else {
    texts.Load(std::u16string(), std::u16string());  // names no language: nothing is loaded
  }
}

LRESULT CStartupDlg::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT paint{};
  BeginPaint(m_hWnd, &paint);
  if (IsIconic(m_hWnd)) {
    // Minimised, the dialog shows its icon centred on its erased background.
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(paint.hdc), 0);
    PaintMinimisedIcon(m_hWnd, m_icon);
  } else {
    PaintStartupDialog(m_hWnd);
  }
  EndPaint(m_hWnd, &paint);
  return 0;
}

LRESULT CStartupDlg::OnQueryDragIcon(UINT, WPARAM, LPARAM, BOOL&) { return reinterpret_cast<LRESULT>(m_icon); }

LRESULT CStartupDlg::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  if (id == IDOK && code == BN_CLICKED) {
    OnBnClickedOk();
  } else if (id == IDCANCEL) {
    EndDialog(IDCANCEL);
  } else {
    handled = FALSE;
  }
  return 0;
}

LRESULT CStartupDlg::OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam == VK_ESCAPE) {
    EndDialog(IDCANCEL);
  } else if (wParam == VK_RETURN) {
    OnBnClickedOk();  // OK is the default button
  } else {
    handled = FALSE;
  }
  return 0;
}

LRESULT CStartupDlg::OnClose(UINT, WPARAM, LPARAM, BOOL&) {
  EndDialog(IDCANCEL);
  return 0;
}

void CStartupDlg::OnBnClickedOk() {
  if (m_ended) return;
  // A failed start (no sibling, refused) is not reported: the dialog ends as after a start.
  StartSiblingProgram(m_siblingFromModule ? GetModuleFolder() : m_siblingFolder);
  EndDialog(IDOK);
}
