// Which flights of a file an import skips as being on file already, how a dry run names
// them, and the extreme values a table holds going out and coming back in every layout.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "exchange/exchange_csv.h"
#include "tests/exchange/exchange_test_support.h"
#include "tools/mklogbook/logbook_maker.h"

namespace {

using namespace exchangetest;

class ImportRulesTest : public ExchangeTest {
 protected:
  exchange::ImportStatus Import(const std::string& text, exchange::ImportResult* result,
                                bool dryRun = false) {
    WriteText("in.csv", text);
    return ImportFile("in.csv", result, dryRun);
  }

  exchange::ImportStatus ImportFile(const std::string& name, exchange::ImportResult* result,
                                    bool dryRun = false) {
    std::string error;
    exchange::ImportStatus status =
        exchange::ImportCsv((dir_ / name).string(), dryRun, result, &error);
    if (status == exchange::kImportFailed) ADD_FAILURE() << error;
    if (status == exchange::kImportBadInput) ADD_FAILURE() << Joined(result->errors);
    return status;
  }

  std::string Export(exchange::CsvFormat format, const std::string& name) {
    exchange::ExportResult out;
    std::string error;
    EXPECT_TRUE(exchange::ExportCsv((dir_ / name).string(), format, &out, &error)) << error;
    return ReadText(dir_ / name);
  }

  static std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
  }
};

// A circuit at Hanscom, 0.5 hours, one day landing.
FlightRecord Circuit() {
  FlightRecord f = MakeFlight(Day(2024, 5, 4), "N733LM", "KBED", "KBED", 30);
  f.MakeModel.assign("C172N");
  f.Category.assign("AIR");
  f.Class.assign("SEL");
  f.PicDay = 30;
  f.LandingsDay = 1;
  f.Remarks.assign("PATTERN WORK");
  return f;
}

const char* kFlynoteHeader = "Date,AircraftId,From,To,FlightTime,PicDay,LandingsDay,Remarks\n";
const char* kFlynoteCircuit = "2024-05-04,N733LM,KBED,KBED,0:30,0:30,1,PATTERN WORK\n";
const char* kMfbHeader = "Date,Tail Number,Route,Total Flight Time,PIC,Landings,Comments\n";
const char* kMfbCircuit = "2024-05-04,N733LM,KBED,0.5,0.5,1,PATTERN WORK\n";
const char* kFfHead =
    "ForeFlight Logbook Import,\nFlights Table\n"
    "Date,AircraftID,From,To,TimeOut,TimeIn,TotalTime,PIC,AllLandings,PilotComments\n";

