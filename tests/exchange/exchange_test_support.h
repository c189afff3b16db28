// Shared fixture of the exchange, SQLite and backup tests: a scratch directory that is the
// program's home and data directory while a test runs, holding the table templates, with
// the engine started as the command-line exchanges start it; and builders of small logbooks.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "exchange/exchange_csv.h"
#include "exchange/exchange_store.h"
#include "logbook/opening.h"
#include "logbook/tables.h"
#include "platform/files.h"
#include "services/config.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"
#include "tests/support/test_support.h"
#include "ui/dates.h"

namespace exchangetest {

namespace fs = std::filesystem;
using logbook::AircraftRecord;
using logbook::FlightRecord;

// A packed record's number as a value: gtest would bind a reference to the unaligned field.
inline std::int32_t Int(std::int32_t value) { return value; }

inline std::string ReadText(const fs::path& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteText(const fs::path& name, const std::string& text) {
  std::ofstream(name, std::ios::binary) << text;
}

inline std::int32_t Day(int year, int month, int day) { return ui::DateToDays(month, day, year); }

// A flight with nothing but its key fields; no times of day.
inline FlightRecord MakeFlight(std::int32_t date, const char* id, const char* from, const char* to,
                               std::int32_t minutes) {
  FlightRecord f;
  std::memset(&f, 0, sizeof f);
  f.Date = date;
  f.AircraftId.assign(id);
  f.From.assign(from);
  f.To.assign(to);
  f.FlightTime = minutes;
  f.DepartureTime = -1;
  f.ArrivalTime = -1;
  return f;
}

inline AircraftRecord MakeAircraft(const char* id, const char* model, const char* category,
                                   const char* cls) {
  AircraftRecord a;
  std::memset(&a, 0, sizeof a);
  a.AircraftId.assign(id);
  a.MakeModel.assign(model);
  a.Category.assign(category);
  a.Class.assign(cls);
  return a;
}

// Text fields as the table gives them back: padded with blanks to their capacity.
template <int N>
std::string Padded(const char* text) {
  std::string s(text);
  s.resize(N, ' ');
  return s;
}

class ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.Enter("exchange"));
    dir_ = scratch_.path();
    for (const char* name : {"PILOT.GEN", "AIRCRAFT.GEN", "FLIGHT.GEN"}) {
      fs::copy_file(fs::path(FLYNOTE_SHARE_DIR) / name, name);
    }
    setenv("FLYNOTE_TODAY", "2026-03-14", 1);
    platform::FailFileCallAt(0);
    exchange::SetImportStepHook(nullptr);
    store::CloseDatabases();
    exchange::StartQuietEngine();
    ASSERT_NE(services::Config, nullptr);
  }

  void TearDown() override {
    platform::FailFileCallAt(0);
    exchange::SetImportStepHook(nullptr);
    logbook::CloseLogbook();
    services::FreeConfig();
    unsetenv("FLYNOTE_TODAY");
    scratch_.Leave();
  }

  // Appends the records straight through the table engine.
  static void PutLogbook(const std::vector<FlightRecord>& flights,
                         const std::vector<AircraftRecord>& aircraft) {
    std::string error;
    ASSERT_TRUE(exchange::OpenTablesQuietly(exchange::QuietOpen::Write, &error)) << error;
    store::Select(logbook::kAircraftArea);
    for (const AircraftRecord& a : aircraft) {
      logbook::Aircraft = a;
      store::Append();
      ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    }
    store::Select(logbook::kFlightArea);
    for (const FlightRecord& f : flights) {
      logbook::Flight = f;
      store::Append();
      ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    }
    logbook::CloseLogbook();
  }

  static std::vector<FlightRecord> FlightsOnFile() {
    std::string error;
    std::vector<FlightRecord> flights;
    EXPECT_TRUE(exchange::OpenTablesQuietly(exchange::QuietOpen::ReadOrEmpty, &error)) << error;
    EXPECT_TRUE(exchange::ReadFlights(&flights, &error)) << error;
    logbook::CloseLogbook();
    return flights;
  }

  static std::vector<AircraftRecord> AircraftOnFile() {
    std::string error;
    std::vector<AircraftRecord> aircraft;
    EXPECT_TRUE(exchange::OpenTablesQuietly(exchange::QuietOpen::ReadOrEmpty, &error)) << error;
    EXPECT_TRUE(exchange::ReadAircraft(&aircraft, &error)) << error;
    logbook::CloseLogbook();
    return aircraft;
  }

  // Removes the logbook's tables and indexes, leaving the templates and LOG.CFG.
  static void EraseLogbook() {
    for (const char* name :
         {"PILOT.TBL", "AIRCRAFT.TBL", "FLIGHT.TBL", "AIRCRAFT.IND", "FLIGHT.IND"}) {
      fs::remove(name);
    }
  }

  flynotetest::ScratchDir scratch_;
  fs::path dir_;
};

// The step an import in a child process is killed at, and how many "appending" steps pass
// before it is (so that a kill in the appending comes half-way).
inline const char* g_killAt = nullptr;
inline int g_appendsLeft = 0;

inline void KillAtStep(const char* step) {
  if (std::strcmp(step, g_killAt) != 0) return;
  if (std::strcmp(step, "appending") == 0 && g_appendsLeft-- > 0) return;
  ::kill(::getpid(), SIGKILL);
}

// Imports the file in a child process that is killed (SIGKILL) when the import reaches the
// step, after `appendsFirst` appends when the step is "appending"; the child's wait status.
// The lock is let go first: it is the child's to take.
inline int ImportKilledAt(const std::string& source, const char* step, int appendsFirst = 0) {
  logbook::CloseLogbook();
  pid_t child = ::fork();
  if (child == 0) {
    g_killAt = step;
    g_appendsLeft = appendsFirst;
    exchange::SetImportStepHook(KillAtStep);
    exchange::ImportResult r;
    std::string error;
    exchange::ImportCsv(source, false, &r, &error);
    ::_exit(3);  // the step was never reached
  }
  int status = -1;
  if (child > 0) ::waitpid(child, &status, 0);
  return status;
}

}  // namespace exchangetest
