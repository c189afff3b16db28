// The program's home and its end on signals: the platform pieces the start-up relies on.
#include "platform/home.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/memconsole.h"
#include "platform/signals.h"
#include "platform/signals_internal.h"
#include "platform/video.h"

namespace {

namespace fs = std::filesystem;

class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    const char* v = std::getenv(name);
    had_ = v != nullptr;
    if (had_) old_ = v;
  }
  ~EnvGuard() {
    if (had_) {
      ::setenv(name_, old_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  void Set(const char* value) {
    if (value == nullptr) {
      ::unsetenv(name_);
    } else {
      ::setenv(name_, value, 1);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

TEST(HomeTest, ResolvedInOrderOfPrecedence) {
  EnvGuard flynoteHome("FLYNOTE_HOME"), xdg("XDG_DATA_HOME"), home("HOME");
  struct Case {
    const char* arg;
    const char* flynoteHome;
    const char* xdg;
    const char* home;
    const char* expect;
  };
  const Case cases[] = {
      {"/a", "/b", "/c", "/d", "/a"},      {"", "/b", "/c", "/d", "/b"},
      {"", "", "/c", "/d", "/c/flynote"},  {"", nullptr, nullptr, "/d", "/d/.local/share/flynote"},
      {"", nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    flynoteHome.Set(c.flynoteHome);
    xdg.Set(c.xdg);
    home.Set(c.home);
    EXPECT_EQ(platform::ResolveHomeDir(c.arg), c.expect) << c.expect;
  }
}

TEST(HomeTest, PrepareCreatesCopiesMissingFilesOnlyAndEnters) {
  fs::path old = fs::current_path();
  fs::path base = fs::temp_directory_path() / ("flynote_home_" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base / "share" / "sub");
  std::ofstream(base / "share" / "A.GEN") << "share-a";
  std::ofstream(base / "share" / "B.GEN") << "share-b";
  fs::path home = base / "x" / "y" / "home";

  std::string error;
  ASSERT_EQ(platform::PrepareHome(home.string(), (base / "share").string(), &error), 0) << error;
  EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(home));
  EXPECT_TRUE(fs::exists(home / "A.GEN"));
  EXPECT_FALSE(fs::exists(home / "sub"));  // only regular files
  int entries = 0;
  for (const auto& e : fs::directory_iterator(home)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 2);  // no temporary copies left

  // A later build: files the pilot may have changed stay, the screen libraries (the
  // program's own pictures) follow the installed ones.
  std::ofstream(home / "A.GEN", std::ios::trunc) << "mine";
  fs::remove(home / "B.GEN");
  std::ofstream(base / "share" / "FNSCRN.COL") << "new-pictures";
  std::ofstream(home / "FNSCRN.COL") << "old-pictures";
  ASSERT_EQ(platform::PrepareHome(home.string(), (base / "share").string(), &error), 0);
  auto read = [](const fs::path& p) {
    std::ifstream in(p);
    std::string text;
    in >> text;
    return text;
  };
  EXPECT_EQ(read(home / "A.GEN"), "mine");
  EXPECT_TRUE(fs::exists(home / "B.GEN"));
  EXPECT_EQ(read(home / "FNSCRN.COL"), "new-pictures");
  EXPECT_FALSE(fs::exists(home / "FNSCRN.COL.part"));

  // A link planted under the temporary name is removed, never written through.
  fs::remove(home / "B.GEN");
  std::ofstream(base / "victim") << "keep";
  fs::create_symlink(base / "victim", home / "B.GEN.part");
  ASSERT_EQ(platform::PrepareHome(home.string(), (base / "share").string(), &error), 0) << error;
  EXPECT_EQ(read(base / "victim"), "keep");
  EXPECT_EQ(read(home / "B.GEN"), "share-b");
  EXPECT_FALSE(fs::exists(fs::symlink_status(home / "B.GEN.part")));

  // A home that is a file, and no home at all, are refused with a reason.
  std::ofstream(base / "plain") << "x";
  error.clear();
  EXPECT_NE(platform::PrepareHome((base / "plain").string(), "", &error), 0);
  EXPECT_FALSE(error.empty());
  EXPECT_NE(platform::PrepareHome("", "", &error), 0);

  fs::current_path(old);
  fs::remove_all(base);
}

TEST(HomeTest, ShareFolderLiesBesideTheProgram) {
  // Test programs live in bin/ like the program, so theirs is the build's share folder.
  EXPECT_EQ(fs::canonical(platform::InstalledShareDir()), fs::canonical(FLYNOTE_SHARE_DIR));
}

int endSignalSeen = 0;

void RecordAndResume(int sig) {
  endSignalSeen = sig;
  platform::RequestEnd(0);
  platform::PressKey("Enter");
}

TEST(EndSignalTest, KeyWaitsAnswerEscThenCallTheEndHandlerAndSignalsOnlyRecord) {
  platform::ResetMemoryConsole();
  platform::SetEndHandler(RecordAndResume);
  platform::ConsoleBackend& backend =
      platform::SignalAwareBackend(platform::MemoryConsoleBackend());
  platform::InstallEndSignals();
  platform::RequestEnd(0);
  std::raise(SIGTERM);  // recorded; the process goes on
  EXPECT_EQ(platform::EndSignal(), SIGTERM);
  // The program is walked out by Esc first, as the pilot leaves it, so forms save.
  int escapes = 0;
  platform::KeyEvent key{};
  for (;;) {
    key = backend.WaitKey();
    if (endSignalSeen != 0) break;
    ASSERT_EQ(key.ascii, 27);
    ASSERT_LT(++escapes, 1000);
  }
  EXPECT_GT(escapes, 8);
  EXPECT_EQ(endSignalSeen, SIGTERM);
  EXPECT_EQ(key.ascii, 13);
  EXPECT_EQ(platform::EndSignal(), 0);

  // Keys that are waiting come through untouched while no signal arrived.
  endSignalSeen = 0;
  platform::PressKey("F3");
  EXPECT_EQ(platform::KeyCodeOf(backend.WaitKey()), platform::kKeyF3);
  EXPECT_EQ(endSignalSeen, 0);
  platform::RemoveEndSignals();
  platform::SetEndHandler(nullptr);
}

}  // namespace
