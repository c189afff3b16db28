// What every test folder shares: a scratch directory per test, and case tables run so
// that a failure names its case.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace flynotetest {

// A fresh directory under /tmp that is the current directory while the test runs, and is
// removed with everything in it afterwards. Enter in SetUp, Leave in TearDown (or let the
// destructor do it).
class ScratchDir {
 public:
  ScratchDir() = default;
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() { Leave(); }

  // Makes /tmp/flynote-<tag>-XXXXXX and enters it; false when either failed, and then
  // nothing is left behind.
  bool Enter(const std::string& tag) {
    Leave();
    std::string templ = "/tmp/flynote-" + tag + "-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) return false;
    std::error_code ec;
    old_ = std::filesystem::current_path(ec);
    if (!ec) std::filesystem::current_path(templ, ec);
    if (ec) {
      std::filesystem::remove_all(templ, ec);
      return false;
    }
    path_ = templ;
    return true;
  }

  // Goes back to the directory it was entered from and removes the scratch directory.
  void Leave() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(path_, ec);
    path_.clear();
  }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::filesystem::path old_;
};

// The message of a box centred on an 80 x 25 screen text (rows of 80 cells and a newline):
// its lines from column 24, 40 wide, above the separator over its choices, each cut of its
// trailing blanks and joined by one blank.
inline std::string BoxMessage(const std::string& screen) {
  std::string text;
  for (std::size_t at = 0; at + 80 <= screen.size(); at += 81) {
    unsigned char border = static_cast<unsigned char>(screen[at + 13]);
    unsigned char inside = static_cast<unsigned char>(screen[at + 14]);
    if (inside == 196) break;  // the separator above the choices
    if (border != 186 || inside != ' ') continue;
    std::string line = screen.substr(at + 24, 40);
    line.erase(line.find_last_not_of(' ') + 1);
    if (line.empty()) continue;
    if (!text.empty()) text += ' ';
    text += line;
  }
  return text;
}

// Runs a shell command; what it writes to its standard output ("popen failed" when it
// could not be started). Add 2>&1 to the command for its errors too.
inline std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return "popen failed";
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

// The lines of a text, each ended by the separator (the last one may lack it); the
// separators are dropped.
inline std::vector<std::string> SplitLines(const std::string& text,
                                           std::string_view separator = "\r\n") {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(separator, at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + separator.size();
  }
  return lines;
}

// Runs check(c) on every case of a table under a trace that names the case: its `name`
// (or `what`) member when it has one, and always its place in the table.
template <typename Case, std::size_t N, typename Check>
void ForEachCase(const Case (&cases)[N], Check check) {
  for (std::size_t i = 0; i < N; ++i) {
    const Case& c = cases[i];
    ::testing::Message trace;
    trace << "case " << i;
    if constexpr (requires { trace << c.name; }) {
      trace << ": " << c.name;
    } else if constexpr (requires { trace << c.what; }) {
      trace << ": " << c.what;
    }
    SCOPED_TRACE(trace);
    check(c);
  }
}

}  // namespace flynotetest
