#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error_numbers.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/status.h"
#include "platform/system_call.h"
#include "platform/system_files.h"
#include "platform/utf8.h"

namespace quelbra {

void RaiseSearchFailure() { RaiseForErrno(FileOperation::Search, {}); }

std::optional<struct stat> StatNoFollow(const std::string& name) {
  struct stat status {};
  if (SystemCall(SystemCallKind::Stat,
                 [&] { return fstatat(AT_FDCWD, name.c_str(), &status, AT_SYMLINK_NOFOLLOW); }) == 0) {
    return status;
  }
  return std::nullopt;
}

std::optional<struct statx> StatxNoFollow(const std::string& name) {
  struct statx status {};
  if (SystemCall(SystemCallKind::Stat, [&] {
        return statx(AT_FDCWD, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MODE | STATX_SIZE,
                     &status);
      }) == 0) {
    return status;
  }
  return std::nullopt;
}

Protection ProtectionOf(const struct statx& status) {
  const auto flags = status.stx_attributes & status.stx_attributes_mask;
  if ((flags & STATX_ATTR_IMMUTABLE) != 0) return Protection::Immutable;
  if ((flags & STATX_ATTR_APPEND) != 0) return Protection::AppendOnly;
  return Protection::None;
}

namespace {

// A listing is read whole before it is closed, so a failure to close it loses nothing. The stream
// is released whatever closedir reports, so the call is made before the seam can fail it.
void CloseDirectory(DIR* directory) {
  const int closed = closedir(directory);
  SystemCall(SystemCallKind::Close, [&] { return closed; });
}

std::vector<std::string> StoredNames() {
  // Closed without the seam only where an allocation fails midway.
  std::unique_ptr<DIR, int (*)(DIR*)> directory(
      SystemCall(SystemCallKind::ReadDirectory, [] { return opendir("."); }), &closedir);
  if (directory == nullptr) RaiseSearchFailure();
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = SystemCall(SystemCallKind::ReadDirectory, [&] { return readdir(directory.get()); });
    if (entry == nullptr) {
      if (errno != 0) {
        const int error = errno;
        CloseDirectory(directory.release());
        errno = error;
        RaiseSearchFailure();
      }
      break;
    }
    names.emplace_back(entry->d_name);
  }
  CloseDirectory(directory.release());
  return names;
}

// File systems that take names in any letter case for one: FAT, exFAT, NTFS and the network
// shares of Windows.
constexpr std::array<unsigned long, 7> kCaseIgnoringFileSystems = {
    MSDOS_SUPER_MAGIC,     0x2011BAB0 /* exFAT */, 0x5346544E /* NTFS */, 0x7366746E /* ntfs3 */,
    0xFF534D42 /* CIFS */, 0xFE534D42 /* SMB2 */,  SMB_SUPER_MAGIC};

std::string FlippedCase(const std::string& name) {
  std::string flipped = name;
  for (char& c : flipped) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return flipped;
}

constexpr unsigned long kFuseMagic = 0x65735546;

}  // namespace

namespace os {

std::vector<DirectoryEntry> ReadDirectory() {
  std::vector<DirectoryEntry> entries;
  for (auto& name : StoredNames()) {
    if (name == "." || name == "..") continue;
    const auto status = StatxNoFollow(name);
    if (!status) {
      if (errno == ENOENT) continue;  // gone since the directory was read
      RaiseSearchFailure();
    }
    DirectoryEntry entry;
    entry.kind = S_ISREG(status->stx_mode)   ? EntryKind::File
                 : S_ISDIR(status->stx_mode) ? EntryKind::Directory
                                             : EntryKind::Other;
    entry.hidden = name[0] == '.';
    entry.readOnly = (status->stx_mode & S_IWUSR) == 0;
    entry.protection = ProtectionOf(*status);
    if (entry.kind == EntryKind::File) entry.length = static_cast<std::uint64_t>(status->stx_size);
    entry.name = std::move(name);
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool IgnoresLetterCase(const std::vector<DirectoryEntry>& entries) {
  // The surest answer is the directory's own: one of its names, looked up in another letter
  // case, that is no other entry's name.
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const auto& entry : entries) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  for (const auto& entry : entries) {
    const std::string flipped = FlippedCase(entry.name);
    if (flipped == entry.name || std::binary_search(names.begin(), names.end(), flipped)) continue;
    // A name that the directory does not list but finds is the listed one in another letter
    // case. Inode numbers cannot tell: FUSE gives each spelling of a name its own.
    const auto original = StatNoFollow(entry.name);
    if (!original) {
      if (errno == ENOENT) continue;  // gone since the directory was read
      RaiseSearchFailure();
    }
    const auto other = StatNoFollow(flipped);
    if (!other && errno != ENOENT) RaiseSearchFailure();
    return other && (other->st_mode & S_IFMT) == (original->st_mode & S_IFMT) &&
           other->st_size == original->st_size;
  }
  // An empty directory, or one without letters in its names: what the file system is.
  struct statfs system {};
  if (SystemCall(SystemCallKind::Stat, [&] { return statfs(".", &system); }) != 0) RaiseSearchFailure();
  for (const unsigned long type : kCaseIgnoringFileSystems) {
    if (static_cast<unsigned long>(system.f_type) == type) return true;
  }
  if (static_cast<unsigned long>(system.f_type) == kFuseMagic && ExFatThroughFuse()) return true;
  const OwnedDescriptor directory = OpenCurrentDirectory(SystemCallKind::Open);
  if (!directory) return false;
  int flags = 0;
  const int got =
      SystemCall(SystemCallKind::Stat, [&] { return ioctl(directory.Get(), FS_IOC_GETFLAGS, &flags); });
  return got == 0 && (flags & FS_CASEFOLD_FL) != 0;
}

std::string FoldedName(std::string_view name) {
  // Every letter is folded, by the C library's Unicode tables; a byte that is no part of valid
  // UTF-8 stays as it is.
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::string folded;
  folded.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    // Folded by their form alone: an overlong form folds as the character it spells.
    const auto [code, length] = DecodeUtf8Form(name, at);
    if (length == 0) {
      folded += name[at++];
      continue;
    }
    if (code < 0x80) {
      folded += static_cast<char>(code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code);
    } else {
      const auto upper = unicode != static_cast<locale_t>(nullptr)
                             ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(code), unicode))
                             : code;
      if (upper < 0x80) {
        // A letter beyond ASCII whose capital is an ASCII one (ı, ſ) keeps a key apart from the
        // ASCII letter's: that capital in two bytes.
        folded += static_cast<char>(0xC0 | (upper >> 6));
        folded += static_cast<char>(0x80 | (upper & 0x3F));
      } else {
        AppendUtf8(folded, upper);
      }
    }
    at += length;
  }
  return folded;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) { return FoldedName(a) == FoldedName(b); }

}  // namespace os

}  // namespace quelbra
