// The start-up program: shows the start-up dialog once and ends.
#pragma once
#include <string>

class CStartupApp {
 public:
  // Runs the dialog modally; returns FALSE, so that the program ends after it.
  int InitInstance();

 private:
  std::u16string registryKey_;  // named as the application's key; nothing is stored under it
};

extern CStartupApp theApp;
