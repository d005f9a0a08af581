// Another run's lock on a game directory, for the tests of the stop that it makes.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "e2e/background_run.h"

namespace quelbra::test {

// Holds the lock as another run would: on the directory's own descriptor, or for the Windows
// build, in another Windows program that takes it as the program does.
class HeldLock {
 public:
  explicit HeldLock(const std::filesystem::path& directory) {
    if (TestingWindowsBuild()) {
      holder_.emplace(WindowsHelper("hold-lock.exe", {}), directory, "held");
      EXPECT_TRUE(holder_->Ready());
      return;
    }
    descriptor_ = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(descriptor_, 0);
    EXPECT_EQ(flock(descriptor_, LOCK_EX | LOCK_NB), 0);
  }
  ~HeldLock() {
    if (descriptor_ >= 0) close(descriptor_);
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int descriptor_ = -1;
  std::optional<BackgroundRun> holder_;
};

}  // namespace quelbra::test
