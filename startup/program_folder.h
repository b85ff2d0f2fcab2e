// The folder of the running program, in the system's form with its trailing separator
// ("...\"), where the program's language files and its sibling programs lie.
#pragma once
#include <string>

// Taken once and kept for the life of the program. Empty when the program's path is unknown.
const std::u16string& GetProgramFolder();
// Taken anew on every call; cut after the last '\', or after the last '/' when there is none.
// Empty when the program's path is unknown.
std::u16string GetModuleFolder();
