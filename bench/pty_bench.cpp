// The real program measured from outside: flynote in a pseudo-terminal of 80 x 25 with its
// real terminal backend, on a logbook entered flight by flight (tools/mklogbook
// --one-by-one). The benchmark types a key the way a terminal sends it and reads the
// program's output until it has been quiet for a while: the key's time runs from the write
// of its bytes to the last byte of the screen it brought. Measured on 30,000 flights:
// opening Flight Records, PgDn, Ctrl-End, F3 and its PROCEED to the form, Esc on a flight
// without flight time until the box of the flight checks shows (the checks and the box
// under 1 ms), Esc saving the corrected flight until it is in the list, F2, F5 and F4 erase;
// on 300,000 flights: opening (with the chained index, and again after leaving has built it
// balanced), Ctrl-End, F4 erase of the last and of the first flight, and the program's peak
// memory. Each run works on a fresh copy of the logbook; medians and worsts are printed
// against the targets ("-": none set, shown for information). A lone Esc is the Esc key
// only once the program's wait for the rest of a sequence has passed
// (platform::kSequenceWaitMs, ESCDELAY being unset here), so an Esc step's target is that
// wait more than the others'.
//
// pty_bench [FLIGHTS [RUNS [BIG-FLIGHTS]]]   (30000, 5, 300000; BIG-FLIGHTS 0 skips it)
// FLYNOTE_PROGRAM names another program to measure; PTY_BENCH_TRACE shows each key's output.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/terminal.h"
#include "platform/terminal_internal.h"
#include "tools/mklogbook/logbook_maker.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// What xterm sends for each key the script uses.
struct KeyBytes {
  const char* name;
  const char* bytes;
};
constexpr KeyBytes kKeys[] = {
    {"Enter", "\r"},     {"Esc", "\x1b"},           {"Left", "\x1b[D"},
    {"Right", "\x1b[C"}, {"Down", "\x1b[B"},        {"PgDn", "\x1b[6~"},
    {"PgUp", "\x1b[5~"}, {"Ctrl-End", "\x1b[1;5F"}, {"Ctrl-Home", "\x1b[1;5H"},
    {"F2", "\x1bOQ"},    {"F3", "\x1bOR"},          {"F4", "\x1bOS"},
    {"F5", "\x1b[15~"},
};

std::string BytesOf(const std::string& key) {
  if (key[0] == '\'') return key.substr(1);
  for (const KeyBytes& k : kKeys)
    if (key == k.name) return k.bytes;
  std::fprintf(stderr, "pty_bench: no bytes for key %s\n", key.c_str());
  std::exit(2);
}

struct Step {
  const char* key;      // a key name, or ' and text typed in one write
  const char* measure;  // the figure this key's time belongs to, or nullptr
  const char* shows;    // a text the screen must bring, or nullptr
  double limit = 10;    // the figure's target in ms; 0: none (shown for information)
};

// On the lifetime logbook: the menu to Flight Records, paging, the end, an append by F3, an
// edit by F2, the filter by F5, the erase of the last flight by F4, and out to the shell.
const std::vector<Step> kLifetime = {
    {"Enter", nullptr, "Flight Records"},
    {"Down", nullptr, nullptr},
    {"Enter", "open Flight Records", "F3 Append"},
    {"Ctrl-Home", nullptr, nullptr},
    {"PgDn", "PgDn", nullptr},
    {"PgDn", "PgDn", nullptr},
    {"PgDn", "PgDn", nullptr},
    {"PgDn", "PgDn", nullptr},
    {"PgDn", "PgDn", nullptr},
    {"Ctrl-End", "Ctrl-End", nullptr},
    {"F3", "F3 (the append box)", "Ready to append"},
    {"Enter", "F3 PROCEED to the new flight's form", "Save & Exit"},
    {"'03/14/26", nullptr, nullptr},
    // A flight without its flight time: the checks and their box, then CORRECT and the
    // time, and the save of a flight that passes them.
    {"Esc", "Esc until the check box names the problem", "CHECK", 1},
    {"'C", nullptr, nullptr},
    {"'1.2", nullptr, nullptr},
    {"Esc", "Esc saving the flight until it is in the list", "Ready to append"},
    {"Esc", nullptr, nullptr},
    {"F2", "F2 (edit the flight)", "EDIT"},
    {"Esc", "Esc leaving the edit", "F2 Edit"},
    {"F5", "F5 (the filter)", "Flight Filter"},
    {"Esc", nullptr, nullptr},
    {"F4", "F4 (the erase box)", "permanently erased"},
    {"Left", nullptr, nullptr},
    {"Enter", "F4 erase of the last flight", "Erasing flight", 200},
    {"Esc", nullptr, "Flight Records"},
    {"Esc", nullptr, "Backup your data files"},
    {"Enter", nullptr, nullptr},
};

