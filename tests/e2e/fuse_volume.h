// FAT and exFAT volumes of their own, mounted through FUSE (fusefat, exfat-fuse) for a test;
// where the machine has no FUSE or the tools, the volume says why, for the test to skip.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/upgrade_runs.h"

namespace quelbra::test {

inline bool HaveProgram(const std::string& name) {
  return RunCommand({"sh", "-c", "command -v " + name + " >/dev/null"}) == 0;
}

// A volume image of its own under `dir`, mounted on dir/volume for the life of the object.
class FuseVolume {
 public:
  enum class Kind { Fat, ExFat };

  FuseVolume(const std::filesystem::path& dir, Kind kind, const std::string& size = "16M")
      : mountPoint_(dir / "volume") {
    const std::filesystem::path image = dir / "volume.img";
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      skip_ = "no /dev/fuse";
      return;
    }
    const std::vector<std::string> tools =
        kind == Kind::Fat
            ? std::vector<std::string>{"mkfs.vfat", "fusefat", "fusermount"}
            : std::vector<std::string>{"mkfs.exfat", "mount.exfat-fuse", "losetup", "fusermount"};
    for (const std::string& tool : tools) {
      if (!HaveProgram(tool)) {
        skip_ = tool + " is not installed (scripts/setup installs it)";
        return;
      }
    }
    std::filesystem::create_directory(mountPoint_);
    if (RunCommand({"truncate", "-s", size, image.string()}) != 0) {
      skip_ = "no image file";
      return;
    }
    if (kind == Kind::Fat) {
      if (RunCommand({"sh", "-c", "mkfs.vfat '" + image.string() + "' >/dev/null"}) != 0 ||
          RunCommand({"sh", "-c",
                      "fusefat -o rw+ '" + image.string() + "' '" + mountPoint_.string() + "' >/dev/null"}) !=
              0) {
        skip_ = "fusefat could not mount a FAT image";
        return;
      }
    } else {
      const std::filesystem::path device = dir / "loop-device";
      if (RunCommand({"sh", "-c", "mkfs.exfat '" + image.string() + "' >/dev/null"}) != 0 ||
          RunCommand(
              {"sh", "-c", "losetup -f --show '" + image.string() + "' > '" + device.string() + "'"}) != 0) {
        skip_ = "no loop device for the exFAT image";
        return;
      }
      std::ifstream(device) >> loopDevice_;
      if (RunCommand({"sh", "-c",
                      "mount.exfat-fuse '" + loopDevice_ + "' '" + mountPoint_.string() + "' >/dev/null"}) !=
          0) {
        skip_ = "mount.exfat-fuse could not mount an exFAT image";
        return;
      }
    }
    mounted_ = true;
  }

  FuseVolume(const FuseVolume&) = delete;
  FuseVolume& operator=(const FuseVolume&) = delete;
  ~FuseVolume() {
    if (mounted_) RunCommand({"fusermount", "-u", mountPoint_.string()});
    if (!loopDevice_.empty()) RunCommand({"losetup", "-d", loopDevice_});
  }

  // Why the volume could not be had, or nothing.
  const std::string& SkipReason() const { return skip_; }
  const std::filesystem::path& Path() const { return mountPoint_; }

 private:
  std::filesystem::path mountPoint_;
  std::string loopDevice_;
  std::string skip_;
  bool mounted_ = false;
};

}  // namespace quelbra::test
