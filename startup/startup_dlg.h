// The start-up dialog: one line of text and an OK button, worded in the language that the
// settings name. OK starts the sibling program and ends the dialog; closing it any other way
// (Escape, the close message) ends it without starting anything.
//
// The dialog is a top-level window with two child items, run modally by its own message loop.
#pragma once
#include <functional>
#include <string>

#include "platform/win/window_impl.h"
#include "startup/dialog_items.h"
#include "startup/setup_record.h"

class CStartupDlg : public CWindowImpl<CStartupDlg> {
 public:
  static constexpr int kTextId = 1000;
  static constexpr int kIconId = -1;

  // Takes the language files and the sibling program from the program's own folder.
  CStartupDlg();
  // The same, from the given folders (system form, with their trailing separator).
  CStartupDlg(std::u16string programFolder, std::u16string siblingFolder);
  ~CStartupDlg() override;

  // Shows the dialog and runs it until it ends; returns IDOK or IDCANCEL.
  INT_PTR DoModal();
  void EndDialog(INT_PTR result);

  // Called once the dialog is initialised and shown, before its message loop runs; tests press
  // its buttons from here by posting messages.
  void SetShownHook(std::function<void(HWND)> hook) { m_shownHook = std::move(hook); }

  // 1 when the settings row was read, 0 when the defaults stand.
  int LoadSettings();
  const SetupRecord& Settings() const { return m_setup; }

  BEGIN_MSG_MAP(CStartupDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_PAINT, OnPaint)
    MESSAGE_HANDLER(WM_QUERYDRAGICON, OnQueryDragIcon)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnPaint(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnQueryDragIcon(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnCommand(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnKeyDown(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnClose(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  void OnBnClickedOk();

  bool CreateDialogWindow();
  void LoadLanguage();
  void RunModalLoop();

  std::u16string m_programFolder;
  std::u16string m_siblingFolder;
  bool m_siblingFromModule = false;
  HICON m_icon = nullptr;  // icon resource 128 of the program
  SetupRecord m_setup;
  std::function<void(HWND)> m_shownHook;
  bool m_ended = false;
  INT_PTR m_result = IDCANCEL;
};