// On the big logbook: opening, the end, leaving (which builds the chained index balanced) and
// opening again, and the erase of the last and of the first flight (the pack then moves
// every record).
const std::vector<Step> kBig = {
    {"Enter", nullptr, "Flight Records"},
    {"Down", nullptr, nullptr},
    {"Enter", "open Flight Records (a chained index)", "F3 Append", 0},
    {"Ctrl-Home", nullptr, nullptr},
    {"Ctrl-End", "Ctrl-End", nullptr, 0},
    {"Esc", "Esc leaving (the chain is built balanced)", "Flight Records", 0},
    {"Enter", "open Flight Records again", "F3 Append", 0},
    {"Ctrl-End", nullptr, nullptr},
    {"F4", nullptr, "permanently erased"},
    {"Left", nullptr, nullptr},
    {"Enter", "F4 erase of the last flight", "Erasing flight", 200},
    {"Ctrl-Home", nullptr, nullptr},
    {"F4", nullptr, "permanently erased"},
    {"Left", nullptr, nullptr},
    {"Enter", "F4 erase of the first flight", "Erasing flight", 200},
    {"Esc", nullptr, "Flight Records"},
    {"Esc", nullptr, "Backup your data files"},
    {"Enter", nullptr, nullptr},
};

struct Figure {
  std::string name;
  double limit;
  std::vector<double> values;
};

Figure* FigureNamed(std::vector<Figure>* figures, const std::string& name, double limit) {
  for (Figure& f : *figures)
    if (f.name == name) return &f;
  figures->push_back({name, limit, {}});
  return &figures->back();
}

// Cursor movements and attributes taken out, so that a text drawn in one piece is found.
std::string Printed(const std::string& out) {
  std::string s;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\x1b') {
      ++i;
      if (i < out.size() && (out[i] == '[' || out[i] == '(' || out[i] == ')')) {
        ++i;
        while (i < out.size() && !(out[i] >= '@' && out[i] <= '~')) ++i;
      }
      continue;
    }
    s += out[i];
  }
  return s;
}

// The program in a pseudo-terminal.
struct Program {
  pid_t pid = -1;
  int master = -1;
  std::string output;  // everything it wrote since the last key

