/*
 * Checks how the program hands the terminal to a command shell and gets it back: which shell is
 * chosen, what environment it sees, how signals and a failed start are dealt with, and the whole
 * route from the menu. The fixture moves into a scratch directory holding the support files, and
 * the tests that start a shell point COMSPEC at a file made there. ScreenRecorder feeds the queued
 * keys and keeps a picture of the screen for each key read, so the number of shots tells how many
 * keys were asked for.
 */
#include "program/shell.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/shell.h"
#include "platform/video.h"
#include "program/program.h"
#include "program/shell_internal.h"
#include "services/config.h"
#include "tests/services/screen_recorder.h"
#include "tests/support/test_support.h"
#include "ui/console.h"

namespace {

namespace fs = std::filesystem;
using servicestest::ScreenRecorder;
using servicestest::Snapshot;

std::string ReadFile(const fs::path& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteScript(const fs::path& name, const std::string& body) {
  std::ofstream(name, std::ios::trunc) << "#!/bin/sh\n" << body;
  fs::permissions(name, fs::perms::owner_all);
}

std::vector<std::string> Lines(const std::string& text) {
  return flynotetest::SplitLines(text, "\n");
}

// Row `row` of the video buffer as 80 characters.
std::string ScreenRow(int row) {
  std::string s;
  for (int c = 0; c < platform::kScreenCols; ++c)
    s += static_cast<char>(platform::VideoCell(row, c).ch);
  return s;
}

// A signal handler takes no context of its own, so what it saw is left in a global. The test sets
// it to 0 before the shell runs and expects it still to be 0 afterwards.
int recordedSignal = 0;
extern "C" void RecordSignal(int sig) { recordedSignal = sig; }

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.Enter("shell"));
    home_ = scratch_.path();
    for (const char* f : {"FNSCRN.COL", "FNSCRN.BW", "PILOT.GEN", "AIRCRAFT.GEN", "FLIGHT.GEN"})
      fs::copy_file(fs::path(FLYNOTE_SHARE_DIR) / f, home_ / f);
    ui::InitConsole();
    ui::SetCoordinateMode(1);
    ui::SetBeep(770, 1, 100);
    services::InitConfig();
  }
  // The environment belongs to the whole test process, so a COMSPEC left set would choose the
  // shell for later tests too.
  void TearDown() override {
    unsetenv("COMSPEC");
    scratch_.Leave();
    services::FreeConfig();
  }

  flynotetest::ScratchDir scratch_;
  fs::path home_;
  ScreenRecorder screen;
};

TEST_F(ShellTest, TheShellIsComspecElseShellElseBinSh) {
  struct Case {
    const char* comspec;  // nullptr: not set
    const char* shell;
    const char* expected;
  };
  // An empty COMSPEC counts as not set: the third case falls through to SHELL. With neither given,
  // /bin/sh is used.
  const Case cases[] = {
      {"/opt/cmd", "/bin/bash", "/opt/cmd"},
      {nullptr, "/bin/bash", "/bin/bash"},
      {"", "/bin/zsh", "/bin/zsh"},
      {nullptr, nullptr, "/bin/sh"},
  };
  // SHELL is kept to be put back at the end. The loop uses EXPECT and not ASSERT, so a failed case
  // does not skip that step.
  std::string shell = platform::GetEnv("SHELL");
  for (const Case& c : cases) {
    if (c.comspec)
      setenv("COMSPEC", c.comspec, 1);
    else
      unsetenv("COMSPEC");
    if (c.shell)
      setenv("SHELL", c.shell, 1);
    else
      unsetenv("SHELL");
    EXPECT_EQ(program::ShellProgram(), c.expected)
        << (c.comspec ? c.comspec : "-") << " " << (c.shell ? c.shell : "-");
  }
  if (!shell.empty()) setenv("SHELL", shell.c_str(), 1);
}

