#include "startup/startup_app.h"

#include "startup/startup_dlg.h"

CStartupApp theApp;

int CStartupApp::InitInstance() {
  registryKey_ = u"로컬 응용 프로그램 마법사에서 생성된 응용 프로그램";
  CStartupDlg dialog;
  dialog.DoModal();  // its result does not matter: either way the program ends
  return 0;
}
