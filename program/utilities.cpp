#include "program/utilities.h"

#include <string>
#include <vector>

#include "logbook/plausibility.h"
#include "logbook/tables.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "program/utilities_internal.h"
#include "services/config.h"
#include "services/datapath.h"
#include "services/msgbox.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"
#include "ui/console.h"
#include "ui/dates.h"
#include "ui/fields.h"
#include "ui/format.h"
#include "ui/picklist.h"
#include "ui/screenlib.h"
#include "ui/windows.h"

namespace program {

namespace {

using logbook::Aircraft;
using logbook::DataFile;
using logbook::Flight;

// The flight's aircraft looked up as the aircraft index keeps it: upper case, all eight
// characters, so that FIND's prefix match cannot take "N12" for "N123".
std::string AircraftIdKey() {
  std::string key = ui::UpperCase(Flight.AircraftId.view());
  key.resize(8, ' ');
  return key;
}

// Set when a look-up in the aircraft table has failed and been shown.
bool g_lookUpFailed = false;
// The flights (not marked deleted) passed and those that took their aircraft's data.
std::int32_t g_flightsSeen = 0;
std::int32_t g_flightsCarried = 0;

std::string Count(std::int32_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The flight's aircraft data from the aircraft record, when its aircraft is on file; answers
// whether the flight changed. A failed look-up is shown and stops the transfer.
bool TransferOneFlight() {
  store::Select(logbook::kAircraftArea);
  store::FIND(AircraftIdKey());
  if (services::IoFailed("accessing AIRCRAFT.IND")) {
    g_lookUpFailed = true;
    return false;
  }
  if (!Flight.Deleted) ++g_flightsSeen;
  if (!store::Found) return false;
  if (!Flight.Deleted) ++g_flightsCarried;
  Flight.MakeModel = Aircraft.MakeModel;
  Flight.Category = Aircraft.Category;
  Flight.Class = Aircraft.Class;
  Flight.Tags = Aircraft.Tags;
  return true;
}

std::vector<std::string> g_checkLines;
std::vector<std::string> g_checkDetails;  // each line's flight and problem as one sentence

template <int N>
std::string Column(const platform::PStr<N>& text, int width) {
  std::string s = ui::TrimRight(text.view());
  s.resize(static_cast<std::size_t>(width), ' ');
  return s;
}

std::string CheckLine(const logbook::FlightProblem& problem) {
  return ui::FormatDate(Flight.Date, 8) + " " + Column(Flight.AircraftId, 8) + " " +
         Column(Flight.From, 6) + " " + Column(Flight.To, 6) + " " + problem.text;
}

std::string CheckDetail(const logbook::FlightProblem& problem) {
  std::string text = "The flight of " + ui::FormatDate(Flight.Date, 8);
  std::string id = ui::TrimRight(Flight.AircraftId.view());
  std::string from = ui::TrimRight(Flight.From.view()), to = ui::TrimRight(Flight.To.view());
  if (!id.empty()) text += " in " + id;
  if (!from.empty() || !to.empty()) text += " from " + from + " to " + to;
  return text + ": " + problem.text;
}

std::string CheckItem(int item) { return " " + g_checkLines[static_cast<std::size_t>(item - 1)]; }

// Walks the flight table in date order through the checks; false after a failure shown.
bool CheckEveryFlight(long* flights) {
  g_checkLines.clear();
  g_checkDetails.clear();
  *flights = 0;
  const std::int32_t today = ui::Today();
  store::Select(logbook::kFlightArea);
  store::ClearError();
  store::GoTop();
  if (services::IoFailed("accessing FLIGHT.TBL")) return false;
  while (!store::Eof()) {
    ++*flights;
    logbook::FlightProblem problem;
    if (logbook::FirstFlightProblem(Flight, today, &problem)) {
      g_checkLines.push_back(CheckLine(problem));
      g_checkDetails.push_back(CheckDetail(problem));
    }
    store::SKIP(1);
    if (services::IoFailed("accessing FLIGHT.TBL")) return false;
  }
  return true;
}

}  // namespace

const std::vector<std::string>& CheckLogbookLines() { return g_checkLines; }

void CheckLogbook() {
  store::SetDeletedOn();
  if (logbook::OpenLogbookTables()) {
    store::CloseDatabases();
    return;
  }
  services::ShowWorking("Checking every flight...", false);
  store::SetActivityOn();
  long flights = 0;
  bool checked = CheckEveryFlight(&flights);
  store::SetActivityOff();
  ui::PopWindow();
  ui::PopColors();
  store::CloseDatabases();
  if (!checked) return;
  const long failing = static_cast<long>(g_checkLines.size());
  if (failing == 0) {
    services::AlertBox(services::kAlertPlain,
                       "Every one of the " + std::to_string(flights) +
                           " flights in the logbook passes the checks.",
                       false);
    return;
  }
  std::string title = " " + std::to_string(failing) + " of " + std::to_string(flights) +
                      " flights fail a check: Enter shows one, Esc ends ";
  ui::PushColors();
  services::UseColourSet(services::kBoxColours);
  ui::SetPickWindow(3, 1, 21, 78, 2, title);
  std::int32_t at = 1;
  for (;;) {
    std::int32_t pick = ui::PickList(CheckItem, 1, failing, at);
    if (pick <= 0) break;
    at = pick;
    services::AlertBox(services::kAlertPlain, g_checkDetails[static_cast<std::size_t>(pick - 1)],
                       false);
  }
  ui::PopColors();
}

bool RebuildIndexes(std::int32_t* aircraftKeys, std::int32_t* flightKeys) {
  if (aircraftKeys != nullptr) *aircraftKeys = 0;
  if (flightKeys != nullptr) *flightKeys = 0;
  if (services::DataFolderMissing() || logbook::PrepareLogbookOpening()) return true;
  store::Select(1);
  store::USE(DataFile("AIRCRAFT.TBL"), &Aircraft, logbook::kAircraftVarsSize);
  if (services::IoFailed("accessing AIRCRAFT.TBL")) return true;
  store::Index_On(logbook::AircraftKey, DataFile("AIRCRAFT.IND"));
  if (services::IoFailed("accessing AIRCRAFT.IND")) return true;
  // An index holds one key for every record of its table, deleted or not.
  if (aircraftKeys != nullptr) *aircraftKeys = store::RecCount();
  store::CloseDatabases();
  if (services::IoFailed("accessing AIRCRAFT.TBL")) return true;
  store::USE(DataFile("FLIGHT.TBL"), &Flight, logbook::kFlightVarsSize);
  if (services::IoFailed("accessing FLIGHT.TBL")) return true;
  store::Index_On(logbook::FlightKey, DataFile("FLIGHT.IND"));
  if (services::IoFailed("accessing FLIGHT.IND")) return true;
  if (flightKeys != nullptr) *flightKeys = store::RecCount();
  store::CloseDatabases();
  return services::IoFailed("accessing FLIGHT.TBL");
}

void RebuildIndexFiles() {
  services::ShowWorking("Re-Building Index Files...", false);
  store::SetActivityOn();
  std::int32_t aircraft = 0, flights = 0;
  bool failed = RebuildIndexes(&aircraft, &flights);  // a failure has been shown
  store::SetActivityOff();
  ui::PopWindow();
  ui::PopColors();
  if (!failed) {
    platform::PostKeyNotice("Index files rebuilt: AIRCRAFT.IND holds " +
                            Count(aircraft, "record", "records") + ", FLIGHT.IND " +
                            Count(flights, "record", "records") + ".");
  }
}

void DataFileLocation() {
  if (services::Config == nullptr) return;
  int top = 0, left = 0;
  services::OpenScreenWindow(41, 4, "DFCUST", &top, &left);

  ui::ClearGets();
  ui::AddGet(1, top + 2, left + 10, &services::Config->DataDrive, ui::kKindText, 1, 0);
  ui::SetGetPicture("@!");
  ui::AddGet(2, top + 3, left + 10, &services::Config->DataDirectory, ui::kKindText, 30, 0);
  ui::SetGetPicture("@!");
  ui::ShowGets();
  ui::ReadGetsUntilEsc();

  std::string drive = ui::TrimRight(services::Config->DataDrive.view());
  std::string directory = ui::TrimRight(services::Config->DataDirectory.view());
  services::Config->DataDrive.assign(drive);
  services::Config->DataDirectory.assign(directory);
  services::Config->DataPath.assign(services::FormDataPath(drive, directory));
  services::SaveConfig();
  ui::PopWindow();
  ui::PopColors();
}

void TransferAircraftData() {
  if (services::AlertBox(
          services::kAlertWarning,
          "If you proceed, any extended tags that you may have added to flight records "
          "will be lost.",
          true) != 1) {
    return;
  }
  store::SetDeletedOff();
  if (!logbook::OpenLogbookTables() && store::RecCount() > 0) {
    services::ShowWorking("Transfering updated ADT info to flight records...", false);
    store::SetActivityOn();
    // The flights are converted in a copy of the table that takes its place when all are
    // done: a stop half-way leaves every flight as it was. Dates and record numbers stay, so
    // FLIGHT.IND serves the converted table as it is.
    store::Select(logbook::kFlightArea);
    g_lookUpFailed = false;
    g_flightsSeen = g_flightsCarried = 0;
    store::RewriteRecords(TransferOneFlight);
    bool failed = g_lookUpFailed || services::IoFailed("accessing FLIGHT.TBL");
    store::SetActivityOff();
    ui::PopWindow();
    ui::PopColors();
    if (!failed) {
      std::string rest =
          g_flightsCarried < g_flightsSeen ? " (the rest: aircraft not on file)." : ".";
      platform::PostKeyNotice("Aircraft data carried into " + std::to_string(g_flightsCarried) +
                              " of " + Count(g_flightsSeen, "flight", "flights") + rest);
    }
  }
  store::CloseDatabases();
}

}  // namespace program