TEST_F(ShellTest, PromptsAreMarkedWhereTheyAreAndAddedWhereNot) {
  using Env = std::vector<std::string>;
  struct Case {
    Env in;
    Env out;
  };
  // The mark goes in front of the value and the entry keeps its place, so an empty PROMPT becomes
  // the mark alone. A prompt that is absent is added at the end with a default text, PROMPT before
  // PS1.
  const Case cases[] = {
      {{"HOME=/h"}, {"HOME=/h", "PROMPT=Flynote... $n$g", "PS1=Flynote... $ "}},
      {{"PROMPT=$p$g", "X=1"}, {"PROMPT=Flynote... $p$g", "X=1", "PS1=Flynote... $ "}},
      {{"PS1=\\w$ ", "PROMPT="}, {"PS1=Flynote... \\w$ ", "PROMPT=Flynote... "}},
      // Only the names themselves, in upper case, are prompts.
      {{"PROMPTX=1", "prompt=a", "PS10=b"},
       {"PROMPTX=1", "prompt=a", "PS10=b", "PROMPT=Flynote... $n$g", "PS1=Flynote... $ "}},
      // Of two, the one a shell keeps (the last) is marked.
      {{"PS1=a", "PS1=b", "PROMPT=c"}, {"PS1=a", "PS1=Flynote... b", "PROMPT=Flynote... c"}},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& e : c.in) name += e + " ";
    EXPECT_EQ(program::BuildShellEnvironment(c.in), c.out) << name;
  }
}

TEST_F(ShellTest, TheShellRunsWithTheMarkedPromptAndTheSignalsOfItsTerminal) {
  // The shell signals the program as Ctrl-C, Ctrl-\ and Ctrl-Z on a shared terminal would,
  // and stops itself: the program neither ends nor stops, and lets the shell go on.
  WriteScript("shell.sh",
              "{ printf '%s\\n' \"$PROMPT\" \"$PS1\" \"$#\" \"$0\"; } > shell.out\n"
              "kill -INT $PPID; kill -QUIT $PPID; kill -TSTP $PPID\n"
              "kill -STOP $$\n"
              "echo continued >> shell.out\n");
  setenv("COMSPEC", (home_ / "shell.sh").c_str(), 1);
  // A handler of the test's own is installed first, to show that SIGINT is held off while the
  // shell runs and that this same handler is in place again afterwards.
  struct sigaction mine = {};
  mine.sa_handler = RecordSignal;
  sigemptyset(&mine.sa_mask);
  struct sigaction before;
  ASSERT_EQ(sigaction(SIGINT, &mine, &before), 0);
  recordedSignal = 0;

  program::ExecuteDosCommands();

  struct sigaction after;
  sigaction(SIGINT, &before, &after);
  EXPECT_EQ(after.sa_handler, RecordSignal);  // the program's own handler is back
  EXPECT_EQ(recordedSignal, 0);               // and the shell's Ctrl-C never reached it
  EXPECT_TRUE(screen.shots.empty());          // no key asked for, no box
  std::vector<std::string> out = Lines(ReadFile("shell.out"));
  // Four lines come from the first printf and the fifth is written after the script has stopped
  // itself, so a full count shows that it was continued.
  ASSERT_EQ(out.size(), 5u) << ReadFile("shell.out");
  EXPECT_EQ(out[0], "Flynote... $n$g");
  EXPECT_EQ(out[1].rfind("Flynote... ", 0), 0u) << out[1];
  EXPECT_EQ(out[2], "0");  // no command string
  EXPECT_EQ(out[3], (home_ / "shell.sh").string());
  EXPECT_EQ(out[4], "continued");

  // The screen the shell was given: cleared, the memory line and how to come back.
  std::string memory = ScreenRow(0);
  EXPECT_EQ(memory.rfind("Approximate memory available: ", 0), 0u) << memory;
  std::string figure = ui::TrimRight(memory.substr(30));
  ASSERT_GE(figure.size(), 2u) << memory;
  EXPECT_EQ(figure.back(), 'K');
  EXPECT_EQ(figure.find_first_not_of("0123456789"), figure.size() - 1) << memory;
  long long kb = std::stoll(figure);
  EXPECT_GT(kb, 20);
  // Free memory moves between the two measurements, so the figure shown may differ from the second
  // one by half its own size.
  EXPECT_NEAR(static_cast<double>(kb), platform::MemoryAvailable() / 1024.0, 0.5 * kb);
  EXPECT_EQ(ui::TrimRight(ScreenRow(1)), "Type EXIT to return to program...");
  EXPECT_EQ(ui::TrimRight(ScreenRow(2)), "");
}

