#include <dirent.h>

#include <cerrno>
#include <set>

#include "support/faulty_main/open_files.h"

namespace quelbra::test {

namespace {

std::set<int> descriptorsAtStart;

std::set<int> OpenDescriptors() {
  std::set<int> descriptors;
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) return descriptors;
  const int own = dirfd(directory);
  while (const dirent* entry = readdir(directory)) {
    char* end = nullptr;
    const long descriptor = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0' && descriptor != own)
      descriptors.insert(static_cast<int>(descriptor));
  }
  closedir(directory);
  return descriptors;
}

}  // namespace

const int kInputOutputError = EIO;

void NoteOpenFilesAtStart() { descriptorsAtStart = OpenDescriptors(); }

std::string FilesOpenedSinceStart() {
  std::string open;
  for (const int descriptor : OpenDescriptors()) {
    if (descriptorsAtStart.count(descriptor) == 0) open += " " + std::to_string(descriptor);
  }
  return open;
}

std::FILE* OpenReport(const std::string& path) { return std::fopen(path.c_str(), "we"); }

}  // namespace quelbra::test
