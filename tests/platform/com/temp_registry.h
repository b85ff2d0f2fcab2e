// Points the registry at a fresh temporary folder for the life of a test.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "platform/com/registry.h"
#include "tests/support/temp_dir.h"

class TempRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<testsupport::TempDir>("comreg");
    ASSERT_FALSE(folder_->path().empty());
    root_ = folder_->path().string();
    setenv("VIDRACK_REGISTRY_ROOT", root_.c_str(), 1);
    com::SetPerUserRegistration(false);
  }
  void TearDown() override {
    com::SetPerUserRegistration(false);
    unsetenv("VIDRACK_REGISTRY_ROOT");
    folder_.reset();
  }
  std::string root_;

 private:
  std::unique_ptr<testsupport::TempDir> folder_;
};
