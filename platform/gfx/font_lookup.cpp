/*
 * Resolves font requests to font files through fontconfig, with every call made under one
 * process-wide mutex. FindFontFile and FindFontFileWithChar each build a pattern through
 * BasePattern (weight, slant, outline-only), add a family or a character set, and hand the pattern
 * to MatchLocked. MatchLocked starts fontconfig on first use, applies substitutions, and reads the
 * path, face index and weight from the best match. An atexit handler calls FcFini under the same
 * lock and sets g_finished, after which lookups return empty instead of reaching the finalised
 * library.
 */
#include "platform/gfx/font_lookup.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <mutex>

namespace gfx {
namespace {

// Never destroyed, so that lookups racing with process exit still find a lock.
std::mutex& FontconfigLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
// Set once FcFini has run. StartFontconfigLocked checks it, so no fontconfig call happens after
// shutdown.
bool g_finished = false;  // guarded by FontconfigLock()

// fontconfig's configuration is only freed by FcFini; without it every process that
// looked up a font would end with memory the leak checker reports.
void FinishFontconfig() {
  std::lock_guard<std::mutex> lock(FontconfigLock());
  g_finished = true;
  FcFini();
}

bool StartFontconfigLocked() {
  // The lambda runs once through static initialisation. If FcInit fails, started stays false, and
  // every later lookup returns empty without trying again.
  static bool started = [] {
    if (!FcInit()) return false;
    // The handler is registered only after FcInit succeeds, so FcFini never runs on a library that
    // was not initialised.
    std::atexit(&FinishFontconfig);
    return true;
  }();
  return started && !g_finished;
}

FcPattern* BasePattern(int weight, bool italic) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return nullptr;
  // The weight is taken on the OpenType 100..900 scale, and 0 or a negative value means regular
  // 400. It is converted to fontconfig's own scale before matching.
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight > 0 ? weight : 400));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // Asks for outline faces only, so bitmap-only fonts are not matched.
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  return pattern;
}

// Takes ownership of pattern and destroys it on every path. The caller must already hold
// FontconfigLock.
std::optional<FontFile> MatchLocked(FcPattern* pattern) {
  std::optional<FontFile> found;
  if (!pattern || !StartFontconfigLocked()) {
    if (pattern) FcPatternDestroy(pattern);
    return found;
  }
  // Configuration substitution, which resolves aliases, must come before default substitution,
  // which fills in whatever fields are still unset.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return found;
  FcChar8* file = nullptr;
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
    FontFile f;
    f.path = reinterpret_cast<const char*>(file);
    int index = 0, weight = FC_WEIGHT_REGULAR;
    // FC_INDEX picks the face inside a collection file and stays 0 when absent. The matched weight
    // is converted back to the 100..900 scale.
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) f.index = index;
    if (FcPatternGetInteger(match, FC_WEIGHT, 0, &weight) == FcResultMatch) f.weight = FcWeightToOpenType(weight);
    found = f;
  }
  FcPatternDestroy(match);
  return found;
}

}  // namespace

std::optional<FontFile> FindFontFile(const std::string& family, int weight, bool italic) {
  std::lock_guard<std::mutex> lock(FontconfigLock());
  FcPattern* pattern = BasePattern(weight, italic);
  // An empty family asks for the sans-serif alias. If BasePattern failed, MatchLocked receives
  // null and returns empty.
  if (pattern)
    FcPatternAddString(pattern, FC_FAMILY,
                       reinterpret_cast<const FcChar8*>(family.empty() ? "sans-serif" : family.c_str()));
  return MatchLocked(pattern);
}

std::optional<FontFile> FindFontFileWithChar(char32_t ch, int weight, bool italic) {
  std::lock_guard<std::mutex> lock(FontconfigLock());
  FcPattern* pattern = BasePattern(weight, italic);
  FcCharSet* chars = FcCharSetCreate();
  if (!pattern || !chars) {
    if (pattern) FcPatternDestroy(pattern);
    if (chars) FcCharSetDestroy(chars);
    return std::nullopt;
  }
  FcCharSetAddChar(chars, static_cast<FcChar32>(ch));
  FcPatternAddCharSet(pattern, FC_CHARSET, chars);
  // The pattern holds its own reference to the charset, so the local one can be released here.
  FcCharSetDestroy(chars);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  return MatchLocked(pattern);
}

}  // namespace gfx
