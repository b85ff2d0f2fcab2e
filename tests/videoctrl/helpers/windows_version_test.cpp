#include "videoctrl/control/windows_version.h"

#include <gtest/gtest.h>

namespace {

// The platform layer reports an NT-family system of version 6, so the folders
// and dialogs of the newer platform generation are chosen.
TEST(IsVistaOrLater, TrueOnThePlatformLayer) { EXPECT_TRUE(IsVistaOrLater()); }

}  // namespace