  bool Start(const std::string& program, const fs::path& home) {
    struct winsize size = {};
    size.ws_row = 25;
    size.ws_col = 80;
    pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return false;
    if (pid == 0) {
      setenv("TERM", "xterm-256color", 1);
      setenv("FLYNOTE_TODAY", "2026-03-14", 1);
      unsetenv("ESCDELAY");
      execl(program.c_str(), program.c_str(), "--home", home.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return true;
  }

  // Reads until `quietMs` pass without output (or the program ends) once `shows` (when
  // given) has been printed, for 20 s at most; the time of the last byte read, or `since`
  // when nothing came.
  Clock::time_point Settle(Clock::time_point since, int quietMs, const char* shows = nullptr) {
    Clock::time_point last = since;
    char buf[65536];
    bool seen = shows == nullptr;
    for (;;) {
      struct pollfd p = {master, POLLIN, 0};
      int r = poll(&p, 1, quietMs);
      if (r <= 0) {
        if (seen || Clock::now() - since > std::chrono::seconds(20)) return last;
        continue;
      }
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) return last;
      last = Clock::now();
      output.append(buf, static_cast<std::size_t>(n));
      if (!seen) seen = Printed(output).find(shows) != std::string::npos;
    }
  }

  // Writes the key's bytes in one write and returns the time of the write.
  Clock::time_point Type(const std::string& bytes) {
    output.clear();
    Clock::time_point at = Clock::now();
    if (write(master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      std::fprintf(stderr, "pty_bench: a key was not written whole\n");
    return at;
  }

  // Waits for the program to end; its peak memory in KiB, or -1.
  long Finish() {
    int status = 0;
    struct rusage usage = {};
    for (int i = 0; i < 600; ++i) {
      pid_t r = wait4(pid, &status, WNOHANG, &usage);
      if (r == pid) {
        close(master);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return usage.ru_maxrss;
        std::fprintf(stderr, "pty_bench: the program ended with status %d\n", status);
        return -1;
      }
      Settle(Clock::now(), 10);
      usleep(50 * 1000);  // the output may be closed already: poll no longer waits
    }
    std::fprintf(stderr, "pty_bench: the program did not end; its last output:\n%s\n",
                 Printed(output).c_str());
    kill(pid, SIGKILL);
    wait4(pid, &status, 0, &usage);
    close(master);
    return -1;
  }
};

// The program's peak resident memory so far (VmHWM), in KiB; -1 when unknown.
long PeakSoFar(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (f == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "VmHWM: %ld", &kib) == 1) break;
  std::fclose(f);
  return kib;
}

// The record count in FLIGHT.TBL's header.
long FlightCount(const fs::path& home) {
  FILE* f = std::fopen((home / "FLIGHT.TBL").c_str(), "rb");
  if (f == nullptr) return -1;
  unsigned char h[8] = {};
  std::size_t got = std::fread(h, 1, sizeof h, f);
  std::fclose(f);
  if (got != sizeof h) return -1;
  return static_cast<long>(h[4] | h[5] << 8 | h[6] << 16 | static_cast<unsigned long>(h[7]) << 24);
}

bool RunOnce(const std::string& program, const fs::path& home, const std::vector<Step>& script,
             int quietMs, long expectCount, std::vector<Figure>* figures, long* peakKiB) {
  Program p;
  if (!p.Start(program, home)) return false;
  p.Settle(Clock::now(), 500);  // the opening screen
  bool ok = true;
  for (const Step& s : script) {
    Clock::time_point at = p.Type(BytesOf(s.key));
    // An erase may be silent for a while between its working box and the form.
    bool slow = s.measure != nullptr && std::strncmp(s.measure, "F4 erase", 8) == 0;
    // A measured key must bring some output: a slow one is not taken for a quiet one.
    const char* shows = s.shows != nullptr ? s.shows : s.measure != nullptr ? "" : nullptr;
    Clock::time_point last = p.Settle(at, slow ? quietMs * 10 : quietMs, shows);
    if (std::getenv("PTY_BENCH_TRACE") != nullptr) {
      std::fprintf(stderr, "---- %s (%.2f ms, peak so far %ld KiB)\n%s\n", s.key, Ms(last - at),
                   PeakSoFar(p.pid), Printed(p.output).c_str());
    }
    if (s.shows != nullptr && Printed(p.output).find(s.shows) == std::string::npos) {
      std::fprintf(stderr, "pty_bench: after %s (step %d) the screen did not show \"%s\"\n", s.key,
                   static_cast<int>(&s - script.data()), s.shows);
      ok = false;
      break;
    }
    if (s.measure != nullptr) {
      bool loneEsc = std::strcmp(s.key, "Esc") == 0;
      double limit = loneEsc && s.limit > 0 ? s.limit + platform::kSequenceWaitMs : s.limit;
      FigureNamed(figures, s.measure, limit)->values.push_back(Ms(last - at));
    }
  }
  long peak = p.Finish();
  if (peak < 0) {
    std::fprintf(stderr, "pty_bench: the program did not end well\n");
    return false;
  }
  *peakKiB = std::max(*peakKiB, peak);
  // The script's appends and erases are in the table: the keys did what they were for.
  if (ok && FlightCount(home) != expectCount) {
    std::fprintf(stderr, "pty_bench: FLIGHT.TBL holds %ld flights, not %ld\n", FlightCount(home),
                 expectCount);
    return false;
  }
  return ok;
}

bool WriteLogbook(const fs::path& dir, int flights) {
  pid_t child = fork();
  if (child == 0) {
    mklogbook::LogbookShape shape;
    shape.flights = flights;
    shape.oneByOne = true;
    std::string error = mklogbook::MakeLogbook(dir.string(), FLYNOTE_SHARE_DIR, shape);
    if (!error.empty()) std::fprintf(stderr, "mklogbook: %s\n", error.c_str());
    _exit(error.empty() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What one durable record costs on this disk: a 505-byte write and its fsync, the median of
// 20 in the benchmark's directory. A save (F3's Esc, F2's Esc) makes one such sync.
double SyncMs(const fs::path& dir) {
  std::string name = (dir / "sync-probe").string();
  int fd = open(name.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
  if (fd < 0) return -1;
  std::vector<double> ms;
  char record[505] = {};
  for (int i = 0; i < 20; ++i) {
    Clock::time_point at = Clock::now();
    if (pwrite(fd, record, sizeof record, static_cast<off_t>(i) * sizeof record) < 0) break;
    fsync(fd);
    ms.push_back(Ms(Clock::now() - at));
  }
  close(fd);
  unlink(name.c_str());
  if (ms.empty()) return -1;
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

bool Measure(const std::string& program, const fs::path& work, int flights, int runs,
             const std::vector<Step>& script, int countChange, bool reportMemory) {
  fs::path master = work / ("master" + std::to_string(flights));
  if (!WriteLogbook(master, flights)) return false;
  std::printf("\n%d flights entered one by one: FLIGHT.TBL %.1f MiB, FLIGHT.IND %.1f MiB\n",
              flights, fs::file_size(master / "FLIGHT.TBL") / 1048576.0,
              fs::file_size(master / "FLIGHT.IND") / 1048576.0);
  std::vector<Figure> figures;
  long peak = 0;
  for (int r = 0; r < runs; ++r) {
    fs::path copy = work / ("run" + std::to_string(r));
    fs::remove_all(copy);
    fs::copy(master, copy);
    ::sync();  // the copy's pages out first: the program's own syncs pay only for its writes
    if (!RunOnce(program, copy, script, 150, flights + countChange, &figures, &peak)) return false;
    fs::remove_all(copy);
  }
  fs::remove_all(master);
  std::printf("a 505-byte write and fsync on this disk: %.2f ms (median of 20)\n", SyncMs(work));
  std::printf("%-48s %9s %9s %9s\n", "key to screen settled", "median", "worst", "target");
  for (Figure& f : figures) {
    std::sort(f.values.begin(), f.values.end());
    double median = f.values[f.values.size() / 2], worst = f.values.back();
    if (f.limit == 0)
      std::printf("%-48s %6.2f ms %6.2f ms %9s\n", f.name.c_str(), median, worst, "-");
    else
      std::printf("%-48s %6.2f ms %6.2f ms %6.0f ms %s\n", f.name.c_str(), median, worst, f.limit,
                  worst <= f.limit ? "ok" : "MISSED");
  }
  if (reportMemory) {
    std::printf("%-48s %6.1f MiB %19s %s\n", "peak memory of the program", peak / 1024.0,
                "< 16 MiB", peak < 16 * 1024 ? "ok" : "MISSED");
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int flights = argc > 1 ? std::atoi(argv[1]) : 30000;
  int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  int big = argc > 3 ? std::atoi(argv[3]) : 300000;
  if (flights < 10 || runs < 1 || big < 0) {
    std::fprintf(stderr, "usage: pty_bench [FLIGHTS >= 10 [RUNS [BIG-FLIGHTS]]]\n");
    return 2;
  }
  const char* program = std::getenv("FLYNOTE_PROGRAM");
  std::string path = program != nullptr ? program : FLYNOTE_PROGRAM_PATH;
  char templ[] = "/tmp/flynote-pty-bench-XXXXXX";
  if (mkdtemp(templ) == nullptr) return 1;
  fs::path work = templ;
  std::printf("program: %s\n", path.c_str());
  // The lifetime script appends one flight and erases one; the big one erases two.
  bool ok = Measure(path, work, flights, runs, kLifetime, 0, true);
  if (ok && big > 0) ok = Measure(path, work, big, runs < 3 ? runs : 3, kBig, -2, true);
  std::error_code ec;
  fs::remove_all(work, ec);
  return ok ? 0 : 1;
}
