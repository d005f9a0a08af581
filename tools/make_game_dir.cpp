// make-game-dir: writes a game directory for demos, tests and benchmarks.
//
//   make-game-dir DIR [--records N] [--release 4.4a|4.5a] [--seed S] [--no-new]
//   make-game-dir --help
//
// DIR gets the six data files in the record layouts of the chosen release, N records each, and
// (unless --no-new) a .new file of a few v4.7a records beside each of them plus a help.new that
// has no .dat counterpart. The bytes are pseudo-random, fixed by the seed; records whose layout
// starts with a 30-byte text get a readable name there.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct DataFile {
  const char* stem;   // "spells" gives spells.dat and spells.new
  const char* title;  // readable name put in the leading text field
  bool leadingText;   // the layout starts with a 30-byte text
  int lengthV44;      // record length in v4.4a
  int lengthV45;      // record length in v4.5a
  int lengthV47;      // record length in v4.7a (the .new files)
};

constexpr DataFile kDataFiles[] = {
    {"spells", "Spell", true, 258, 216, 216},        {"monsters", "Monster", true, 186, 144, 144},
    {"nonplyrs", "Non-player", true, 186, 144, 144}, {"treasure", "Treasure", true, 150, 140, 140},
    {"rooms", "Room", false, 978, 978, 980},         {"users", "User", true, 1104, 1106, 1112},
};

constexpr int kLeadingTextLength = 30;
constexpr long kNewFileRecords = 3;
constexpr long kMaxRecords = 1'000'000;

// splitmix64: small, fast and the same on every platform, unlike the standard distributions.
class ByteSource {
 public:
  explicit ByteSource(std::uint64_t seed) : state_(seed) {}

  void Fill(char* bytes, std::size_t count) {
    std::size_t i = 0;
    while (i < count) {
      std::uint64_t word = Next();
      for (int k = 0; k < 8 && i < count; ++k, ++i) bytes[i] = static_cast<char>((word >> (8 * k)) & 0xFF);
    }
  }

 private:
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  std::uint64_t state_;
};

struct Options {
  std::filesystem::path directory;
  long records = 10;
  bool release45 = false;
  std::uint64_t seed = 1;
  bool withNewFiles = true;
};

// Status of a bad command line, as quelbra's own; a failure to write the files is 1.
constexpr int kUsageError = 2;

constexpr const char* kUsageLines[] = {
    "Usage: make-game-dir DIR [--records N] [--release 4.4a|4.5a] [--seed S] [--no-new]",
    "Writes a game directory DIR for demos and tests: the six data files in the record layouts",
    "of a release, N records each, and a .new file of the v4.7a layout beside each, plus help.new.",
    "",
    "  --records N      records in each data file, 0 to 1000000 (default 10)",
    "  --release R      the layouts of 4.4a (default) or 4.5a",
    "  --seed S         the pseudo-random bytes' seed, a number (default 1)",
    "  --no-new         no .new files",
    "  -h, --help       shows this and exits",
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "make-game-dir: %s\n", message.c_str());
  std::exit(1);
}

[[noreturn]] void Usage(const std::string& problem) {
  std::fprintf(stderr, "make-game-dir: %s\nTry 'make-game-dir --help'.\n", problem.c_str());
  std::exit(kUsageError);
}

[[noreturn]] void Help() {
  for (const char* line : kUsageLines) std::printf("%s\n", line);
  std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1);
}

std::optional<std::uint64_t> ParseNumber(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

Options ParseArguments(int argc, char** argv) {
  Options options;
  bool haveDirectory = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    auto value = [&]() -> std::string_view {
      if (i + 1 >= argc) Usage(std::string(argument) + " needs a value");
      return argv[++i];
    };
    if (argument == "--help" || argument == "-h") Help();
    if (argument == "--records") {
      auto number = ParseNumber(value());
      if (!number || *number > static_cast<std::uint64_t>(kMaxRecords)) {
        Usage("--records takes a number from 0 to " + std::to_string(kMaxRecords));
      }
      options.records = static_cast<long>(*number);
    } else if (argument == "--release") {
      std::string_view release = value();
      if (release == "4.4a") {
        options.release45 = false;
      } else if (release == "4.5a") {
        options.release45 = true;
      } else {
        Usage("--release takes 4.4a or 4.5a");
      }
    } else if (argument == "--seed") {
      auto number = ParseNumber(value());
      if (!number) Usage("--seed takes a non-negative number");
      options.seed = *number;
    } else if (argument == "--no-new") {
      options.withNewFiles = false;
    } else if (argument.starts_with("-") && argument != "-") {
      Usage("unknown option '" + std::string(argument) + "'");
    } else if (haveDirectory) {
      Usage("unexpected argument '" + std::string(argument) + "'");
    } else {
      options.directory = argument;
      haveDirectory = true;
    }
  }
  if (!haveDirectory) Usage("no directory given");
  return options;
}

class OutputFile {
 public:
  explicit OutputFile(const std::filesystem::path& path) : path_(path) {
    file_ = std::fopen(path.string().c_str(), "wb");
    if (file_ == nullptr) Fail("cannot create " + path.string() + ": " + std::strerror(errno));
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() {
    if (file_ != nullptr) std::fclose(file_);
  }

  void Write(const std::vector<char>& bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
      Fail("cannot write " + path_.string());
  }

  void Close() {
    int result = std::fclose(file_);
    file_ = nullptr;
    if (result != 0) Fail("cannot write " + path_.string());
  }

 private:
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
};

void WriteRecordFile(const std::filesystem::path& path, const DataFile& data, int recordLength, long records,
                     std::uint64_t seed) {
  ByteSource source(seed);
  OutputFile file(path);
  std::vector<char> record(static_cast<std::size_t>(recordLength));
  for (long n = 1; n <= records; ++n) {
    source.Fill(record.data(), record.size());
    if (data.leadingText) {
      std::string name = std::string(data.title) + " " + std::to_string(n);
      name.resize(kLeadingTextLength, ' ');
      std::memcpy(record.data(), name.data(), kLeadingTextLength);
    }
    file.Write(record);
  }
  file.Close();
}

void WriteHelpFile(const std::filesystem::path& path) {
  static constexpr std::string_view kText =
      "Help for v4.7a\r\n"
      "This file ships with the release and has no earlier counterpart.\r\n";
  OutputFile file(path);
  file.Write(std::vector<char>(kText.begin(), kText.end()));
  file.Close();
}

}  // namespace

int main(int argc, char** argv) {
  Options options = ParseArguments(argc, argv);

  std::error_code error;
  std::filesystem::create_directories(options.directory, error);
  if (error || !std::filesystem::is_directory(options.directory)) {
    Fail("cannot create directory " + options.directory.string() + (error ? ": " + error.message() : ""));
  }

  // Each file draws from its own stream, so one file's bytes do not depend on the others'.
  std::uint64_t stream = options.seed * 64;
  for (const DataFile& data : kDataFiles) {
    int length = options.release45 ? data.lengthV45 : data.lengthV44;
    WriteRecordFile(options.directory / (std::string(data.stem) + ".dat"), data, length, options.records,
                    stream++);
    if (options.withNewFiles) {
      WriteRecordFile(options.directory / (std::string(data.stem) + ".new"), data, data.lengthV47,
                      kNewFileRecords, stream);
    }
    stream++;
  }
  if (options.withNewFiles) WriteHelpFile(options.directory / "help.new");
  return 0;
}
