// The logbook killed at any point of its writes: a child process runs a scripted workload of
// appends, edits and erases (each erase packs the table and builds the index again) through
// the logbook's own opening and the calls the flight form makes, and is killed with SIGKILL
// at a chosen writing call (a write, truncate, commit, rename or erase). Afterwards the logbook
// opens; every flight whose save had returned is there exactly once, with its last saved value; no
// other flight appears; and the index holds exactly the table's records.
//
// The quick form tries 16 kill points; FLYNOTE_CRASH_POINTS sets another number (200 for the
// full run).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "logbook/opening.h"
#include "logbook/tables.h"
#include "platform/files.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"
#include "tests/logbook/logbook_test_support.h"

namespace {

using logbook::Flight;
using logbooktest::LogbookTest;

constexpr int kSteps = 120;
constexpr std::int32_t kFirstDay = 2461000;

// What the child tells the parent, one line per event, written before ("begin") and after
// ("done") each save: the parent knows which saves returned and which was cut short.
struct Event {
  char op;    // 'A' append, 'R' replace, 'E' erase
  bool done;  // false: begun
  int id;
  int value;  // the flight's value (its To field) after the operation
};

void Tell(int fd, const Event& e) {
  char line[64];
  int n = std::snprintf(line, sizeof line, "%c %d %d %d\n", e.op, e.done ? 1 : 0, e.id, e.value);
  if (write(fd, line, static_cast<std::size_t>(n)) != n) _exit(3);
}

std::string IdText(int id) {
  char text[16];
  std::snprintf(text, sizeof text, "F%05d", id);
  return text;
}

std::string ValueText(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "V%05d", value);
  return text;
}

int IdOf(const logbook::FlightRecord& f) { return std::atoi(f.From.str().c_str() + 1); }
int ValueOf(const logbook::FlightRecord& f) { return std::atoi(f.To.str().c_str() + 1); }

// Positions the flight table on the flight with this id; false when it is not there.
bool GoToFlight(int id) {
  for (store::GoTop(); !store::Eof() && store::ErrorCode == 0; store::SKIP(1)) {
    if (IdOf(Flight) == id) return true;
  }
  return false;
}

// The scripted workload, as the flight form writes: appends and replacements in flush mode,
// erases as delete, pack and index build, and now and then a close and a new opening as
// between two visits to the form. A pseudo-random but fixed order.
void Workload(int fd) {
  if (logbook::OpenLogbookTables()) _exit(4);
  store::Select(logbook::kFlightArea);
  std::vector<int> live;
  int nextId = 1;
  std::uint32_t seed = 7;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % 100;
  };
  for (int step = 0; step < kSteps; ++step) {
    std::uint32_t dice = next();
    if (dice < 12) {
      // Back to the menu and into the form again: the files are closed, their headers
      // written, and the next change starts from a closed index.
      store::CloseDatabases();
      if (store::ErrorCode != 0 || logbook::OpenLogbookTables()) _exit(12);
      store::Select(logbook::kFlightArea);
    } else if (live.empty() || dice < 50) {
      int id = nextId++;
      Tell(fd, {'A', false, id, 0});
      store::ClearRecord();
      Flight.Date = kFirstDay + static_cast<std::int32_t>(next()) * 3;
      Flight.From = IdText(id);
      Flight.To = ValueText(0);
      Flight.AircraftId = "N1";
      store::SetFlushOn();
      store::Append();
      store::SetFlushOff();
      if (store::ErrorCode != 0) _exit(5);
      Tell(fd, {'A', true, id, 0});
      live.push_back(id);
    } else if (dice < 85) {
      int id = live[next() % live.size()];
      int value = step;
      Tell(fd, {'R', false, id, value});
      if (!GoToFlight(id)) _exit(6);
      Flight.To = ValueText(value);
      Flight.Date += 1;  // a new key: the index entry moves
      store::SetFlushOn();
      store::Replace();
      store::SetFlushOff();
      if (store::ErrorCode != 0) _exit(7);
      Tell(fd, {'R', true, id, value});
    } else {
      // Half the erases take the flight logged last, which the pack cuts off the end.
      std::size_t at = next() < 50 ? live.size() - 1 : next() % live.size();
      int id = live[at];
      Tell(fd, {'E', false, id, 0});
      if (!GoToFlight(id)) _exit(8);
      store::DeleteRec();
      store::SET_INDEX_TO(logbook::FlightKey, "", 1);
      store::Pack();
      if (store::ErrorCode != 0) _exit(9);
      store::Index_On(logbook::FlightKey, "FLIGHT.IND");
      store::SET_INDEX_TO(logbook::FlightKey, "FLIGHT.IND", 1);
      if (store::ErrorCode != 0) _exit(10);
      Tell(fd, {'E', true, id, 0});
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
  store::CloseDatabases();
  if (store::ErrorCode != 0) _exit(11);
}

struct ChildRun {
  bool killed = false;
  int exitCode = 0;
  std::vector<Event> events;
};

// Runs the workload in a child killed at writing call `killAt` (0: never) and collects what
// it told.
ChildRun RunChild(long killAt) {
  ChildRun run;
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "no pipe";
    return run;
  }
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    long writesBefore = platform::FileWriteCount();
    platform::CrashAtFileWrite(killAt);
    Workload(fds[1]);
    platform::CrashAtFileWrite(0);
    char line[32];
    int n = std::snprintf(line, sizeof line, "C %ld\n", platform::FileWriteCount() - writesBefore);
    if (write(fds[1], line, static_cast<std::size_t>(n)) != n) _exit(3);
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) break;
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    Event e{};
    int done = 0;
    if (line[0] == 'C') {
      e.op = 'C';
      e.value = std::atoi(line.c_str() + 2);
      run.events.push_back(e);
      continue;
    }
    if (std::sscanf(line.c_str(), "%c %d %d %d", &e.op, &done, &e.id, &e.value) == 4) {
      e.done = done != 0;
      run.events.push_back(e);
    }
  }
  return run;
}

