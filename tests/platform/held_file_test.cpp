// The look whether another program holds a file open, on Linux: a write lease taken and let go
// at once, which only a file that no other descriptor holds is granted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "platform/directory.h"
#include "platform/file.h"
#include "platform/run_time_error.h"
#include "platform/system_call.h"
#include "support/scratch_directory.h"

namespace quelbra {
namespace {

bool LeasesEnabled() {
  std::ifstream setting("/proc/sys/fs/leases-enable");
  int enabled = 1;
  setting >> enabled;
  return enabled != 0;
}

bool Refused(const Directory& directory, std::string_view name) {
  try {
    directory.RefuseIfHeldByAnother(name);
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.number, ErrorNumber::PermissionDenied);
    // The fact alone: what the operator does about it is the driver's to say.
    EXPECT_EQ(error.cause, ErrorCause::HeldByAnother);
    EXPECT_EQ(error.reason, "users.dat is open in another program");
    return true;
  }
  return false;
}

// A process of its own with the file open until it is ended.
class OtherHolder {
 public:
  OtherHolder(const char* name, int flags) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_ = fork();
    if (pid_ == 0) {
      const int descriptor = open(name, flags);
      if (write(ready[1], descriptor >= 0 ? "y" : "n", 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char answer = 'n';
    EXPECT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    EXPECT_EQ(answer, 'y');
  }
  ~OtherHolder() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  OtherHolder(const OtherHolder&) = delete;
  OtherHolder& operator=(const OtherHolder&) = delete;

 private:
  pid_t pid_ = -1;
};

class HeldFileTest : public test::ScratchDirectory {
 protected:
  void SetUp() override {
    ScratchDirectory::SetUp();
    WriteBytes("USERS.DAT", {1, 2, 3});
  }
  void TearDown() override {
    SetFaultHook(nullptr);
    ScratchDirectory::TearDown();
  }
};

TEST_F(HeldFileTest, AFileOpenInAnotherProcessIsRefusedUnderItsStoredName) {
  if (!LeasesEnabled()) GTEST_SKIP() << "leases are turned off on this machine (fs.leases-enable)";
  EXPECT_FALSE(Refused(directory, "users.dat"));
  {
    const OtherHolder reader("USERS.DAT", O_RDONLY);
    EXPECT_TRUE(Refused(directory, "users.dat"));
  }
  {
    const OtherHolder writer("USERS.DAT", O_RDWR);
    EXPECT_TRUE(Refused(directory, "users.dat"));
  }
  EXPECT_FALSE(Refused(directory, "users.dat")) << "the look left something behind";
  EXPECT_FALSE(Refused(directory, "absent.dat"));
}

// What the system answers each step of the look, and whether the run is stopped: only a lease
// refused because the file is open elsewhere, or an open turned away by another's lease, is a
// file held; anything else cannot tell, and the run goes on.
struct AnswerCase {
  const char* name;
  int call;  // of the look's calls: 1 open, 2 the lease's signal, 3 the lease
  int error;
  bool refused;
};

void PrintTo(const AnswerCase& row, std::ostream* out) { *out << row.name; }

const AnswerCase kAnswers[] = {
    {"OpenTurnedAwayByAnothersLease", 1, EWOULDBLOCK, true},
    {"OpenRefused", 1, EACCES, false},
    {"OpenFailingOnTheDisk", 1, EIO, false},
    {"NoSignalForTheLeaseBreak", 2, EINVAL, false},
    {"LeaseRefusedAsTheFileIsOpen", 3, EAGAIN, true},
    {"LeaseRefusedToAnotherOwner", 3, EACCES, false},
    {"NoLeasesOnTheFileSystemOrTurnedOff", 3, EINVAL, false},
};

int failCall = 0;
int failError = 0;
int probeCalls = 0;

class SystemAnswer : public HeldFileTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(SystemAnswer, DecidesWhetherTheRunStops) {
  failCall = GetParam().call;
  failError = GetParam().error;
  probeCalls = 0;
  SetFaultHook([](SystemCallKind kind) {
    return kind == SystemCallKind::Probe && ++probeCalls == failCall ? failError : 0;
  });
  EXPECT_EQ(Refused(directory, "users.dat"), GetParam().refused);
}

INSTANTIATE_TEST_SUITE_P(Answers, SystemAnswer, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

// Another program that opens the file while the look holds its lease breaks it, which the system
// tells the holder with a signal; the default one, SIGIO, would end the run.
pid_t opener = -1;
bool openerWaited = false;

bool Asleep(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(status, line);
  const auto end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

int OpenWhileTheLeaseIsHeld(SystemCallKind kind) {
  // The fourth call of the look lets go of the lease: the lease is held up to it.
  if (kind != SystemCallKind::Probe || ++probeCalls != 4) return 0;
  opener = fork();
  if (opener == 0) _exit(open("USERS.DAT", O_RDONLY) >= 0 ? 0 : 1);
  for (int tries = 0; tries < 300 && !openerWaited; ++tries) {
    openerWaited = Asleep(opener);
    if (!openerWaited) usleep(10000);
  }
  usleep(20000);
  return 0;
}

TEST_F(HeldFileTest, AnOpenDuringTheLookDoesNotEndTheRun) {
  if (!LeasesEnabled()) GTEST_SKIP() << "leases are turned off on this machine (fs.leases-enable)";
  const pid_t looker = fork();
  if (looker == 0) {
    probeCalls = 0;
    SetFaultHook(OpenWhileTheLeaseIsHeld);
    const bool refused = Refused(directory, "users.dat");
    int status = 0;
    waitpid(opener, &status, 0);
    _exit(refused ? 3 : !openerWaited ? 4 : WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(looker, &status, 0), looker);
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "3: refused, 4: the other open never waited for the lease, 5: it failed";
}

}  // namespace
}  // namespace quelbra
