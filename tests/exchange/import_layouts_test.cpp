// Logbooks of other programs and spreadsheets come in whole: each layout imports with its
// flight count and totals; time with no field of its own goes into a custom column; what
// goes nowhere is named with what it holds before anything is written; a file of an unknown
// layout is refused and changes nothing.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "exchange/exchange_csv.h"
#include "exchange/exchange_store.h"
#include "logbook/opening.h"
#include "tests/exchange/exchange_test_support.h"

namespace {

using namespace exchangetest;

// The totals a pilot checks after bringing a logbook in (minutes and counts).
struct Totals {
  long flights = 0, time = 0, pic = 0, sic = 0, dual = 0, solo = 0, night = 0, actual = 0,
       simulated = 0, xc = 0, approaches = 0, dayLandings = 0, nightLandings = 0;
  bool operator==(const Totals&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Totals& t) {
  return out << "flights " << t.flights << " time " << t.time << " pic " << t.pic << " sic "
             << t.sic << " dual " << t.dual << " solo " << t.solo << " night " << t.night
             << " actual " << t.actual << " simulated " << t.simulated << " xc " << t.xc
             << " approaches " << t.approaches << " landings " << t.dayLandings << "/"
             << t.nightLandings;
}

std::int32_t CustomCell(const FlightRecord& f, int slot, int cell) {
  const std::int32_t* cells[5][4] = {
      {&f.Custom1Day, &f.Custom1Night, &f.Custom1Actual, &f.Custom1Simulated},
      {&f.Custom2Day, &f.Custom2Night, &f.Custom2Actual, &f.Custom2Simulated},
      {&f.Custom3Day, &f.Custom3Night, &f.Custom3Actual, &f.Custom3Simulated},
      {&f.Custom4Day, &f.Custom4Night, &f.Custom4Actual, &f.Custom4Simulated},
      {&f.Custom5Day, &f.Custom5Night, &f.Custom5Actual, &f.Custom5Simulated}};
  std::int32_t v;
  std::memcpy(&v, cells[slot - 1][cell], sizeof v);
  return v;
}

// Night, instrument and cross-country time count once per flight, whatever the roles; the
// instrument time of a ground-trainer session is in its custom column's cells.
Totals TotalsOf(const std::vector<FlightRecord>& flights) {
  Totals t;
  for (const FlightRecord& f : flights) {
    ++t.flights;
    t.time += f.FlightTime;
    t.pic += f.PicDay + f.PicNight;
    t.sic += f.SicDay + f.SicNight;
    t.dual += f.DualDay + f.DualNight;
    t.solo += f.SoloDay + f.SoloNight;
    t.night += std::max({Int(f.PicNight), Int(f.SicNight), Int(f.DualNight), Int(f.SoloNight)});
    t.actual +=
        std::max({Int(f.PicActual), Int(f.SicActual), Int(f.DualActual), Int(f.SoloActual)});
    t.simulated += std::max({Int(f.PicSimulated), Int(f.SicSimulated), Int(f.DualSimulated)});
    t.xc += std::max(
        {Int(f.PicXCountry), Int(f.SicXCountry), Int(f.DualXCountry), Int(f.SoloXCountry)});
    if (f.FlightTime == 0) {
      for (int slot = 1; slot <= 5; ++slot) {
        t.actual += CustomCell(f, slot, 2);
        t.simulated += CustomCell(f, slot, 3);
      }
    }
    t.approaches += f.ApproachesActual + f.ApproachesSimulated;
    t.dayLandings += f.LandingsDay;
    t.nightLandings += f.LandingsNight;
  }
  return t;
}

// The custom column named `name` and the time in it (day and night cells).
long CustomTotal(const std::vector<FlightRecord>& flights, const logbook::PilotRecord& pilot,
                 const std::string& name, int* slotOut = nullptr) {
  const platform::PStr<5>* names[5] = {&pilot.CustomName1, &pilot.CustomName2, &pilot.CustomName3,
                                       &pilot.CustomName4, &pilot.CustomName5};
  int slot = 0;
  for (int k = 0; k < 5; ++k) {
    std::string have = names[k]->str();
    have.erase(have.find_last_not_of(' ') + 1);
    if (have == name) slot = k + 1;
  }
  if (slotOut) *slotOut = slot;
  if (slot == 0) return -1;
  long total = 0;
  for (const FlightRecord& f : flights) total += CustomCell(f, slot, 0) + CustomCell(f, slot, 1);
  return total;
}

class ImportLayoutsTest : public ExchangeTest {
 protected:
  exchange::ImportStatus Import(const std::string& text, exchange::ImportResult* result,
                                bool dryRun = false, const std::string& map = "") {
    WriteText("in.csv", text);
    exchange::ImportOptions options;
    if (!map.empty()) {
      WriteText("map.csv", map);
      options.columnMap = (dir_ / "map.csv").string();
    }
    std::string error;
    exchange::ImportStatus status =
        exchange::ImportCsv((dir_ / "in.csv").string(), dryRun, result, &error, nullptr, &options);
    if (status == exchange::kImportFailed) ADD_FAILURE() << error;
    return status;
  }

