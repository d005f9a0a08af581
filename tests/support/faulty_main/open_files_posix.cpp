/*
 * Finds descriptors opened since a noted moment by listing /proc/self/fd then and later and
 * comparing the numbers. NoteOpenFilesAtStart must run first: against an empty set, every
 * descriptor counts as new.
 */
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>

#include "support/faulty_main/open_files.h"

namespace quelbra::test {

namespace {

std::set<int> descriptorsAtStart;

std::set<int> OpenDescriptors() {
  std::set<int> descriptors;
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) return descriptors;
  // The listing has a descriptor of its own, which would otherwise show up as a file left open.
  const int own = dirfd(directory);
  while (const dirent* entry = readdir(directory)) {
    char* end = nullptr;
    const long descriptor = std::strtol(entry->d_name, &end, 10);
    // The entries . and .. are no whole numbers and drop out here.
    if (end != entry->d_name && *end == '\0' && descriptor != own)
      descriptors.insert(static_cast<int>(descriptor));
  }
  closedir(directory);
  return descriptors;
}

// Linux writes a line starting with lock: into fdinfo for a lock held through the descriptor.
bool HoldsLock(int descriptor) {
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(descriptor));
  std::string line;
  while (std::getline(info, line)) {
    if (line.starts_with("lock:")) return true;
  }
  return false;
}

}  // namespace

const int kInputOutputError = EIO;

void NoteOpenFilesAtStart() { descriptorsAtStart = OpenDescriptors(); }

OpenFiles FilesOpenedSinceStart() {
  OpenFiles files;
  for (const int descriptor : OpenDescriptors()) {
    if (descriptorsAtStart.count(descriptor) != 0) continue;
    (HoldsLock(descriptor) ? files.locked : files.open).append(" ").append(std::to_string(descriptor));
  }
  return files;
}

std::FILE* OpenReport(const std::string& path) { return std::fopen(path.c_str(), "we"); }

void DieAtOnce() {
  kill(getpid(), SIGKILL);
  // Keeps the promise not to return should kill fail.
  std::abort();
}

}  // namespace quelbra::test