// Equal in every column the file gives: skipped, one flight on file for one of the file.
// Any other value in a column the file gives: another flight. A column the file lacks is
// not compared.
TEST_F(ImportRulesTest, AFlightIsSkippedOnlyForAFlightOnFileEqualInEveryColumn) {
  FlightRecord atNight = Circuit();
  atNight.DepartureTime = 20 * 3600;
  atNight.ArrivalTime = 20 * 3600 + 30 * 60;
  struct Case {
    const char* name;
    std::vector<FlightRecord> onFile;
    std::string file;
    long imported;
    long skipped;
  };
  const std::vector<Case> cases = {
      {"two equal circuits, one on file",
       {Circuit()},
       std::string(kFlynoteHeader) + kFlynoteCircuit + kFlynoteCircuit,
       1,
       1},
      {"three equal circuits, two on file",
       {Circuit(), Circuit()},
       std::string(kMfbHeader) + kMfbCircuit + kMfbCircuit + kMfbCircuit,
       1,
       2},
      {"two equal circuits, none on file",
       {},
       std::string(kMfbHeader) + kMfbCircuit + kMfbCircuit,
       2,
       0},
      {"the circuit typed in lower case",
       {Circuit()},
       std::string(kMfbHeader) + "2024-05-04,n733lm,kbed,0.5,0.5,1,PATTERN WORK\n",
       0,
       1},
      {"other remarks",
       {Circuit()},
       std::string(kFlynoteHeader) + "2024-05-04,N733LM,KBED,KBED,0:30,0:30,1,TOUCH AND GO\n",
       1,
       0},
      {"other landings",
       {Circuit()},
       std::string(kMfbHeader) + "2024-05-04,N733LM,KBED,0.5,0.5,3,PATTERN WORK\n",
       1,
       0},
      {"other PIC time",
       {Circuit()},
       std::string(kMfbHeader) + "2024-05-04,N733LM,KBED,0.5,0.4,1,PATTERN WORK\n",
       1,
       0},
      {"other times of day",
       {atNight},
       std::string(kFfHead) + "2024-05-04,N733LM,KBED,KBED,19:00,19:30,0.5,0.5,1,PATTERN WORK\n",
       1,
       0},
      {"the same times of day",
       {atNight},
       std::string(kFfHead) + "2024-05-04,N733LM,KBED,KBED,20:00,20:30,0.5,0.5,1,PATTERN WORK\n",
       0,
       1},
      {"remarks not in the file",
       {Circuit()},
       "Date,Tail Number,Route,Total Flight Time,PIC,Landings\n2024-05-04,N733LM,KBED,0.5,0.5,1\n",
       0,
       1},
      {"landings and remarks not in the file",
       {Circuit()},
       "Date,AircraftId,From,To,FlightTime,PicDay\n2024-05-04,N733LM,KBED,KBED,0:30,0:30\n",
       0,
       1},
      {"other route",
       {Circuit()},
       std::string(kMfbHeader) + "2024-05-04,N733LM,KBED KBOS,0.5,0.5,1,PATTERN WORK\n",
       1,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EraseLogbook();
    PutLogbook(c.onFile, {MakeAircraft("N733LM", "C172N", "AIR", "SEL")});
    exchange::ImportResult r;
    ASSERT_EQ(Import(c.file, &r), exchange::kImportDone);
    EXPECT_EQ(r.imported, c.imported);
    EXPECT_EQ(r.duplicates, c.skipped);
    EXPECT_EQ(FlightsOnFile().size(), c.onFile.size() + static_cast<std::size_t>(c.imported));
  }
}

// A dry run names every flight it would skip with its line; an import the first ten.
TEST_F(ImportRulesTest, ADryRunNamesEverySkippedFlightWithItsLine) {
  std::vector<FlightRecord> onFile(12, Circuit());
  PutLogbook(onFile, {MakeAircraft("N733LM", "C172N", "AIR", "SEL")});
  std::string file = kMfbHeader;
  file += "2024-05-05,N733LM,KBED KBOS,1.0,1.0,1,\n";  // line 2: not on file
  for (int i = 0; i < 12; ++i) file += kMfbCircuit;    // lines 3 to 14
  exchange::ImportResult r;
  ASSERT_EQ(Import(file, &r, true), exchange::kImportDone);
  EXPECT_EQ(r.imported, 1);
  EXPECT_EQ(r.duplicates, 12);
  std::vector<std::string> expected;
  for (int line = 3; line <= 14; ++line) {
    expected.push_back("line " + std::to_string(line) +
                       ": the flight of 2024-05-04 in N733LM from KBED to KBED, 0:30, is on file "
                       "already and is skipped");
  }
  EXPECT_EQ(r.notes, expected);

  ASSERT_EQ(Import(file, &r), exchange::kImportDone);
  EXPECT_EQ(r.duplicates, 12);
  ASSERT_EQ(r.notes.size(), 11u);
  EXPECT_EQ(r.notes[9], expected[9]);
  EXPECT_EQ(r.notes[10], "... and 2 more flights on file already, skipped");
}

// Flights holding the extremes of their fields: a carried-forward total of 12,000 hours,
// the widest durations and counts of the table, negative corrections, the first and last
// dates a date can be typed with, the last second of a day.
std::vector<FlightRecord> ExtremeFlights(bool everyField) {
  std::vector<FlightRecord> flights;
  FlightRecord carried = MakeFlight(Day(1, 1, 1), "N1", "", "", 720000);
  carried.PicDay = 600000;
  carried.PicNight = 120000;
  carried.PicXCountry = 300000;
  carried.PicActual = 20000;
  carried.LandingsDay = 20000;
  carried.LandingsNight = 3000;
  carried.ApproachesActual = 1500;
  carried.Remarks.assign("CARRIED FORWARD FROM LOGBOOKS 1 TO 4");
  flights.push_back(carried);

  FlightRecord widest = MakeFlight(Day(9999, 12, 31), "N2", "KBOS", "KPVD", 9999999);
  widest.DualDay = 9999999;
  widest.SicNight = 9999999;
  widest.SoloDay = 9999999;
  widest.LandingsNight = 99999;
  widest.ApproachesSimulated = 99999;
  widest.DepartureTime = 86399;
  widest.ArrivalTime = 0;
  flights.push_back(widest);

  FlightRecord negative = MakeFlight(Day(1750, 6, 15), "N3", "KBED", "KBED", -999999);
  negative.PicDay = -999999;
  negative.LandingsDay = -9999;
  negative.ApproachesActual = -9999;
  negative.Remarks.assign("CORRECTION");
  flights.push_back(negative);

  if (everyField) {
    // Only FLYNOTE's own layout carries every field apart.
    FlightRecord all = MakeFlight(Day(2024, 2, 29), "N4", "KBOS", "KBOS", 9999999);
    std::int32_t v = 9999999;
    for (std::size_t at = offsetof(FlightRecord, PicDay); at < offsetof(FlightRecord, Remarks);
         at += 4) {
      std::memcpy(reinterpret_cast<char*>(&all) + at, &v, sizeof v);
      v = v == 9999999 ? -999999 : 9999999;
    }
    all.LandingsDay = 99999;
    all.LandingsNight = -9999;
    all.ApproachesActual = 99999;
    all.ApproachesSimulated = -9999;
    for (std::size_t at = offsetof(FlightRecord, Custom1Day);
         at < offsetof(FlightRecord, FlightNumber); at += 4) {
      std::memcpy(reinterpret_cast<char*>(&all) + at, &v, sizeof v);
      v = v == 9999999 ? -999999 : 9999999;
    }
    all.ScheduledTime = -999999;
    all.DepartureTime = 86399;
    all.ArrivalTime = 0;
    flights.push_back(all);
  }
  return flights;
}

// An export imports again whatever the table holds: into an empty logbook without a bad row
// (its own layout field for field, the others giving the same file when exported again),
// and into the logbook it came from as nothing but flights on file.
TEST_F(ImportRulesTest, ExtremeValuesGoOutAndComeBackInEveryLayout) {
  for (exchange::CsvFormat format :
       {exchange::CsvFormat::Flynote, exchange::CsvFormat::MyFlightbook,
        exchange::CsvFormat::ForeFlight}) {
    SCOPED_TRACE(exchange::CsvFormatName(format));
    bool own = format == exchange::CsvFormat::Flynote;
    EraseLogbook();
    std::vector<FlightRecord> flights = ExtremeFlights(own);
    // The same flight twice, as pilots log two equal circuits.
    flights.push_back(Circuit());
    flights.push_back(Circuit());
    PutLogbook(flights,
               {MakeAircraft("N1", "C172N", "AIR", "SEL"), MakeAircraft("N2", "BE58", "AIR", "MEL"),
                MakeAircraft("N3", "PA28", "AIR", "SEL"), MakeAircraft("N4", "C152", "AIR", "SEL"),
                MakeAircraft("N733LM", "C172N", "AIR", "SEL")});
    // The export writes the flights in date order.
    std::vector<FlightRecord> before = FlightsOnFile();
    std::stable_sort(before.begin(), before.end(),
                     [](const FlightRecord& a, const FlightRecord& b) { return a.Date < b.Date; });
    const std::string exported = Export(format, "out.csv");

    exchange::ImportResult r;
    ASSERT_EQ(ImportFile("out.csv", &r), exchange::kImportDone);
    EXPECT_EQ(r.flights, static_cast<long>(flights.size()));
    EXPECT_EQ(r.imported, 0);
    EXPECT_EQ(r.duplicates, static_cast<long>(flights.size()));

    EraseLogbook();
    ASSERT_EQ(ImportFile("out.csv", &r), exchange::kImportDone);
    EXPECT_EQ(r.imported, static_cast<long>(flights.size()));
    const std::vector<FlightRecord> after = FlightsOnFile();
    ASSERT_EQ(after.size(), before.size());
    if (own) {
      for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(std::memcmp(&after[i], &before[i], sizeof(FlightRecord)), 0) << "flight " << i;
      }
    }
    EXPECT_EQ(Export(format, "again.csv"), exported);
  }
}

