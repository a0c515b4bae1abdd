/*
 * Fixture that steers the preset lookup into a private folder through the environment. SetUp has
 * to run before root_ is used. The environment belongs to the whole process, so tests on this
 * fixture must not run in parallel threads.
 */
#pragma once
// A fresh folder for one test, removed afterwards, set as $APPDATA meanwhile.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace mrq_common::preset::testing {

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zel-preset-test-XXXXXX").string();
    // mkdtemp fills in the X characters in place, so it needs a writable buffer, and root_ is
    // taken from it afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    if (const char* v = std::getenv("APPDATA")) saved_appdata_ = v;
    ::setenv("APPDATA", root_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_appdata_) {
      ::setenv("APPDATA", saved_appdata_->c_str(), 1);
    } else {
      ::unsetenv("APPDATA");
    }
    std::error_code ec;
    // A test may have withdrawn access, which deletion needs; failures go to ec instead of
    // throwing.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(root_, ec);
  }

  static void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path root_;

 private:
  std::optional<std::string> saved_appdata_;
};

}  // namespace mrq_common::preset::testing
