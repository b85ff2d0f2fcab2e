// Comparison of names the platform matches regardless of case (verbs, module names, file
// extensions, section names): only ASCII letters fold, as the system folds such names.
#pragma once
#include <string_view>

namespace winplat {

// Whether the two texts are equal once 'A'..'Z' are taken as 'a'..'z'.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace winplat
