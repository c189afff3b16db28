// Documents written for the user: replaced whole through an exclusive temporary file, never
// through a planted link; devices and pipes written into; anything else refused.
#include "platform/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/output_internal.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// A process id that no longer runs: a child that has ended and been waited for.
pid_t DeadPid() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

std::string TempOf(const std::string& name, long pid) {
  return name + ".flynote-" + std::to_string(pid) + ".tmp";
}

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.Enter("output"));
    dir_ = scratch_.path();
    platform::FailFileCallAt(0);
  }
  void TearDown() override {
    platform::FailFileCallAt(0);
    platform::SetDiskFullAfter(-1);
    scratch_.Leave();
  }
  // The names in the scratch folder, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  flynotetest::ScratchDir scratch_;
  fs::path dir_;
};

TEST_F(OutputTest, ANewFileIsWrittenAndAnOldOneReplacedWholeKeepingItsMode) {
  std::string error;
  ASSERT_TRUE(platform::WriteOutputFile(Path("new.csv"), "a,b\n", &error)) << error;
  EXPECT_EQ(ReadText(dir_ / "new.csv"), "a,b\n");

  WriteText(dir_ / "old.csv", "the old copy, longer than the new one\n");
  fs::permissions(dir_ / "old.csv", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(platform::WriteOutputFile(Path("old.csv"), "new\n", &error)) << error;
  EXPECT_EQ(ReadText(dir_ / "old.csv"), "new\n");
  EXPECT_EQ(fs::status(dir_ / "old.csv").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"new.csv", "old.csv"}));  // no temporary left

  // A link to a file replaces the file and stays a link.
  fs::create_symlink("old.csv", dir_ / "link.csv");
  ASSERT_TRUE(platform::WriteOutputFile(Path("link.csv"), "through the link\n", &error)) << error;
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.csv"));
  EXPECT_EQ(ReadText(dir_ / "old.csv"), "through the link\n");
}

TEST_F(OutputTest, APlantedTemporaryLinkIsNeverFollowed) {
  WriteText(dir_ / "victim", "precious");
  const std::string planted[] = {"out.csv.tmp", "out.csv.part", TempOf("out.csv", ::getpid()),
                                 TempOf("out.csv", DeadPid())};
  for (const std::string& name : planted) fs::create_symlink(dir_ / "victim", dir_ / name);
  std::string error;
  ASSERT_TRUE(platform::WriteOutputFile(Path("out.csv"), "export\n", &error)) << error;
  EXPECT_EQ(ReadText(dir_ / "victim"), "precious");
  EXPECT_EQ(ReadText(dir_ / "out.csv"), "export\n");
  EXPECT_FALSE(fs::is_symlink(dir_ / "out.csv"));
  // The links named as our temporary files are gone (the link, not its file); other names
  // are left alone.
  EXPECT_EQ(Entries(),
            (std::vector<std::string>{"out.csv", "out.csv.part", "out.csv.tmp", "victim"}));
}

TEST_F(OutputTest, AKilledWriteLeavesTheOldFileAndItsTemporaryGoesNextTime) {
  WriteText(dir_ / "big.db", "old database");
  pid_t child = ::fork();
  if (child == 0) {
    platform::OutputFile out;
    if (platform::OpenOutput(Path("big.db"), &out)) {
      platform::WriteOutput(&out, std::string(100000, 'x'));
      ::kill(::getpid(), SIGKILL);
    }
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(ReadText(dir_ / "big.db"), "old database");
  EXPECT_TRUE(fs::exists(dir_ / TempOf("big.db", child)));
  // A running writer's temporary file is not touched, nor a file of the user's own.
  WriteText(dir_ / TempOf("big.db", ::getppid()), "another program's");
  const std::string users = "big.db." + std::to_string(DeadPid()) + ".tmp";
  WriteText(dir_ / users, "the user's");

  std::string error;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(platform::WriteOutputFile(Path("big.db"), "new database", &error)) << error;
  }
  EXPECT_EQ(ReadText(dir_ / "big.db"), "new database");
  std::vector<std::string> left = {"big.db", TempOf("big.db", ::getppid()), users};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(Entries(), left);
}