  static logbook::PilotRecord PilotOnFile() {
    std::string error;
    logbook::PilotRecord pilot;
    EXPECT_TRUE(exchange::OpenTablesQuietly(exchange::QuietOpen::ReadOrEmpty, &error)) << error;
    exchange::ReadPilot(&pilot);
    store::CloseDatabases();
    return pilot;
  }

  // A logbook whose pilot record names custom columns.
  static void NameCustomColumns(std::vector<const char*> names) {
    std::string error;
    ASSERT_TRUE(exchange::OpenTablesQuietly(exchange::QuietOpen::Write, &error)) << error;
    store::Select(logbook::kPilotArea);
    store::GoTop();
    platform::PStr<5>* fields[5] = {&logbook::Pilot.CustomName1, &logbook::Pilot.CustomName2,
                                    &logbook::Pilot.CustomName3, &logbook::Pilot.CustomName4,
                                    &logbook::Pilot.CustomName5};
    for (std::size_t k = 0; k < 5; ++k) fields[k]->assign(k < names.size() ? names[k] : "");
    store::Replace();
    ASSERT_EQ(store::ErrorCode, 0);
    store::CloseDatabases();
  }

  static std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
  }
};

// A late export of the two-table program: notes on the marker row, blanks after the marks,
// suffixed aircraft columns, the new landing columns beside the deprecated ones.
const char* kForeFlightExport =
    "ForeFlight Logbook Import ,This row is required for importing into ForeFlight. Do not "
    "delete or modify.\n"
    "Aircraft Table \n"
    "AircraftID,TypeCode,Year,Make,Model,GearType,EngineType,equipType (FAA),aircraftClass "
    "(FAA),complexAircraft (FAA),taa (FAA),highPerformance (FAA),pressurized (FAA)\n"
    "N733LM,C172,1977,Cessna,172N,fixed_tricycle,Piston,aircraft,airplane_single_engine_land,,,,"
    "\n"
    "N5221R,PA28R,1979,Piper,PA-28R-201,retractable_tricycle,Piston,aircraft,"
    "airplane_single_engine_land,TRUE,,TRUE,\n"
    "\n"
    "Flights Table ,,,,,,,,,,,,,,,,,,,Deprecated: Do not edit manually,Deprecated: Do not edit "
    "manually,,Deprecated: Do not edit manually\n"
    "Date,AircraftID,From,To,Route,TimeOut,TimeIn,TotalTime,PIC,SIC,Night,Solo,CrossCountry,"
    "ActualInstrument,SimulatedInstrument,Takeoff Day,Landing Full-Stop Day,"
    "Landing Touch-and-Go Day,DayTakeoffs,DayLandingsFullStop,NightTakeoffs,"
    "NightLandingsFullStop,AllLandings,Approach1,DualReceived,Flight Review (FAA),"
    "PilotComments\n"
    "2025-09-01,N733LM,KBED,KBED,,14:00,15:30,1.5,1.5,,,,,,,4,1,3,4,1,,,4,,,,pattern\n"
    "2025-09-03,N5221R,KBED,KALB,KBED KGFL KALB,20:00,22:00,2.0,,,1.0,,2.0,0.5,,,,,,,1,1,1,"
    "1;RNAV (GPS) RWY 19;19;KALB;,2.0,TRUE,night cross-country with instructor\n"
    "2025-09-05,N733LM,KALB,KBED,,09:00,10:12,1.2,1.2,,,1.2,1.2,,0.3,1,1,,1,1,,,1,,,,solo\n";

// The current import template: value-type rows under the markers, hints on the marker row,
// one Category/Class column, landings only in the four new columns, a ground trainer.
const char* kForeFlightTemplate =
    "ForeFlight Logbook Import,This row is required for importing into ForeFlight. Do not delete "
    "or modify.\n"
    "Aircraft Table\n"
    "Text,Text,Text,YYYY,Text,Text,Text,Text,Text,Boolean,Boolean,Boolean,Boolean,Text\n"
    "AircraftID,equipType,TypeCode,Year,Make,Model,GearType,EngineType,Category/Class,"
    "complexAircraft,highPerformance,pressurized,taa,equipType (EASA)\n"
    "N733LM,aircraft,C172,1977,Cessna,172N,fixed_tricycle,Piston,airplane_single_engine_land,,,,,"
    "aircraft\n"
    "ATD-1,batd,BATD,2019,Redbird,TD2,,,airplane_single_engine_land,,,,,\n"
    "\n"
    "Flights Table,,,,,,,,,,,,,,,,,,,#;type;runway;airport;comments,,,,name;role;email;phone\n"
    "Date,Text,Text,Text,HH:MM,HH:MM,Decimal or HH:MM,Decimal or HH:MM,Decimal or HH:MM,"
    "Decimal or HH:MM,Number,Number,Number,Number,Decimal or HH:MM,Decimal or HH:MM,Number,"
    "Decimal or HH:MM,Decimal or HH:MM,Packed Detail,Decimal or HH:MM,Decimal or HH:MM,"
    "Decimal or HH:MM,Packed Detail,Text,Boolean,Boolean\n"
    "Date,AircraftID,From,To,TimeOut,TimeIn,TotalTime,PIC,Night,CrossCountry,Takeoff Day,"
    "Takeoff Night,Landing Full-Stop Day,Landing Full-Stop Night,ActualInstrument,"
    "SimulatedInstrument,Holds,GroundTraining,DualGiven,Approach1,DualReceived,SimulatedFlight,"
    "[Hours]Tow,Person1,PilotComments,Flight Review,IPC\n"
    "2026-02-01,N733LM,KBED,KORH,18:00,19:30,1.5,1.5,1.0,1.5,,1,,1,,0.5,1,0.5,1.5,"
    "1;ILS RWY 11;11;KORH;,,,,Ann Lee;student;;,night XC giving instruction,,\n"
    "2026-02-03,ATD-1,,,,,0,,,,,,,,,1.2,2,,,2;ILS RWY 29;29;KBED;,1.5,1.5,,,IPC in the trainer,"
    ",TRUE\n"
    "2026-02-04,N733LM,KBED,KBED,09:00,10:00,1.0,1.0,,,3,,3,,,,,,,,,,0.4,,glider tows,,\n";

// The full export of the single-table program: type codes beside long model names, hours and
// minutes repeating the decimal columns, its own numbers, comments with line breaks, rows
// newest first, a ground-trainer session, dual given.
const char* kMyFlightbookFull =
    "Date,Flight ID,Model,ICAO Model,Tail Number,Display Tail,Aircraft ID,Category/Class,"
    "Approaches,Hold,Landings,FS Night Landings,FS Day Landings,X-Country,Night,IMC,"
    "Simulated Instrument,Ground Simulator,Dual Received,CFI,SIC,PIC,Total Flight Time,"
    "CFI Time (HH:MM),SIC Time (HH:MM),PIC (HH:MM),Total Flight Time (HH:MM),Route,"
    "Flight Properties,Comments\n"
    "2025-06-10,9003,Cessna 172S Skyhawk SP,C172S,N21944,N21944,41234,ASEL,2,,3,1,1,1.8,1.0,0.4,"
    "0.3,,,1.8,,1.8,1.8,1:48,,1:48,1:48,KBED KORH KBED,,\"instructing\nnight and XC\"\n"
    "2025-06-02,9002,Frasca 141,FTD,SIM141,SIM141,41235,FTD,3,Yes,,,,,,,1.0,1.3,1.3,,,,0,,,,0:00,"
    ",,procedures\n"
    "2025-05-20,9001,Cessna 172S Skyhawk SP,C172S,N21944,N21944,41234,ASEL,,,2,,2,,,,,,1.1,,0.7,,"
    "1.1,,0:42,,1:06,KBED,,right seat\n";

// A spreadsheet kept like a paper logbook: CR LF, M/D/YYYY, a row of an airline day of four
// legs, instructor time, a simulator session, costs.
const char* kPaperLogbook =
    "DATE,AIRCRAFT MAKE & MODEL,AIRCRAFT IDENT,ROUTE OF FLIGHT,LEGS,DURATION,LANDINGS DAY,"
    "LANDINGS NIGHT,NIGHT,INSTRUMENT,APPROACHES & TYPE,CROSS COUNTRY,SECOND IN COMMAND,PILOT IN "
    "COMMAND,SIMULATED INSTRUMENT,INSTRUCTOR,DUAL,REMARKS,SIMULATOR,SOLO,FLIGHT COST,EXPENSES\r\n"
    "3/14/1994,C-152,6408H,AXH-GLS-AXH,1,1.4,2,,,,,1.4,,,,,1.4,first XC,,,84.00,\r\n"
    "7/2/1995,C-172,419YX,AXH,1,1.0,3,,,,,,,1.0,,,,,,1.0,70.00,\r\n"
    "5/5/2001,DC-9,N904DE,IAH-MSY-ATL-MSY-IAH,4,6.2,3,1,2.1,1.0,1,6.2,6.2,,,,,airline day,,,,"
    "12.50\r\n"
    "6/9/2003,C-172,419YX,AXH,1,1.5,4,,,,,,,1.5,0.5,1.5,,giving instruction,,,,\r\n"
    "6/10/2003,FRASCA,SIM-1,,1,,,,,,3,,,,1.0,,1.2,,1.2,,,\r\n";

// The field-key export of a logbook of flights, aircraft and their types.
const char* kFieldKeys =
    "flight_flightDate,aircraft_aircraftID,aircraftType_type,flight_from,flight_to,"
    "flight_totalTime,flight_pic,flight_night,flight_crossCountry,flight_actualInstrument,"
    "flight_simulatedInstrument,flight_dualReceived,flight_dayLandings,flight_nightLandings,"
    "flight_totalApproaches,flight_holds,flight_remarks\n"
    "2025-04-01,N12345,C172,KBED,KORH,1.5,1.5,0.5,1.5,0.2,0.3,,2,1,1,1,evening\n"
    "2025-04-02,N12345,C172,KORH,KBED,1.2,,,1.2,,,1.2,3,,,,lesson\n";

// A crew logbook's export: hours and minutes, full stops by day and night.
const char* kCrewLogbook =
    "mcc_DATE,AF_DEP,AF_ARR,AC_MODEL,AC_REG,TIME_TOTAL,TIME_PIC,TIME_SIC,TIME_NIGHT,TIME_ACTUAL,"
    "TIME_XC,TIME_INSTRUCTOR,LDG_DAY,LDG_NIGHT,REMARKS\n"
    "2025-07-01,EDDF,EGLL,A320,D-AIZA,1:45,,1:45,0:30,0:20,1:45,,1,,line\n"
    "2025-07-02,EGLL,EDDF,A320,D-AIZA,1:40,1:40,,,,1:40,1:40,,1,training\n";

// Each layout: the flight count and the totals of the source.
TEST_F(ImportLayoutsTest, EveryLayoutComesInWithTheSourcesCountAndTotals) {
  struct Case {
    const char* name;
    const char* file;
    exchange::CsvFormat format;
    Totals totals;
  };
  Totals ff;  // the export
  ff.flights = 3, ff.time = 90 + 120 + 72, ff.pic = 90 + 72, ff.dual = 120, ff.solo = 72,
  ff.night = 60, ff.actual = 30, ff.simulated = 18, ff.xc = 120 + 72, ff.approaches = 1,
  ff.dayLandings = 4 + 1, ff.nightLandings = 1;
  Totals tpl;  // the template
  tpl.flights = 3, tpl.time = 90 + 60, tpl.pic = 90 + 60, tpl.dual = 90, tpl.night = 60,
  tpl.simulated = 30 + 72, tpl.xc = 90, tpl.approaches = 1 + 2, tpl.dayLandings = 3,
  tpl.nightLandings = 1;
  Totals mfb;  // the full export
  mfb.flights = 3, mfb.time = 108 + 66, mfb.pic = 108, mfb.sic = 42, mfb.dual = 78 + 66,
  mfb.night = 60, mfb.actual = 24, mfb.simulated = 18 + 60, mfb.xc = 108, mfb.approaches = 2 + 3,
  mfb.dayLandings = 2 + 2, mfb.nightLandings = 1;
  Totals paper;  // the spreadsheet
  paper.flights = 5, paper.time = 84 + 60 + 372 + 90, paper.pic = 60 + 90, paper.sic = 372,
  paper.dual = 84 + 72, paper.solo = 60, paper.night = 126, paper.actual = 60,
  paper.simulated = 30 + 60, paper.xc = 84 + 372, paper.approaches = 1 + 3,
  paper.dayLandings = 2 + 3 + 3 + 4, paper.nightLandings = 1;
  Totals keys;  // the field keys
  keys.flights = 2, keys.time = 90 + 72, keys.pic = 90, keys.dual = 72, keys.night = 30,
  keys.actual = 12, keys.simulated = 18, keys.xc = 90 + 72, keys.approaches = 1,
  keys.dayLandings = 2 + 3, keys.nightLandings = 1;
  Totals crew;  // the crew logbook
  crew.flights = 2, crew.time = 105 + 100, crew.pic = 100, crew.sic = 105, crew.night = 30,
  crew.actual = 20, crew.xc = 105 + 100, crew.dayLandings = 1, crew.nightLandings = 1;
  const Case cases[] = {
      {"field-key export", kFieldKeys, exchange::CsvFormat::MyFlightbook, keys},
      {"crew logbook export", kCrewLogbook, exchange::CsvFormat::MyFlightbook, crew},
      {"ForeFlight export with notes on its marker row", kForeFlightExport,
       exchange::CsvFormat::ForeFlight, ff},
      {"ForeFlight import template with flights", kForeFlightTemplate,
       exchange::CsvFormat::ForeFlight, tpl},
      {"MyFlightbook full export", kMyFlightbookFull, exchange::CsvFormat::MyFlightbook, mfb},
      {"paper-style spreadsheet", kPaperLogbook, exchange::CsvFormat::MyFlightbook, paper},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EraseLogbook();
    exchange::ImportResult r;
    ASSERT_EQ(Import(c.file, &r), exchange::kImportDone) << Joined(r.errors);
    EXPECT_EQ(r.format, c.format);
    EXPECT_EQ(r.imported, c.totals.flights);
    EXPECT_EQ(TotalsOf(FlightsOnFile()), c.totals) << Joined(r.notes);
  }
}

// A session in a ground trainer: no flight time, the trainer's code, its time in the custom
// column named for it (named now where none was), its instrument time and approaches kept.
// Dual given and [Hours] columns come in the same way.
TEST_F(ImportLayoutsTest, TimeWithoutAFieldGoesIntoACustomColumnNamedForIt) {
  NameCustomColumns({"XC>50", "SIM"});  // SIM is named already, the others are free
  exchange::ImportResult r;
  ASSERT_EQ(Import(kForeFlightTemplate, &r), exchange::kImportDone) << Joined(r.errors);
  std::vector<FlightRecord> flights = FlightsOnFile();
  logbook::PilotRecord pilot = PilotOnFile();
  ASSERT_EQ(flights.size(), 3u);
  int simSlot = 0;
  EXPECT_EQ(CustomTotal(flights, pilot, "SIM", &simSlot), 90);
  EXPECT_EQ(simSlot, 2);
  EXPECT_EQ(CustomTotal(flights, pilot, "CFI"), 90);
  EXPECT_EQ(CustomTotal(flights, pilot, "GRND"), 30);
  EXPECT_EQ(CustomTotal(flights, pilot, "TOW"), 24);
  EXPECT_EQ(CustomTotal(flights, pilot, "XC>50"), 0);
  const FlightRecord& session = flights[1];
  EXPECT_EQ(Int(session.FlightTime), 0);
  EXPECT_EQ(session.Category.str(), Padded<4>(logbook::CategoryClassCode(5).c_str()));
  // In the class of the aircraft the trainer stands for, as currency counts it.
  EXPECT_EQ(session.Class.str(), Padded<4>(logbook::CategoryClassCode(6).c_str()));
  EXPECT_EQ(CustomCell(session, simSlot, 0), 90);
  EXPECT_EQ(CustomCell(session, simSlot, 3), 72);
  EXPECT_EQ(Int(session.ApproachesSimulated), 2);
  EXPECT_EQ(Int(session.DualSimulated), 0);  // not flown: no instrument time of a flight
  std::string notes = Joined(r.notes);
  EXPECT_NE(notes.find("\"SimulatedFlight\" (1:30 hours) goes into custom column 2 (SIM)"),
            std::string::npos)
      << notes;
  EXPECT_NE(notes.find(
                "\"DualGiven\" (1:30 hours) goes into custom column 3, which the import names CFI"),
            std::string::npos)
      << notes;

  // Imported again: every flight is on file, the custom time compared as well.
  exchange::ImportResult again;
  ASSERT_EQ(Import(kForeFlightTemplate, &again), exchange::kImportDone) << Joined(again.errors);
  EXPECT_EQ(again.imported, 0);
  EXPECT_EQ(again.duplicates, 3);

  // A column the import names for ground-trainer time counts toward instrument currency, as
  // the trainer's instrument time is credited; one for dual given does not (its instrument
  // time is the flight's, counted already).
  EraseLogbook();
  exchange::ImportResult fresh;
  ASSERT_EQ(Import(kMyFlightbookFull, &fresh), exchange::kImportDone) << Joined(fresh.errors);
  flights = FlightsOnFile();
  pilot = PilotOnFile();
  int cfiSlot = 0;
  EXPECT_EQ(CustomTotal(flights, pilot, "SIM", &simSlot), 78);
  EXPECT_EQ(CustomTotal(flights, pilot, "CFI", &cfiSlot), 108);
  const bool inCurrency[5] = {pilot.CustomInCurrency1, pilot.CustomInCurrency2,
                              pilot.CustomInCurrency3, pilot.CustomInCurrency4,
                              pilot.CustomInCurrency5};
  EXPECT_TRUE(inCurrency[simSlot - 1]);
  EXPECT_FALSE(inCurrency[cfiSlot - 1]);
  EXPECT_NE(Joined(fresh.notes)
                .find("which the import names SIM; its instrument time counts "
                      "toward instrument currency"),
            std::string::npos)
      << Joined(fresh.notes);
}

// No custom column free: the import stops before writing, names the column and its total
// and says how to go on; mapped to nothing, the time is left out knowingly; mapped to a
// column of the pilot's choice, it goes there.
TEST_F(ImportLayoutsTest, TimeWithNoFreeCustomColumnStopsTheImportUntilMapped) {
  NameCustomColumns({"A", "B", "C", "D", "E"});
  const std::string flightTable = ReadText("FLIGHT.TBL");
  const std::string pilotTable = ReadText("PILOT.TBL");
  exchange::ImportResult r;
  EXPECT_EQ(Import(kMyFlightbookFull, &r), exchange::kImportBadInput);
  std::string errors = Joined(r.errors);
  EXPECT_NE(errors.find("\"Ground Simulator\" holds 1:18 hours"), std::string::npos) << errors;
  EXPECT_NE(errors.find("\"CFI\" holds 1:48 hours"), std::string::npos) << errors;
  EXPECT_NE(errors.find("--csv-map"), std::string::npos) << errors;
  EXPECT_EQ(ReadText("FLIGHT.TBL"), flightTable);
  EXPECT_EQ(ReadText("PILOT.TBL"), pilotTable);

  exchange::ImportResult mapped;
  ASSERT_EQ(Import(kMyFlightbookFull, &mapped, false, "Ground Simulator,\nCFI,Custom4\n"),
            exchange::kImportDone)
      << Joined(mapped.errors);
  std::string notes = Joined(mapped.notes);
  EXPECT_NE(notes.find("\"Ground Simulator\" is left out as the column map says: 1 flight with a "
                       "value"),
            std::string::npos)
      << notes;
  std::vector<FlightRecord> flights = FlightsOnFile();
  EXPECT_EQ(flights.size(), 3u);
  EXPECT_EQ(CustomTotal(flights, PilotOnFile(), "D"), 108);
  // The pilot's long model name where it fits, else the type code.
  std::vector<AircraftRecord> aircraft = AircraftOnFile();
  ASSERT_EQ(aircraft.size(), 2u);
  EXPECT_EQ(aircraft[0].MakeModel.str(), Padded<12>("C172S"));
  EXPECT_EQ(aircraft[1].MakeModel.str(), Padded<12>("FRASCA 141"));
}

// Every column that holds data and goes into no field is named with what it holds; the dry
// run says the same and writes nothing.
TEST_F(ImportLayoutsTest, ColumnsNotCarriedAreNamedWithTheirTotalsBeforeWriting) {
  for (bool dryRun : {true, false}) {
    SCOPED_TRACE(dryRun ? "dry run" : "import");
    EraseLogbook();
    exchange::ImportResult r;
    ASSERT_EQ(Import(kForeFlightTemplate, &r, dryRun), exchange::kImportDone) << Joined(r.errors);
    std::string notes = Joined(r.notes);
    for (const char* said : {
             "\"Takeoff Day\" has no field in FLYNOTE and is not carried: 1 flight with a "
             "value, 3 in all",
             "\"Takeoff Night\" has no field in FLYNOTE and is not carried: 1 flight with a "
             "value, 1 in all",
             "\"Holds\" has no field in FLYNOTE and is not carried: 2 flights with a value, 3 in "
             "all",
             "\"Person1\" has no field in FLYNOTE and is not carried: 1 flight with text",
             "\"IPC\" has no field in FLYNOTE and is not carried: 1 flight marked 1; the latest, "
             "2026-02-03, can be entered on the pilot form as the instrument competency check "
             "date (now none)",
         }) {
      EXPECT_NE(notes.find(said), std::string::npos) << said << "\n" << notes;
    }
    EXPECT_NE(notes.find("approach names have no field and are not kept, in 2 rows (line 11, 12)"),
              std::string::npos)
        << notes;
    EXPECT_EQ(notes.find("\"Flight Review\""), std::string::npos) << "no data, nothing to say";
    EXPECT_NE(notes.find("the aircraft table's columns \"Year\" (2 aircraft), \"EngineType\" (1 "
                         "aircraft) have no field"),
              std::string::npos)
        << notes;
    EXPECT_EQ(FlightsOnFile().size(), dryRun ? 0u : 3u);
  }
  exchange::ImportResult paper;
  EraseLogbook();
  ASSERT_EQ(Import(kPaperLogbook, &paper, true), exchange::kImportDone) << Joined(paper.errors);
  std::string notes = Joined(paper.notes);
  EXPECT_NE(
      notes.find("\"FLIGHT COST\" has no field in FLYNOTE and is not carried: 2 flights with a "
                 "value, 154.00 in all (as hours 154:00)"),
      std::string::npos)
      << notes;
  EXPECT_NE(notes.find("\"EXPENSES\" has no field"), std::string::npos) << notes;
  EXPECT_NE(
      notes.find(
          "\"INSTRUCTOR\" (1:30 hours) goes into custom column 1, which the import names CFI"),
      std::string::npos)
      << notes;
}

// The legs of a row stay in its route; long texts are cut with their lines named, and two
// identifications that would become one when cut are refused with both names.
TEST_F(ImportLayoutsTest, RoutesOfLegsStayAndCutTextsAreNamed) {
  exchange::ImportResult r;
  ASSERT_EQ(Import(kPaperLogbook, &r), exchange::kImportDone) << Joined(r.errors);
  std::vector<FlightRecord> flights = FlightsOnFile();
  ASSERT_EQ(flights.size(), 5u);
  EXPECT_EQ(flights[2].From.str(), Padded<6>("IAH"));
  EXPECT_EQ(flights[2].To.str(), Padded<6>("IAH"));
  EXPECT_EQ(flights[2].Via.str(), Padded<30>("MSY ATL MSY"));

  EraseLogbook();
  std::string remarks(70, 'r');
  exchange::ImportResult cut;
  ASSERT_EQ(Import("Date,Tail Number,Total Flight Time,Comments\n"
                   "2024-01-01,N1,1.0,short\n"
                   "2024-01-02,N1,1.0," +
                       remarks + "\n2024-01-03,N1,1.0," + remarks + "\n",
                   &cut),
            exchange::kImportDone);
  EXPECT_NE(Joined(cut.notes).find("remarks cut to 65 characters in 2 rows (line 3, 4)"),
            std::string::npos)
      << Joined(cut.notes);
  // The whole texts and the file itself are kept beside the backup taken before.
  std::string where, error;
  ASSERT_TRUE(exchange::WriteImportRecord((dir_ / "in.csv").string(), cut,
                                          "backups/2026-03-14_101500", &where, &error))
      << error;
  EXPECT_EQ(where, "backups/2026-03-14_101500.import.txt");
  std::string record = ReadText(where);
  EXPECT_NE(record.find("line 3: remarks (65 kept of 70): " + remarks), std::string::npos)
      << record;
  EXPECT_NE(record.find("line 4: remarks (65 kept of 70): " + remarks), std::string::npos);
  EXPECT_NE(record.find("The logbook as it was before it: backups/2026-03-14_101500/"),
            std::string::npos);
  EXPECT_EQ(ReadText("backups/2026-03-14_101500.in.csv"), ReadText("in.csv"));

  for (const char* twinsFile : {"Date,Tail Number,Total Flight Time\n"
                                "2024-01-01,GLIDER-T1,1.0\n2024-01-02,GLIDER-T2,1.0\n",
                                "ForeFlight Logbook Import\nAircraft Table\nAircraftID,Model\n"
                                "GLIDER-T1,ASK21\nGLIDER-T2,ASK21\n\nFlights Table\n"
                                "Date,AircraftID,TotalTime\n2024-01-01,GLIDER-T1,1.0\n"}) {
    exchange::ImportResult twins;
    EXPECT_EQ(Import(twinsFile, &twins), exchange::kImportBadInput);
    EXPECT_NE(Joined(twins.errors)
                  .find("the identifications \"GLIDER-T1\" and \"GLIDER-T2\" would both become "
                        "\"GLIDER-T\""),
              std::string::npos)
        << Joined(twins.errors);
  }
}

// A file of no known layout is refused, names the headers it saw and how to map them, and
// changes nothing; with a column map it comes in.
TEST_F(ImportLayoutsTest, AnUnknownLayoutIsRefusedUntilItsColumnsAreMapped) {
  PutLogbook({MakeFlight(Day(2020, 1, 1), "N1", "KBOS", "KBOS", 60)},
             {MakeAircraft("N1", "C152", "AIR", "SEL")});
  const std::string flightTable = ReadText("FLIGHT.TBL");
  const std::string aircraftTable = ReadText("AIRCRAFT.TBL");
  const char* kOwn =
      "Day,Plane,Hours,Captain,Landed\n"
      "2024-03-01,N733LM,1.5,1.5,2\n"
      "2024-03-02,N733LM,0.8,0.8,1\n";
  exchange::ImportResult r;
  EXPECT_EQ(Import(kOwn, &r), exchange::kImportBadInput);
  std::string errors = Joined(r.errors);
  EXPECT_NE(errors.find("unknown format"), std::string::npos) << errors;
  EXPECT_NE(errors.find("Day, Plane, Hours, Captain, Landed"), std::string::npos) << errors;
  EXPECT_NE(errors.find("--csv-map"), std::string::npos) << errors;
  EXPECT_EQ(ReadText("FLIGHT.TBL"), flightTable);
  EXPECT_EQ(ReadText("AIRCRAFT.TBL"), aircraftTable);

  exchange::ImportResult badMap;
  EXPECT_EQ(Import(kOwn, &badMap, false, "Day,Date\nPlane,Wing\n"), exchange::kImportBadInput);
  EXPECT_NE(Joined(badMap.errors).find("line 2: \"Wing\" is no field FLYNOTE knows"),
            std::string::npos)
      << Joined(badMap.errors);
  EXPECT_EQ(ReadText("FLIGHT.TBL"), flightTable);

  exchange::ImportResult mapped;
  ASSERT_EQ(Import(kOwn, &mapped, false,
                   "Day,Date\nPlane,Tail Number\nHours,Total Flight Time\nCaptain,PIC\n"
                   "Landed,Landings\nCopilot,SIC\n"),
            exchange::kImportDone)
      << Joined(mapped.errors);
  EXPECT_EQ(mapped.imported, 2);
  EXPECT_NE(Joined(mapped.notes)
                .find("the column map's line 6 names a header the file's flights table does not "
                      "have"),
            std::string::npos)
      << Joined(mapped.notes);
  Totals t = TotalsOf(FlightsOnFile());
  EXPECT_EQ(t.flights, 3);
  EXPECT_EQ(t.pic, 90 + 48);
  EXPECT_EQ(t.dayLandings, 3);
}

// A logbook exported for the other programs and imported again keeps every total, the
// ground-trainer sessions and the named custom columns included.
TEST_F(ImportLayoutsTest, ExportsForTodaysProgramsKeepEveryTotalComingBack) {
  exchange::ImportResult first;
  ASSERT_EQ(Import(kForeFlightTemplate, &first), exchange::kImportDone) << Joined(first.errors);
  ASSERT_EQ(Import(kMyFlightbookFull, &first), exchange::kImportDone) << Joined(first.errors);
  const std::vector<FlightRecord> flights = FlightsOnFile();
  const logbook::PilotRecord pilot = PilotOnFile();
  const Totals totals = TotalsOf(flights);
  struct Case {
    exchange::CsvFormat format;
    std::vector<std::string> customs;  // the custom columns the layout carries
    const char* header;                // part of the flights header
  };
  const Case cases[] = {
      {exchange::CsvFormat::ForeFlight,
       {"SIM", "CFI", "GRND", "TOW"},
       "Landing Full-Stop Night,Landing Touch-and-Go Day,Landing Touch-and-Go Night,"
       "ActualInstrument,SimulatedInstrument,GroundTraining,Approach1,DualGiven,DualReceived,"
       "SimulatedFlight,PilotComments,[Hours]TOW"},
      {exchange::CsvFormat::MyFlightbook,
       {"SIM", "CFI"},
       "Simulated Instrument,Ground Simulator,Dual Received,CFI,SIC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(exchange::CsvFormatName(c.format));
    exchange::ExportResult out;
    std::string error;
    ASSERT_TRUE(exchange::ExportCsv((dir_ / "out.csv").string(), c.format, &out, &error)) << error;
    std::string text = ReadText(dir_ / "out.csv");
    EXPECT_NE(text.find(c.header), std::string::npos) << text;
    if (c.format == exchange::CsvFormat::ForeFlight) {
      EXPECT_NE(text.find("ATD-1,ftd,"), std::string::npos) << text;
      EXPECT_NE(text.find(",airplane_single_engine_land,"), std::string::npos) << text;
    }
    EraseLogbook();
    exchange::ImportResult back;
    std::string again = text;
    WriteText("in.csv", again);
    ASSERT_EQ(exchange::ImportCsv((dir_ / "in.csv").string(), false, &back, &error),
              exchange::kImportDone)
        << Joined(back.errors) << error;
    std::vector<FlightRecord> returned = FlightsOnFile();
    for (const AircraftRecord& a : AircraftOnFile()) {
      if (a.AircraftId.str().rfind("ATD-1", 0) == 0 || a.AircraftId.str().rfind("SIM141", 0) == 0) {
        EXPECT_EQ(a.Category.str(), Padded<4>(logbook::CategoryClassCode(5).c_str()))
            << a.AircraftId.str();
      }
    }
    logbook::PilotRecord named = PilotOnFile();
    EXPECT_EQ(TotalsOf(returned), totals);
    for (const std::string& name : c.customs) {
      EXPECT_EQ(CustomTotal(returned, named, name), CustomTotal(flights, pilot, name)) << name;
    }
    // And once more: every flight is on file.
    exchange::ImportResult twice;
    ASSERT_EQ(exchange::ImportCsv((dir_ / "in.csv").string(), false, &twice, &error),
              exchange::kImportDone);
    EXPECT_EQ(twice.imported, 0);
    // Back to the logbook the next case starts from.
    EraseLogbook();
    ASSERT_EQ(Import(kForeFlightTemplate, &first), exchange::kImportDone);
    ASSERT_EQ(Import(kMyFlightbookFull, &first), exchange::kImportDone);
  }
}

// The custom columns an import names are written in the same step as its flights: killed
// at any step, the logbook has the flights and the names, or neither.
TEST_F(ImportLayoutsTest, TheNamedCustomColumnsComeInWithTheFlightsOrNotAtAll) {
  NameCustomColumns({});
  PutLogbook({MakeFlight(Day(2020, 1, 1), "N1", "KBOS", "KBOS", 60)},
             {MakeAircraft("N1", "C152", "AIR", "SEL")});
  const std::string flights = ReadText("FLIGHT.TBL");
  const std::string aircraft = ReadText("AIRCRAFT.TBL");
  const std::string pilot = ReadText("PILOT.TBL");
  WriteText("in.csv", kMyFlightbookFull);
  struct Case {
    const char* step;
    bool whole;
  };
  const Case cases[] = {{"copies written", false},
                        {"journal written", true},
                        {"indexes erased", true},
                        {"renamed", true},
                        {"journal erased", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    WriteText("FLIGHT.TBL", flights);
    WriteText("AIRCRAFT.TBL", aircraft);
    WriteText("PILOT.TBL", pilot);
    int status = ImportKilledAt((dir_ / "in.csv").string(), c.step);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the step was not reached";
    std::string error;
    ASSERT_TRUE(exchange::FinishPendingImport(&error)) << error;
    std::vector<FlightRecord> now = FlightsOnFile();
    logbook::PilotRecord named = PilotOnFile();
    EXPECT_EQ(now.size(), c.whole ? 4u : 1u);
    EXPECT_EQ(CustomTotal(now, named, "SIM"), c.whole ? 78 : -1);
    EXPECT_EQ(CustomTotal(now, named, "CFI"), c.whole ? 108 : -1);
    if (!c.whole) {
      EXPECT_EQ(ReadText("PILOT.TBL"), pilot);
    }
    EXPECT_FALSE(fs::exists("PILOT.NEW"));
  }
}

// Files that have rows but no flight the import recognises fail loudly and write nothing.
TEST_F(ImportLayoutsTest, AFileWithRowsButNoFlightsTableFails) {
  exchange::ImportResult r;
  EXPECT_EQ(Import("ForeFlight Logbook Import,\nAircraft Table\nAircraftID,Model\nN1,C172\n", &r),
            exchange::kImportBadInput);
  EXPECT_NE(Joined(r.errors).find("no flights header found"), std::string::npos)
      << Joined(r.errors);
  EXPECT_TRUE(FlightsOnFile().empty());
  EXPECT_TRUE(AircraftOnFile().empty());
}

}  // namespace
