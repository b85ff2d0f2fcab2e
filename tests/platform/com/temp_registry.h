// Points the registry at a fresh temporary folder for the life of a test.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/com/registry.h"

class TempRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "comreg.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    setenv("VIDRACK_REGISTRY_ROOT", root_.c_str(), 1);
    com::SetPerUserRegistration(false);
  }
  void TearDown() override {
    com::SetPerUserRegistration(false);
    unsetenv("VIDRACK_REGISTRY_ROOT");
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  std::string root_;
};