TEST_F(OutputTest, DevicesAndPipesAreWrittenIntoAndStayWhatTheyAre) {
  std::string error;
  ASSERT_TRUE(platform::WriteOutputFile("/dev/null", "discarded", &error)) << error;
  struct stat st;
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  fs::create_symlink("/dev/null", dir_ / "null-link");
  ASSERT_TRUE(platform::WriteOutputFile(Path("null-link"), "discarded", &error)) << error;
  EXPECT_TRUE(fs::is_symlink(dir_ / "null-link"));

  // A named pipe: its reader gets every byte, and it stays a pipe.
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  const std::string document(200000, 'p');
  std::string got;
  std::thread reader([&] {
    int fd = ::open(Path("pipe").c_str(), O_RDONLY);
    char buffer[4096];
    ssize_t n;
    while (fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, n);
    if (fd >= 0) ::close(fd);
  });
  bool ok = platform::WriteOutputFile(Path("pipe"), document, &error);
  reader.join();
  EXPECT_TRUE(ok) << error;
  EXPECT_EQ(got, document);
  EXPECT_TRUE(fs::is_fifo(dir_ / "pipe"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"null-link", "pipe"}));
}

TEST_F(OutputTest, StandardOutputIsWrittenAndAFullOneIsAnError) {
  int saved = ::dup(STDOUT_FILENO);
  int file = ::open(Path("captured").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0);
  ::dup2(file, STDOUT_FILENO);
  std::string error;
  bool ok = platform::WriteOutputFile("-", "to standard output\n", &error);
  int full = ::open("/dev/full", O_WRONLY);
  if (full >= 0) ::dup2(full, STDOUT_FILENO);
  std::string fullError;
  bool fullOk = full >= 0 && platform::WriteOutputFile("-", "lost", &fullError);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(file);
  if (full >= 0) ::close(full);
  EXPECT_TRUE(ok) << error;
  EXPECT_EQ(ReadText(dir_ / "captured"), "to standard output\n");
  if (full >= 0) {
    EXPECT_FALSE(fullOk);
    EXPECT_EQ(fullError, "standard output: No space left on device");
  }
}

TEST_F(OutputTest, WhatCannotTakeADocumentIsRefusedWithTheReason) {
  fs::create_directory(dir_ / "folder");
  fs::create_symlink(dir_ / "missing", dir_ / "dangling");
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socketPath = Path("socket");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {Path("folder"), "Is a directory"},
      {Path("socket"), "not a file, a device or a pipe"},
      {Path("dangling"), "No such file or directory (a link to nothing)"},
      {Path("nowhere/out.csv"), "No such file or directory"},
      {"", "no file name given"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(platform::WriteOutputFile(c.path, "x", &error)) << c.path;
    EXPECT_EQ(error, (c.path.empty() ? std::string("(no name)") : c.path) + ": " + c.reason);
  }
  ::close(sock);
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  EXPECT_TRUE(fs::is_socket(dir_ / "socket"));
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"dangling", "folder", "socket"}));
}

TEST_F(OutputTest, AFailingCallOrAFullDiskLeavesTheOldFileAndNoTemporary) {
  int failures = 0;
  for (long n = 1;; ++n) {
    SCOPED_TRACE("file call " + std::to_string(n));
    WriteText(dir_ / "out.csv", "old");
    std::string error;
    platform::FailFileCallAt(n);
    bool ok = platform::WriteOutputFile(Path("out.csv"), "new", &error);
    bool fired = !platform::FileFaultPending();
    platform::FailFileCallAt(0);
    EXPECT_EQ(ReadText(dir_ / "out.csv"), ok ? "new" : "old");
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.csv"});
    if (!ok) {
      ++failures;
      EXPECT_EQ(error.rfind(Path("out.csv") + ": ", 0), 0u) << error;
    }
    if (!fired) {
      EXPECT_TRUE(ok);
      break;
    }
  }
  EXPECT_GE(failures, 4);  // open, write, commit, close, rename

  WriteText(dir_ / "out.csv", "old");
  std::string error;
  platform::SetDiskFullAfter(2);
  EXPECT_FALSE(platform::WriteOutputFile(Path("out.csv"), "a longer document", &error));
  platform::SetDiskFullAfter(-1);
  EXPECT_EQ(error, Path("out.csv") + ": No space left on device");
  EXPECT_EQ(ReadText(dir_ / "out.csv"), "old");
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.csv"});
}

TEST(ShellPathTest, NamesResolveAsAShellStartedWhereTheProgramWasStarted) {
  const char* oldHome = ::getenv("HOME");
  std::string savedHome = oldHome ? oldHome : "";
  ::setenv("HOME", "/home/pilot", 1);
  std::string start = platform::StartDirectory();
  struct Case {
    std::string name;
    std::string path;
  };
  const Case cases[] = {
      {"~/logbook2026.pdf", "/home/pilot/logbook2026.pdf"},
      {"~", "/home/pilot"},
      {"/tmp/x/../out.csv", "/tmp/out.csv"},
      {"reports/2026.txt", start + "/reports/2026.txt"},
      {"./a.pdf", start + "/a.pdf"},
      {"-", "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::ShellPath(c.name), c.path) << c.name;
  if (oldHome) {
    ::setenv("HOME", savedHome.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

}  // namespace
