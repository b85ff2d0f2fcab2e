// The registrar: applies a registration script to the registry, or removes what it added.
//
// Script grammar (the form self-registering libraries carry):
//   HKCR { <key>... }                    roots: HKCR, HKCU, HKLM or their HKEY_ names
//   [NoRemove|ForceRemove|Delete] Name [= s 'text' | = d 'number'] [{ <key or value>... }]
//   val Name = s 'text' | d 'number'     a named value of the enclosing key
// Names are bare words or 'quoted' ('' is a quote); %NAME% is replaced by the caller's value
// (%% is a percent sign); an unknown variable is an error and nothing is written.
//
// Registering creates keys and values; ForceRemove deletes the key first; Delete deletes the
// key and does nothing else. Unregistering removes, depth first, the keys and values the
// script names, except NoRemove keys; a key that still has subkeys it did not add is kept.
#pragma once
#include <span>
#include <string>
#include <string_view>

#include "platform/com/hresult.h"

namespace com {

struct Replacement {
  std::string name;   // without the percent signs
  std::string value;
};

// Checks the script and its replacements without touching the registry.
HRESULT RegistrarCheck(std::string_view script, std::span<const Replacement> replacements);

HRESULT RegistrarApply(std::string_view script, std::span<const Replacement> replacements,
                       bool do_register);

}  // namespace com
