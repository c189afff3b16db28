/*
 * Builds a complete synthetic logbook in a directory. MakeLogbook enters the directory, puts the
 * templates in place, starts the engine, then writes one table after another through the shared
 * field variables logbook::Aircraft, logbook::Pilot and logbook::Flight: fill them, then Append or
 * Replace. MakeFlight only fills the flight variables; the caller's loop appends. One random
 * generator serves the whole loop, so an added, dropped or moved draw changes the flights after
 * it. Errors travel in store::ErrorCode, which Failed turns into the returned text.
 */
#include "tools/mklogbook/logbook_maker.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#include "logbook/flightcfg.h"
#include "logbook/tables.h"
#include "platform/memconsole.h"
#include "services/config.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"
#include "ui/console.h"
#include "ui/dates.h"
#include "ui/windows.h"

namespace mklogbook {

namespace {

namespace fs = std::filesystem;

// MakeFlight draws planes by their position in kFleet, so a plane inserted or moved changes which
// stage flies it. Category and class are padded with blanks to four characters, the width of their
// table fields.
struct Plane {
  const char* id;
  const char* makeModel;
  const char* category;
  const char* cls;
  const char* tags;
  bool typeRating;
};

// A career: trainers, a tailwheel, a twin, then the airline's jets.
constexpr std::array<Plane, 12> kFleet = {{
    {"N4521Q", "C152", "AIR ", "SEL ", "TRAINER", false},
    {"N733LM", "C172N", "AIR ", "SEL ", "", false},
    {"N8119J", "PA28-181", "AIR ", "SEL ", "", false},
    {"N29CJ", "CITABRIA", "AIR ", "SEL ", "TW", false},
    {"N56TR", "BE58", "AIR ", "MEL ", "COMPLEX HP", false},
    {"N4402W", "PA44", "AIR ", "MEL ", "COMPLEX", false},
    {"N3211F", "C182RG", "AIR ", "SEL ", "COMPLEX HP", false},
    {"N602SW", "B737-700", "AIR ", "MEL ", "TURBINE", true},
    {"N8301J", "B737-800", "AIR ", "MEL ", "TURBINE", true},
    {"N913AN", "A320", "AIR ", "MEL ", "TURBINE", true},
    {"N22RH", "R22", "ROT ", "HLC ", "", false},
    {"FSIM1", "FRASCA 142", "GND ", "N/A ", "SIM", false},
}};

// The order matters: the first eight, KBOS to KALB, are the near airports that flights of limited
// reach draw from, so a distant one must come after them.
constexpr std::array<const char*, 32> kAirports = {
    "KBOS", "KPVD", "KBDL", "KORH", "KBED", "KPSM", "KMHT", "KALB", "KJFK", "KLGA", "KEWR",
    "KPHL", "KBWI", "KDCA", "KIAD", "KCLT", "KATL", "KMCO", "KMIA", "KORD", "KDTW", "KMSP",
    "KSTL", "KDFW", "KIAH", "KDEN", "KPHX", "KLAS", "KLAX", "KSFO", "KSEA", "KPDX"};

constexpr std::array<const char*, 10> kRemarks = {"",
                                                  "",
                                                  "",
                                                  "PATTERN WORK",
                                                  "ILS 4R TO MINIMUMS",
                                                  "NIGHT CURRENCY",
                                                  "IPC WITH J. SMITH",
                                                  "CROSSWIND 15G25",
                                                  "VOR HOLD, GPS 32",
                                                  "PAX: 3"};

// Reads the code the engine has left standing and does not clear it. `why` is written only on
// failure.
bool Failed(std::string* why, const char* what) {
  if (store::ErrorCode == 0) return false;
  *why = std::string(what) + ": " + store::ErrorText;
  return true;
}

// Needs the tables open. The appends are not checked here: the engine keeps an error code standing
// through later successful calls, so the caller's one check after the loop still sees a failure in
// the middle.
void SeedFleet() {
  store::Select(logbook::kAircraftArea);
  for (const Plane& p : kFleet) {
    store::ClearRecord();
    logbook::Aircraft.AircraftId = p.id;
    logbook::Aircraft.MakeModel = p.makeModel;
    logbook::Aircraft.Category = p.category;
    logbook::Aircraft.Class = p.cls;
    logbook::Aircraft.Tags = p.tags;
    logbook::Aircraft.TypeRating = p.typeRating;
    store::Append();
  }
}

// Replace writes into the current record where SeedFleet appends new ones, so the pilot table must
// already stand on a record. Fields not named here keep what they held, as nothing clears them
// first.
void SeedPilot() {
  store::Select(logbook::kPilotArea);
  logbook::Pilot.PilotName = "CHARLES A. LINDQUIST";
  logbook::Pilot.DefaultAircraftId = "N913AN";
  logbook::Pilot.CustomName1 = "MULTI";
  logbook::Pilot.CustomName2 = "TURB ";
  logbook::Pilot.CustomName3 = "TRNG ";
  logbook::Pilot.CustomName4 = "GIVEN";
  logbook::Pilot.CustomName5 = "CFI  ";
  store::Replace();
}

// One flight of the pilot on `day`, the `n`th of the logbook: the fleet follows the
// career, times and conditions vary the way a real page does.
void MakeFlight(std::mt19937& rng, std::int32_t day, int n, int total, const char** from) {
  auto pick = [&](int k) { return static_cast<int>(rng() % static_cast<unsigned>(k)); };
  logbook::FlightRecord& f = logbook::Flight;
  store::ClearRecord();
  f.Date = day;
  // -1 lies outside the 0..86399 seconds of a day and stands for no time; only airline flights
  // replace it below.
  f.DepartureTime = -1;
  f.ArrivalTime = -1;
  // Four equal quarters: with 30000 flights, n = 7499 gives 0, 7500 gives 1 and 29999 gives 3.
  int stage = n * 4 / total;  // 0 training, 1 general aviation, 2-3 the airline
  // Training takes planes 0-3 of kFleet, general aviation 2-6 and the airline 7-9; one flight in
  // forty then goes to the helicopter or the simulator instead.
  int plane = stage == 0 ? pick(4) : stage == 1 ? 2 + pick(5) : 7 + pick(3);
  if (pick(40) == 0) plane = 10 + pick(2);
  const Plane& p = kFleet[static_cast<std::size_t>(plane)];
  f.AircraftId = p.id;
  f.MakeModel = p.makeModel;
  f.Category = p.category;
  f.Class = p.cls;
  f.Tags = p.tags;
  f.From = *from;
  // Trainers, light twins and the helicopter stay in New England; the jets go anywhere.
  int reach = stage < 2 || plane >= 10 ? 8 : static_cast<int>(kAirports.size());
  const char* to = kAirports[static_cast<std::size_t>(pick(reach))];
  if (std::string_view(to) == *from && pick(4) != 0) {
    to = kAirports[static_cast<std::size_t>(pick(reach))];  // mostly not back home at once
  }
  f.To = to;
  *from = to;
  f.Via = pick(5) == 0 ? "V16 PVD" : "";
  std::int32_t minutes = stage < 2 ? 30 + pick(150) : 55 + pick(240);
  f.FlightTime = minutes;
  bool night = pick(5) == 0;
  // A night flight is dark for the whole, half or a third of its time: 100 minutes give 100, 50 or
  // 33. The day part is the remainder, so the two add up to the flight time.
  std::int32_t nightMinutes = night ? minutes / (1 + pick(3)) : 0;
  std::int32_t dayMinutes = minutes - nightMinutes;
  // Two training flights in three are dual. Outside training the test stops before pick, so no
  // draw is used.
  bool dual = stage == 0 && pick(3) != 0;
  (dual ? f.DualDay : f.PicDay) = dayMinutes;
  (dual ? f.DualNight : f.PicNight) = nightMinutes;
  if (pick(2) == 0) (dual ? f.DualXCountry : f.PicXCountry) = minutes;
  if (pick(6) == 0) {
    std::int32_t actual = minutes / (2 + pick(3));
    (dual ? f.DualActual : f.PicActual) = actual;
    f.ApproachesActual = 1 + pick(2);
  }
  if (pick(8) == 0) {
    f.PicSimulated = 30;
    f.ApproachesSimulated = 2;
  }
  f.LandingsDay = night ? 0 : 1 + (stage == 0 ? pick(5) : 0);
  f.LandingsNight = night ? 1 : 0;
  if (p.cls[0] == 'M') f.Custom1Day = dayMinutes;
  if (plane >= 7 && plane <= 9) f.Custom2Day = minutes;
  f.Remarks = kRemarks[static_cast<std::size_t>(pick(static_cast<int>(kRemarks.size())))];
  if (stage >= 2) {
    f.FlightNumber = "AN" + std::to_string(100 + pick(900));
    f.DepartureTime = (6 + pick(14)) * 3600 + pick(4) * 900;
    // The remainder carries an arrival past midnight: 71100 (19:45) plus 294 minutes is 88740,
    // stored as 2340, or 00:39.
    f.ArrivalTime = (f.DepartureTime + minutes * 60) % 86400;
    f.ScheduledTime = minutes + pick(3) * 5;
  }
}

}  // namespace

std::string MakeLogbook(const std::string& dir, const std::string& shareDir,
                        const LogbookShape& shape) {
  // `ec` keeps the file calls from throwing; success is judged by the chdir and by the templates
  // being there afterwards.
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (::chdir(dir.c_str()) != 0) return "cannot enter " + dir;
  for (const char* name : {"PILOT.GEN", "AIRCRAFT.GEN", "FLIGHT.GEN"}) {
    if (!fs::exists(name)) fs::copy_file(fs::path(shareDir) / name, name, ec);
    if (!fs::exists(name)) return std::string("no template ") + name + " in " + shareDir;
  }
  // With the old tables, indexes and configuration gone, no flight or setting of an earlier
  // logbook carries over. Removing a file that is not there is no error.
  for (const char* name :
       {"PILOT.TBL", "AIRCRAFT.TBL", "FLIGHT.TBL", "AIRCRAFT.IND", "FLIGHT.IND", "FLIGHT.CFG"}) {
    fs::remove(name, ec);
  }

  // Boxes of a failure go to the memory console: the tool reports in words.
  platform::SetConsoleBackend(&platform::MemoryConsoleBackend());
  services::StartEngineAndConsole();
  store::SetFlushOff();
  services::InitConfig();
  if (services::Config == nullptr) return "no memory for the configuration";

  std::string why;
  // Failed reads whatever code stands, so a leftover from the startup must go first.
  store::ClearError();
  if (logbook::OpenLogbookTables()) return "opening the tables: " + store::ErrorText;
  SeedFleet();
  if (Failed(&why, "writing AIRCRAFT.TBL")) return why;
  SeedPilot();
  if (Failed(&why, "writing PILOT.TBL")) return why;

  // The flights go in without their index, which is built once at the end, unless the
  // logbook is entered flight by flight: then the index of the empty table is kept.
  store::Select(logbook::kFlightArea);
  if (shape.oneByOne) {
    store::Index_On(logbook::FlightKey, logbook::DataFile("FLIGHT.IND"));
    if (Failed(&why, "building FLIGHT.IND")) return why;
  } else {
    store::SET_INDEX_TO(logbook::FlightKey, "", 1);
    if (Failed(&why, "closing FLIGHT.IND")) return why;
  }
  if (shape.appendMicros != nullptr) shape.appendMicros->clear();
  std::mt19937 rng(shape.seed);
  std::int32_t lastDay = shape.lastDay != 0 ? shape.lastDay : ui::DateToDays(3, 1, 2026);
  // Thirty years of flying, the flights spread evenly over them (several on a day).
  constexpr std::int64_t kSpan = 10957;
  const char* from = "KBOS";
  for (int n = 0; n < shape.flights; ++n) {
    // Counts back from the last day: with 30000 flights the first falls 10957 days before it and
    // the last exactly on it. The 64-bit span keeps the product from overflowing beyond about
    // 196000 flights.
    std::int32_t day = lastDay - static_cast<std::int32_t>(kSpan - kSpan * (n + 1) / shape.flights);
    MakeFlight(rng, day, n, shape.flights, &from);
    // Only the append is timed, after the record has been made up.
    auto start = std::chrono::steady_clock::now();
    store::Append();
    if (shape.appendMicros != nullptr) {
      shape.appendMicros->push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
              .count());
    }
    if (Failed(&why, "writing FLIGHT.TBL")) return why;
  }
  if (!shape.oneByOne) {
    store::Index_On(logbook::FlightKey, logbook::DataFile("FLIGHT.IND"));
    if (Failed(&why, "building FLIGHT.IND")) return why;
  }
  store::CloseDatabases();
  if (Failed(&why, "closing the tables")) return why;

  if (logbook::InitFlightConfig()) return "no memory for the flight configuration";
  logbook::ReadFlightConfig();  // creates FLIGHT.CFG with the defaults
  logbook::FreeFlightConfig();
  services::FreeConfig();
  return "";
}

}  // namespace mklogbook
