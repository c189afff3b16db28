// Shared fixture of the logbook tests: a scratch directory that is the program's home while
// a test runs, holding copies of the built templates and screen libraries, the memory
// console, and the engine and configuration in the program's start settings.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "logbook/tables.h"
#include "platform/files.h"
#include "platform/memconsole.h"
#include "services/config.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"
#include "tests/store/table_test_support.h"
#include "tests/support/test_support.h"
#include "ui/console.h"
#include "ui/fields.h"
#include "ui/fields_internal.h"
#include "ui/screenlib.h"
#include "ui/screenlib_internal.h"
#include "ui/windows.h"

namespace logbooktest {

using tabletest::ReadBytes;
using tabletest::WriteBytes;

// A packed record's number as a value: gtest would bind a reference to the unaligned field.
inline std::int32_t Int(std::int32_t value) { return value; }

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Runs a python3 script in the current directory; its standard output and errors.
inline std::string RunPython(const std::string& script) {
  WriteBytes("check.py", script);
  return flynotetest::RunCommand("/usr/bin/python3 check.py 2>&1");
}

// Queues key names; an item starting with ' is typed as text.
inline void Queue(const std::vector<std::string>& items) {
  for (const std::string& item : items) {
    if (!item.empty() && item[0] == '\'') {
      platform::TypeText(std::string_view(item).substr(1));
    } else {
      platform::PressKey(item);
    }
  }
}

// The memory console that also keeps the screen as it was at each key wait, so that a test
// can read a box that is gone once its key has been read.
class RecordingConsole : public platform::ConsoleBackend {
 public:
  void Present(const platform::Cell* cells, int row, int col, unsigned short shape) override {
    platform::MemoryConsoleBackend().Present(cells, row, col, shape);
  }
  platform::KeyEvent WaitKey() override {
    screens.push_back(platform::ScreenText());
    return platform::MemoryConsoleBackend().WaitKey();
  }
  bool KeyWaiting() override { return platform::MemoryConsoleBackend().KeyWaiting(); }
  bool Monochrome() override { return platform::MemoryConsoleBackend().Monochrome(); }
  void Bell() override { platform::MemoryConsoleBackend().Bell(); }

  // The screens seen at key waits that show the text.
  int CountShowing(const std::string& text) const {
    int n = 0;
    for (const std::string& s : screens) n += s.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  bool Saw(const std::string& text) const { return CountShowing(text) > 0; }
  std::string Last() const { return screens.empty() ? std::string() : screens.back(); }

  std::vector<std::string> screens;
};

// Appends an aircraft to the open AIRCRAFT.TBL; the work area current before is current
// again afterwards.
inline void AppendAircraft(const char* id, const char* makeModel, const char* category,
                           const char* cls, const char* tags) {
  int area = store::CurrentArea;
  store::Select(logbook::kAircraftArea);
  store::ClearRecord();
  logbook::Aircraft.AircraftId = id;
  logbook::Aircraft.MakeModel = makeModel;
  logbook::Aircraft.Category = category;
  logbook::Aircraft.Class = cls;
  logbook::Aircraft.Tags = tags;
  store::Append();
  EXPECT_EQ(store::ErrorCode, 0) << store::ErrorText;
  store::Select(area);
}

inline bool PythonHasDbfread() {
  return std::system("/usr/bin/python3 -c 'import dbfread' >/dev/null 2>&1") == 0;
}

class LogbookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.Enter("logbook"));
    dir_ = scratch_.path();
    for (const char* name :
         {"PILOT.GEN", "AIRCRAFT.GEN", "FLIGHT.GEN", "FNSCRN.COL", "FNSCRN.BW"}) {
      std::filesystem::path from = std::filesystem::path(FLYNOTE_SHARE_DIR) / name;
      if (std::filesystem::exists(from)) std::filesystem::copy_file(from, name);
    }
    setenv("FLYNOTE_TODAY", "2026-03-14", 1);
    // PDF documents on one paper whatever the machine's settings say.
    setenv("FLYNOTE_PAPER", "letter", 1);
    platform::FailFileCallAt(0);
    platform::ResetMemoryConsole();
    console_.screens.clear();
    platform::SetConsoleBackend(&console_);
    services::StartEngineAndConsole();
    store::CloseDatabases();
    store::SetFlushOff();
    store::SetActivityOff();
    store::DateFormat = 0;
    store::ClearError();
    ui::ClearGets();
    ui::ExitKeys.reset();
    ui::SetInsertMode(false);
    services::BlackAndWhite = false;
    services::AtpMode = false;
    services::ResetColourSets();
    services::UseColourSet(3);
    services::InitConfig();
    ASSERT_NE(services::Config, nullptr);
  }

  // The flights of FLIGHT.TBL in record order, from a fresh opening.
  static std::vector<logbook::FlightRecord> FlightsOnFile() {
    store::CloseDatabases();
    store::Select(logbook::kFlightArea);
    store::USE("FLIGHT.TBL", &logbook::Flight, logbook::kFlightVarsSize);
    EXPECT_EQ(store::ErrorCode, 0) << store::ErrorText;
    std::vector<logbook::FlightRecord> flights;
    for (store::GoTop(); !store::Eof(); store::SKIP(1)) flights.push_back(logbook::Flight);
    store::CloseDatabases();
    return flights;
  }

  void TearDown() override {
    platform::FailFileCallAt(0);
    store::CloseDatabases();
    ui::ClearGets();
    ui::ResetScreenLibraries();
    services::FreeConfig();
    platform::SetConsoleBackend(nullptr);
    unsetenv("FLYNOTE_TODAY");
    unsetenv("FLYNOTE_PAPER");
    scratch_.Leave();
  }

  RecordingConsole console_;
  flynotetest::ScratchDir scratch_;
  std::filesystem::path dir_;
};

}  // namespace logbooktest