// A lifetime of flying: its export in each layout comes back as nothing but flights on file,
// imported into an empty logbook it comes back so again, and merged into another pilot's
// logbook of the same fleet, routes and days every flight of it is imported.
TEST_F(ImportRulesTest, ARealisticLogbookInEveryLayout) {
  mklogbook::LogbookShape shape;
  shape.flights = 3000;
  for (exchange::CsvFormat format :
       {exchange::CsvFormat::Flynote, exchange::CsvFormat::MyFlightbook,
        exchange::CsvFormat::ForeFlight}) {
    SCOPED_TRACE(exchange::CsvFormatName(format));
    shape.seed = 1989;
    ASSERT_EQ(mklogbook::MakeLogbook(dir_.string(), FLYNOTE_SHARE_DIR, shape), "");
    Export(format, "out.csv");
    exchange::ImportResult r;
    ASSERT_EQ(ImportFile("out.csv", &r), exchange::kImportDone);
    EXPECT_EQ(r.imported, 0);
    EXPECT_EQ(r.duplicates, shape.flights);

    EraseLogbook();
    ASSERT_EQ(ImportFile("out.csv", &r), exchange::kImportDone);
    EXPECT_EQ(r.imported, shape.flights);
    ASSERT_EQ(ImportFile("out.csv", &r), exchange::kImportDone);
    EXPECT_EQ(r.imported, 0);
    EXPECT_EQ(r.duplicates, shape.flights);

    shape.seed = 7;
    ASSERT_EQ(mklogbook::MakeLogbook(dir_.string(), FLYNOTE_SHARE_DIR, shape), "");
    ASSERT_EQ(ImportFile("out.csv", &r), exchange::kImportDone);
    EXPECT_EQ(r.imported, shape.flights) << Joined(r.notes);
    EXPECT_EQ(FlightsOnFile().size(), 2u * static_cast<std::size_t>(shape.flights));
  }
}

}  // namespace