class CrashTest : public LogbookTest {};

// The flights a run's told events promise: id -> the values the flight may hold now (an
// operation cut short allows both its old and its new state). `optional` holds the flights
// that may be missing (an append or an erase cut short).
struct Promise {
  std::map<int, std::set<int>> values;
  std::set<int> optional;
};

Promise PromiseOf(const std::vector<Event>& events) {
  Promise p;
  const Event* open = nullptr;
  for (const Event& e : events) {
    if (e.op == 'C') continue;
    if (!e.done) {
      open = &e;
      continue;
    }
    open = nullptr;
    if (e.op == 'A') p.values[e.id] = {e.value};
    if (e.op == 'R') p.values[e.id] = {e.value};
    if (e.op == 'E') p.values.erase(e.id);
  }
  if (open != nullptr) {
    if (open->op == 'A') {
      p.values[open->id] = {open->value};
      p.optional.insert(open->id);
    } else if (open->op == 'R') {
      p.values[open->id].insert(open->value);
    } else {
      p.optional.insert(open->id);
    }
  }
  return p;
}

TEST_F(CrashTest, AKillAtAnyWriteLosesDoublesOrHidesNoFlight) {
  ChildRun whole = RunChild(0);
  ASSERT_EQ(whole.exitCode, 0) << "the workload fails without a kill";
  ASSERT_FALSE(whole.events.empty());
  ASSERT_EQ(whole.events.back().op, 'C');
  long calls = whole.events.back().value;
  ASSERT_GT(calls, 300);
  long points = 16;
  if (const char* env = std::getenv("FLYNOTE_CRASH_POINTS")) points = std::atol(env);
  int killedRuns = 0;
  int rebuilt = 0;
  for (long k = 0; k < points; ++k) {
    long killAt = 1 + (calls - 1) * k / (points > 1 ? points - 1 : 1);
    SCOPED_TRACE("killed at write " + std::to_string(killAt) + " of " + std::to_string(calls));
    for (const char* name : {"FLIGHT.TBL", "FLIGHT.IND", "AIRCRAFT.TBL", "AIRCRAFT.IND",
                             "PILOT.TBL", "FLIGHT.TB~", "FLIGHT.IN~"}) {
      std::filesystem::remove(name);
    }
    ChildRun run = RunChild(killAt);
    ASSERT_TRUE(run.killed || run.exitCode == 0) << "exit " << run.exitCode;
    if (run.killed) ++killedRuns;
    Promise promise = PromiseOf(run.events);

    // The logbook opens, rebuilding a stale or damaged index on the way.
    console_.screens.clear();
    bool indexAsLeft = false;
    {
      store::Select(logbook::kFlightArea);
      store::USE("FLIGHT.TBL", &Flight, logbook::kFlightVarsSize);
      if (store::ErrorCode == 0) {
        store::SET_INDEX_TO(logbook::FlightKey, "FLIGHT.IND", 1);
        indexAsLeft = store::ErrorCode == 0;
      }
      store::ClearError();
      store::CloseDatabases();
    }
    if (!indexAsLeft) ++rebuilt;
    ASSERT_FALSE(logbook::OpenLogbookTables()) << store::ErrorText << "\n" << console_.Last();
    store::Select(logbook::kFlightArea);
    store::SetDeletedOn();

    // The table: each promised flight once, with a promised value; nothing else.
    std::map<int, int> seen;
    std::vector<std::int32_t> recordsInIndex, recordsInTable;
    for (store::GoTop(); !store::Eof() && store::ErrorCode == 0; store::SKIP(1)) {
      recordsInIndex.push_back(store::RecNo());
      int id = IdOf(Flight);
      ++seen[id];
      auto it = promise.values.find(id);
      if (it == promise.values.end()) {
        ADD_FAILURE() << "flight " << id << " appears but was never saved or was erased";
        continue;
      }
      EXPECT_TRUE(it->second.count(ValueOf(Flight)) > 0)
          << "flight " << id << " holds value " << ValueOf(Flight);
    }
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    for (const auto& [id, count] : seen) EXPECT_EQ(count, 1) << "flight " << id << " twice";
    for (const auto& [id, values] : promise.values) {
      if (promise.optional.count(id) == 0) {
        EXPECT_EQ(seen.count(id), 1u) << "flight " << id << " lost";
      }
    }
    // The index holds every visible record of the table, once.
    std::int32_t count = store::RecCount();
    for (std::int32_t r = 1; r <= count; ++r) {
      store::GO(r);
      if (!Flight.Deleted) recordsInTable.push_back(r);
    }
    std::sort(recordsInIndex.begin(), recordsInIndex.end());
    EXPECT_EQ(recordsInIndex, recordsInTable);
    store::SetDeletedOff();
    logbook::CloseLogbook();
  }
  EXPECT_GT(killedRuns, points / 2);
  std::printf(
      "crash test: %ld kill points over %ld writing calls, %d killed runs, %d with the index "
      "rebuilt on opening\n",
      points, calls, killedRuns, rebuilt);
}

}  // namespace
