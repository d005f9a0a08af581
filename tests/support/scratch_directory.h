// A fresh temporary directory that in-process tests work in: the program's file operations act
// on the current directory, so the fixture enters it and leaves it again. The program reads the
// directory once: the helpers below that change it make `directory` read it again, and so must
// a test that changes it by other means (directory.Forget()).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/directory.h"

namespace quelbra::test {

class ScratchDirectory : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::filesystem::path& path() const { return path_; }
  void WriteBytes(const std::string& name, const std::vector<unsigned char>& bytes);
  static std::vector<unsigned char> ReadBytes(const std::string& name);
  // Clears the write permissions: the owner write bit, or the read-only attribute.
  void MakeReadOnly(const std::string& name);
  static std::vector<std::string> Names();

  // The scratch directory, as the program sees it.
  SystemDirectory directory;

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

}  // namespace quelbra::test
