/*
 * Builds a test's directory from entries, and reads it back as a map of names to kind, mode and
 * bytes, so that comparing two such maps shows what a run changed. The TempDir object owns the
 * directory from construction to destruction. Setup helpers and the snapshot throw on failure,
 * whereas Read only records a test failure. Links are examined themselves and not followed when
 * entries are classified.
 */
#include "support/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>
#include <system_error>

namespace quelbra::test {

namespace {

[[noreturn]] void Fatal(const std::string& what) { throw std::runtime_error("test directory: " + what); }

std::string ReadWholeFile(const std::filesystem::path& path) {
  // O_NOFOLLOW and O_NONBLOCK matter if the entry is replaced after its lstat: a link then fails
  // to open, and a FIFO can't block the open.
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (descriptor < 0) Fatal("open " + path.string() + ": " + std::strerror(errno));
  struct stat status {};
  if (fstat(descriptor, &status) != 0) Fatal("fstat " + path.string() + ": " + std::strerror(errno));
  std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = pread(descriptor, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fatal("read " + path.string() + ": " + std::strerror(errno));
    // The file got shorter after fstat; the resize below cuts the string to what was read. Bytes
    // added after fstat are left out.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  close(descriptor);
  return bytes;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

Entry File(std::string name, std::string bytes) { return Entry{std::move(name), std::move(bytes)}; }

Entry ReadOnlyFile(std::string name, std::string bytes) {
  return Entry{std::move(name), std::move(bytes), Entry::Kind::File, 0444};
}

Entry Directory(std::string name) { return Entry{std::move(name), "", Entry::Kind::Directory, 0755}; }

std::string PatternBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  // The same size and seed give the same bytes on every run; seed + 1 keeps seed 0 from starting
  // at state 0.
  std::uint32_t state = 0x9E3779B9u * (seed + 1);
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    // The top byte is used because the low bits of such a generator modulo 2^32 repeat after short
    // periods.
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

void PrintTo(const EntryState& state, std::ostream* out) {
  *out << state.kind << " mode " << std::oct << state.mode << std::dec << ", " << state.bytes.size()
       << " bytes";
  if (!state.bytes.empty()) {
    *out << " [";
    for (std::size_t i = 0; i < std::min<std::size_t>(state.bytes.size(), 16); ++i) {
      *out << (i ? " " : "") << std::hex << std::setw(2) << std::setfill('0')
           << static_cast<int>(static_cast<unsigned char>(state.bytes[i])) << std::dec;
    }
    *out << (state.bytes.size() > 16 ? " ...]" : "]");
  }
}

TempDir::TempDir() {
  std::string pattern = "/tmp/quelbra-test-XXXXXX";
  // mkdtemp replaces the X's in the string itself, so pattern holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) Fatal(std::string("mkdtemp: ") + std::strerror(errno));
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::Create(const Entry& entry) const {
  if (entry.kind == Entry::Kind::Directory) {
    MakeDirectory(entry.name);
  } else {
    Write(entry.name, entry.bytes);
  }
  // The mode comes last: a 0444 file must be written before it loses its write permission, and
  // chmod, unlike creation, isn't reduced by the umask.
  SetMode(entry.name, entry.mode);
}

void TempDir::Create(const std::vector<Entry>& entries) const {
  for (const Entry& entry : entries) Create(entry);
}

void TempDir::Write(std::string_view name, std::string_view bytes) const {
  std::ofstream file(path_ / name, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a write that fails only then is still seen by the check.
  file.close();
  if (!file) Fatal("cannot write " + std::string(name));
}

void TempDir::MakeDirectory(std::string_view name) const {
  std::error_code error;
  // An existing directory also counts as failure, since create_directory then returns false
  // without an error.
  if (!std::filesystem::create_directory(path_ / name, error)) Fatal("cannot create " + std::string(name));
}

void TempDir::SetMode(std::string_view name, mode_t mode) const {
  if (chmod((path_ / name).c_str(), mode) != 0)
    Fatal("chmod " + std::string(name) + ": " + std::strerror(errno));
}

std::string TempDir::Read(std::string_view name) const {
  std::ifstream file(path_ / name, std::ios::binary);
  if (!file) {
    ADD_FAILURE() << "cannot read " << name;
    return "";
  }
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool TempDir::IsFile(std::string_view name) const {
  std::error_code error;
  // A link to a file isn't a file here, and a missing name gives false without throwing.
  return std::filesystem::is_regular_file(std::filesystem::symlink_status(path_ / name, error));
}

bool TempDir::IsDirectory(std::string_view name) const {
  std::error_code error;
  return std::filesystem::is_directory(std::filesystem::symlink_status(path_ / name, error));
}

std::vector<std::string> TempDir::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> TempDir::LowerNames() const {
  std::vector<std::string> names = Names();
  for (std::string& name : names) name = Lower(name);
  // Lower-casing can break the order: "B", "a" is sorted, but "b", "a" is not.
  std::sort(names.begin(), names.end());
  return names;
}

Snapshot TempDir::Take() const { return ReadDirectory(path_); }

Snapshot ReadDirectory(const std::filesystem::path& directory) {
  Snapshot snapshot;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    struct stat status {};
    if (lstat(entry.path().c_str(), &status) != 0)
      Fatal("lstat " + entry.path().string() + ": " + std::strerror(errno));
    EntryState state;
    // Keeps the set-user-ID, set-group-ID and sticky bits as well as the nine permission bits.
    state.mode = status.st_mode & 07777;
    if (S_ISREG(status.st_mode)) {
      state.kind = 'f';
      state.bytes = ReadWholeFile(entry.path());
    } else if (S_ISDIR(status.st_mode)) {
      state.kind = 'd';
    } else if (S_ISLNK(status.st_mode)) {
      state.kind = 'l';
    } else if (S_ISFIFO(status.st_mode)) {
      state.kind = 'p';
    }
    snapshot[name] = std::move(state);
  }
  return snapshot;
}

}  // namespace quelbra::test