TEST_F(ShellTest, AShellThatCannotStartIsReportedAfterAKey) {
  fs::create_directory("adir");
  std::ofstream("plain.txt") << "not a program\n";
  fs::permissions("plain.txt", fs::perms::owner_read | fs::perms::owner_write);
  // The literal is split because E is a hexadecimal digit: written in one piece, the escape would
  // swallow it.
  std::ofstream("noformat") << "\x7f"
                               "ELF garbage";
  fs::permissions("noformat", fs::perms::owner_all);
  struct Case {
    std::string comspec;
    int error;
  };
  const Case cases[] = {
      {(home_ / "nosuch").string(), 2},
      {(home_ / "plain.txt").string(), 5},
      {(home_ / "adir").string(), 5},
      {(home_ / "noformat").string(), 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comspec);
    setenv("COMSPEC", c.comspec.c_str(), 1);
    EXPECT_EQ(platform::RunOnTerminal(c.comspec, {c.comspec}, {}, {}), c.error);

    screen.shots.clear();
    screen.bells = 0;
    // The first Enter answers the prompt to press a key, the second the error box. Two shots and
    // an empty queue show that nothing more was asked.
    screen.Press({"Enter", "Enter"});
    program::ExecuteDosCommands();
    ASSERT_EQ(screen.shots.size(), 2u);
    EXPECT_EQ(screen.shots[0].At(1, 0, 33), "Type EXIT to return to program...");
    EXPECT_EQ(screen.shots[0].At(3, 0, 28), "Press any key to continue...");
    EXPECT_TRUE(screen.shots[1].Contains("ERROR  - Unable to execute DOS."))
        << screen.shots[1].Text();
    EXPECT_EQ(screen.bells, 1);
    EXPECT_TRUE(screen.keys.empty());
  }
}

// From the menu: the pilot finds the data path wrong, mends LOG.CFG in the shell and leaves.
// The program's exit keeps the mended location and saves the rest (the menu position).
TEST_F(ShellTest, ALocationMendedInTheShellIsNotOverwrittenAtTheEnd) {
  services::Config->DataDrive.assign(" ");
  services::Config->DataDirectory.assign("NOPE");
  services::Config->DataPath.assign("NOPE\\");
  services::SaveConfig();
  // In the saved file each text follows a byte with its length: 4 before DATA, 5 before DATA and
  // its backslash. The script copies this mended version over LOG.CFG while the program is still
  // running with the wrong path in memory.
  std::string mended = ReadFile("LOG.CFG");
  mended[323] = 4;
  mended.replace(324, 4, "DATA");
  mended[354] = 5;
  mended.replace(355, 5, "DATA\\");
  std::ofstream("MENDED.CFG", std::ios::binary) << mended;
  WriteScript("shell.sh", "mkdir data && cp MENDED.CFG LOG.CFG && echo \"$PS1\" > shell.out\n");
  setenv("COMSPEC", (home_ / "shell.sh").c_str(), 1);
  services::FreeConfig();

  // Splash; Pilot Information: the box; OK; Left to Utilities, E; Esc; the reminder.
  screen.Press({"Enter", "Enter", "Enter", "Left", "e", "Esc", "Enter"});
  EXPECT_EQ(program::RunFlynote({}), 0);
  ASSERT_EQ(screen.shots.size(), 7u);
  EXPECT_TRUE(screen.shots[2].Contains("ERROR  - The data path NOPE\\ names no existing"))
      << screen.shots[2].Text();
  EXPECT_TRUE(screen.shots[5].Contains("Execute DOS Commands")) << screen.shots[5].Text();
  EXPECT_EQ(ReadFile("shell.out").rfind("Flynote... ", 0), 0u);
  EXPECT_FALSE(fs::exists("PILOT.TBL"));
  EXPECT_TRUE(fs::is_empty("data"));

  std::string cfg = ReadFile("LOG.CFG");
  ASSERT_EQ(cfg.size(), 388u);
  // From byte 321 on, the file must be what the shell left, not what the program loaded at the
  // start. Bytes 249 and 250, the item and the menu, come from this run.
  EXPECT_EQ(cfg.substr(321), mended.substr(321));
  EXPECT_EQ(cfg[249], 5);  // Execute DOS Commands
  EXPECT_EQ(cfg[250], 3);
}

}  // namespace
