// Starts the sibling program that removes the viewer's controls from the machine.
#pragma once
#include <string>

#include "platform/win/types.h"

inline constexpr const char16_t* kSiblingProgramName = u"Clearkit.exe";

// Starts `folder` + "Clearkit.exe" asking for elevation, with no arguments and without a shell.
// The folder is the program's own folder with its trailing separator; an empty folder starts
// nothing, so that no program of that name is looked up elsewhere. Returns whether it started.
BOOL StartSiblingProgram(const std::u16string& folder);
