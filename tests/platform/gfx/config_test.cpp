// The adapters the environment describes: a value that is none of those allowed is not taken,
// and standard error says so once, naming the values allowed and what is used instead.
#include "platform/gfx/gfx_config.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/gfx/pixel_format.h"
#include "tests/support/scoped_env.h"

namespace {

using testsupport::ScopedEnv;

// Expected result of one case: how many adapters CurrentAdapters returns, and the display format
// and checked surface formats that every one of them must carry.
struct Adapters {
  size_t count;
  D3DFORMAT display;
  std::vector<D3DFORMAT> surfaces;
};

// Surface formats used when GFX_SURFACE_FORMATS is refused; the refusal text spells them out in
// this order as YUY2,X8R8G8B8,R5G6B5,R8G8B8.
const std::vector<D3DFORMAT> kDefaultSurfaces = {D3DFMT_YUY2, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_R8G8B8};

TEST(GfxConfig, EnvironmentValuesAreTakenOrRefusedWithTheValuesAllowed) {
  // Worked cases: "9" lies outside 0..8 and "two" is no number, so 1 adapter is used; "23" is
  // taken as the number of R5G6B5; "YUY2" is a known format but not a display format, so it is
  // refused; one bad entry in "YUY2,nonsense" refuses the whole list; "" gives an empty list.
  struct Case {
    const char* name;
    const char* value;
    Adapters adapters;
    std::string said;  // after "<program>: "; empty: nothing
  } const cases[] = {
      {"GFX_ADAPTER_COUNT", "2", {2, D3DFMT_X8R8G8B8, kDefaultSurfaces}, ""},
      {"GFX_ADAPTER_COUNT", "0", {0, D3DFMT_X8R8G8B8, kDefaultSurfaces}, ""},
      {"GFX_ADAPTER_COUNT",
       "9",
       {1, D3DFMT_X8R8G8B8, kDefaultSurfaces},
       "GFX_ADAPTER_COUNT=9 is not taken: it takes a number of adapters from 0 to 8; 1 is used\n"},
      {"GFX_ADAPTER_COUNT",
       "two",
       {1, D3DFMT_X8R8G8B8, kDefaultSurfaces},
       "GFX_ADAPTER_COUNT=two is not taken: it takes a number of adapters from 0 to 8; 1 is used\n"},
      {"GFX_DISPLAY_FORMAT", "R5G6B5", {1, D3DFMT_R5G6B5, kDefaultSurfaces}, ""},
      {"GFX_DISPLAY_FORMAT", "23", {1, D3DFMT_R5G6B5, kDefaultSurfaces}, ""},
      {"GFX_DISPLAY_FORMAT",
       "bogus",
       {1, D3DFMT_X8R8G8B8, kDefaultSurfaces},
       "GFX_DISPLAY_FORMAT=bogus is not taken: it takes one of X8R8G8B8 (22), R5G6B5 (23); X8R8G8B8 is used\n"},
      {"GFX_DISPLAY_FORMAT",
       "YUY2",
       {1, D3DFMT_X8R8G8B8, kDefaultSurfaces},
       "GFX_DISPLAY_FORMAT=YUY2 is not taken: it takes one of X8R8G8B8 (22), R5G6B5 (23); X8R8G8B8 is used\n"},
      {"GFX_SURFACE_FORMATS", "YUY2,R5G6B5", {1, D3DFMT_X8R8G8B8, {D3DFMT_YUY2, D3DFMT_R5G6B5}}, ""},
      {"GFX_SURFACE_FORMATS", "", {1, D3DFMT_X8R8G8B8, {}}, ""},  // none passes the check
      {"GFX_SURFACE_FORMATS",
       "nonsense",
       {1, D3DFMT_X8R8G8B8, kDefaultSurfaces},
       "GFX_SURFACE_FORMATS=nonsense is not taken: it takes a comma-separated list of X8R8G8B8 (22), A8R8G8B8 "
       "(21), R5G6B5 (23), R8G8B8 (20), YUY2 (844715353); YUY2,X8R8G8B8,R5G6B5,R8G8B8 is used\n"},
      {"GFX_SURFACE_FORMATS",
       "YUY2,nonsense",
       {1, D3DFMT_X8R8G8B8, kDefaultSurfaces},
       "GFX_SURFACE_FORMATS=YUY2,nonsense is not taken: it takes a comma-separated list of X8R8G8B8 (22), A8R8G8B8 "
       "(21), R5G6B5 (23), R8G8B8 (20), YUY2 (844715353); YUY2,X8R8G8B8,R5G6B5,R8G8B8 is used\n"},
  };
  // Called once before the loop; each case then depends only on the variable it sets when
  // CurrentAdapters reads the environment.
  gfx::testing::ResetAdapters();
  for (const Case& c : cases) {
    // A failure is labelled with the setting, for example "GFX_ADAPTER_COUNT=9".
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    const ScopedEnv setting(c.name, c.value);
    // The capture spans both reads, so a message printed again on the second read would show up
    // twice in the string and fail the comparison below.
    testing::internal::CaptureStderr();
    const std::vector<gfx::AdapterConfig> adapters = gfx::CurrentAdapters();
    gfx::CurrentAdapters();  // read again: said once
    const std::string said = testing::internal::GetCapturedStderr();
    // A message is expected to start with the short program name and ": "; a case with an empty
    // text expects nothing on standard error.
    EXPECT_EQ(said, c.said.empty() ? "" : std::string(program_invocation_short_name) + ": " + c.said);
    // ASSERT stops the test on a wrong count; with "0" the vector is empty and the loop below
    // checks nothing.
    ASSERT_EQ(adapters.size(), c.adapters.count);
    for (const gfx::AdapterConfig& adapter : adapters) {
      EXPECT_EQ(adapter.displayFormat, c.adapters.display);
      EXPECT_EQ(adapter.checkedFormats, c.adapters.surfaces);
    }
  }
}

}  // namespace
