#include "program/shell.h"

#include <string_view>

#include "platform/env.h"
#include "platform/shell.h"
#include "platform/video.h"
#include "program/shell_internal.h"
#include "services/msgbox.h"
#include "ui/console.h"
#include "ui/windows.h"

namespace program {

namespace {

// With less memory available than this a shell is not started: it would not get far.
constexpr long long kLeastShellMemory = 20000;

// Marks the last "NAME=" string of env (the one a shell's import keeps), or adds one.
void MarkPrompt(std::vector<std::string>* env, std::string_view name, const char* fallback) {
  std::string* found = nullptr;
  for (std::string& e : *env) {
    if (e.compare(0, name.size(), name) == 0) found = &e;
  }
  if (found != nullptr) {
    found->insert(name.size(), kPromptPrefix);
  } else {
    env->push_back(std::string(name) + kPromptPrefix + fallback);
  }
}

}  // namespace

std::string ShellProgram() {
  for (const char* name : {"COMSPEC", "SHELL"}) {
    std::string value = platform::GetEnv(name);
    if (!value.empty()) return value;
  }
  return "/bin/sh";
}

std::vector<std::string> BuildShellEnvironment(const std::vector<std::string>& env) {
  std::vector<std::string> shellEnv = env;
  MarkPrompt(&shellEnv, "PROMPT=", "$n$g");
  MarkPrompt(&shellEnv, "PS1=", "$ ");
  return shellEnv;
}

namespace {

// Runs the shell interactively with the environment `env`. Result: 0 when the shell ran; -4
// when less than 20,000 bytes of memory are available; otherwise the DOS error of its
// start, after "Press any key to continue..." and a key.
int RunDos(const std::vector<std::string>& env) {
  long long memory = platform::MemoryAvailable();
  if (memory > 0 && memory < kLeastShellMemory) return -4;
  std::string shell = ShellProgram();

  std::vector<std::string> banner = {
      "Approximate memory available: " + std::to_string(memory > 0 ? memory / 1024 : 0) + "K",
      "Type EXIT to return to program..."};
  ui::PushColors();
  ui::SetColors(7, 0, 15, 0);
  ui::DrawFrame(0, 0, 24, 79, 0, "");
  ui::SayAt(0, 0, banner[0]);
  ui::SayAt(1, 0, banner[1]);
  platform::SetCursorPos(2, 0);
  platform::PresentScreen();

  int result = platform::RunOnTerminal(shell, {shell}, env, banner);
  if (result != 0) {
    ui::SayAt(3, 0, "Press any key to continue...");
    ui::ReadKey();
  }
  ui::PopColors();
  return result;
}

}  // namespace

void ExecuteDosCommands() {
  int result = RunDos(BuildShellEnvironment(platform::EnvironmentStrings()));
  if (result == 0) return;
  if (result == -4 || result == -1) {
    services::AlertBox(services::kAlertError, "Insufficient memory to run DOS.", true);
  } else {
    services::AlertBox(services::kAlertError, "Unable to execute DOS.", true);
  }
}

}  // namespace program
