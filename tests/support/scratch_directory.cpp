/*
 * Gives each in-process test a directory of its own by making it the process's current directory,
 * so the bare file names that the helpers take resolve inside it. Setup remembers the earlier
 * directory, and teardown returns there before deleting. The helpers that change files end by
 * dropping what `directory` has read.
 */
#include "support/scratch_directory.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

namespace quelbra::test {

void ScratchDirectory::SetUp() {
  previous_ = std::filesystem::current_path();
  std::random_device random;
  for (int attempt = 0; path_.empty(); ++attempt) {
    ASSERT_LT(attempt, 100) << "no fresh directory could be made";
    auto candidate = std::filesystem::temp_directory_path() / ("quelbra-unit-" + std::to_string(random()));
    // create_directory returns false when the name is taken, so path_ stays empty and another
    // random number is tried; other errors throw.
    if (std::filesystem::create_directory(candidate)) path_ = candidate;
  }
  std::filesystem::current_path(path_);
  directory.Forget();
}

void ScratchDirectory::TearDown() {
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  // Owner rights come back first, since entries can't be removed from a directory whose write
  // permission a test took away; errors don't fail the teardown.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(path_, ignored);
  directory.Forget();
}

void ScratchDirectory::WriteBytes(const std::string& name, const std::vector<unsigned char>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  directory.Forget();
}

std::vector<unsigned char> ScratchDirectory::ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ScratchDirectory::MakeReadOnly(const std::string& name) {
  using std::filesystem::perms;
  std::filesystem::permissions(name, perms::owner_write | perms::group_write | perms::others_write,
                               std::filesystem::perm_options::remove);
  directory.Forget();
}

std::vector<std::string> ScratchDirectory::Names() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quelbra::test
