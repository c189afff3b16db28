// CSV export and import: the three layouts, bad input, duplicates, the round trip, dry
// runs, and an import cut short by a crash or a failing disk.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "exchange/backup.h"
#include "exchange/csv.h"
#include "exchange/exchange_csv.h"
#include "exchange/exchange_store.h"
#include "logbook/opening.h"
#include "platform/memconsole.h"
#include "platform/signals.h"
#include "platform/signals_internal.h"
#include "program/program.h"
#include "services/datapath.h"
#include "tests/exchange/exchange_test_support.h"
#include "tests/services/screen_recorder.h"
#include "ui/dates.h"

namespace {

using namespace exchangetest;

// Base of the import tests. Import() writes its text to in.csv in the data directory, which is
// also the working directory, and runs ImportCsv on it. Bad input is handed back as a status for
// the test to judge by the errors in the result, whereas a failed import is reported as a test
// failure at once, with its reason.
class CsvImportTest : public ExchangeTest {
 protected:
  exchange::ImportStatus Import(const std::string& text, exchange::ImportResult* result,
                                bool dryRun = false) {
    WriteText("in.csv", text);
    std::string error;
    exchange::ImportStatus status =
        exchange::ImportCsv((dir_ / "in.csv").string(), dryRun, result, &error);
    if (status == exchange::kImportFailed) ADD_FAILURE() << error;
    return status;
  }

  // Ends each entry with a line break, so that a test can search all messages with one find and
  // print them whole when it fails.
  static std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
  }
};

TEST_F(CsvImportTest, SingleTableFileWithHeaderSynonyms) {
  PutLogbook({}, {MakeAircraft("N733LM", "C172N", "AIR", "SEL")});
  exchange::ImportResult r;
  // The first row fills nearly all columns and types its aircraft in lower case. The second leaves
  // model and class empty, so they have to come from the aircraft on file, and writes its times
  // once as 1:00 and once as 1.0.
  ASSERT_EQ(Import("Date,Registration,Model,Category/Class,Total Time,Approaches,Landings,"
                   "FS Day Landings,Night Ldg,XC,Night,Actual Instrument,Hood,Dual,SIC,"
                   "Pilot in CMD,Route,Notes,CFI\r\n"
                   "2024-03-01,n12345,c182,ASEL,1.5,2,3,1,1,1.5,0.5,0.3,0.2,,,1.5,"
                   "KBOS KORH KBED,\"Night XC, nice\",0\r\n"
                   "03/02/2024,N733LM,,,1:00,,1,,,,,,,1.0,,,kbed,,\r\n",
                   &r),
            exchange::kImportDone)
      << Joined(r.errors);
  // Import names no layout; it is recognised from the header, here one made up largely of
  // synonyms.
  EXPECT_EQ(r.format, exchange::CsvFormat::MyFlightbook);
  EXPECT_EQ(r.imported, 2);
  // N733LM was put on file above, so N12345 is the one aircraft added.
  EXPECT_EQ(r.aircraftAdded, 1);

  std::vector<FlightRecord> f = FlightsOnFile();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(Int(f[0].Date), Day(2024, 3, 1));
  EXPECT_EQ(f[0].AircraftId.str(), "N12345  ");
  EXPECT_EQ(f[0].MakeModel.str(), Padded<12>("C182"));
  EXPECT_EQ(f[0].Category.str(), "AIR ");
  EXPECT_EQ(f[0].Class.str(), "SEL ");
  EXPECT_EQ(Int(f[0].FlightTime), 90);
  // The flight's night, instrument and cross-country time belong to its PIC time.
  EXPECT_EQ(Int(f[0].PicDay), 60);
  EXPECT_EQ(Int(f[0].PicNight), 30);
  EXPECT_EQ(Int(f[0].PicXCountry), 90);
  EXPECT_EQ(Int(f[0].PicActual), 18);
  EXPECT_EQ(Int(f[0].PicSimulated), 12);
  EXPECT_EQ(Int(f[0].DualDay), 0);
  // The day count is taken from the total: 3 landings less 1 at night is 2. The separate full-stop
  // column, which says 1, does not set it.
  EXPECT_EQ(Int(f[0].LandingsDay), 2);  // three landings, one of them at night
  EXPECT_EQ(Int(f[0].LandingsNight), 1);
  EXPECT_EQ(Int(f[0].ApproachesActual), 2);
  // The route is split at its blanks: the first point becomes From, the last To, and what lies
  // between goes to Via.
  EXPECT_EQ(f[0].From.str(), "KBOS  ");
  EXPECT_EQ(f[0].Via.str(), Padded<30>("KORH"));
  EXPECT_EQ(f[0].To.str(), "KBED  ");
  EXPECT_EQ(f[0].Remarks.str(), Padded<65>("Night XC, nice"));

  // The second flight's aircraft is on file: make, model and class come from there.
  EXPECT_EQ(Int(f[1].Date), Day(2024, 3, 2));
  EXPECT_EQ(f[1].MakeModel.str(), Padded<12>("C172N"));
  EXPECT_EQ(Int(f[1].DualDay), 60);
  EXPECT_EQ(Int(f[1].LandingsDay), 1);
  EXPECT_EQ(f[1].From.str(), "KBED  ");  // a route of one point is a local flight
  EXPECT_EQ(f[1].To.str(), "KBED  ");

  std::vector<AircraftRecord> a = AircraftOnFile();
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[1].AircraftId.str(), "N12345  ");
  EXPECT_EQ(a[1].MakeModel.str(), Padded<12>("C182"));
  EXPECT_EQ(a[1].Class.str(), "SEL ");
}

TEST_F(CsvImportTest, TwoTableFileWithTypeRowAndPackedApproaches) {
  exchange::ImportResult r;
  // The row of types stands between the table's title and its header and must not be taken for the
  // header, and a row of bare commas separates the tables. TimeOut has a colon and TimeIn has
  // none; both forms are read. N9RH has no type code, which makes the import fall back on its
  // model.
  ASSERT_EQ(
      Import("\xEF\xBB\xBF"
             "ForeFlight Logbook Import,This row is required for importing into ForeFlight. "
             "Do not delete or modify.,,,,\n"
             "Aircraft Table,,,,,\n"
             "Text,Text,Text,Text,Text,Text\n"
             "AircraftID,TypeCode,Make,Model,Category,Class\n"
             "N52FF,C182,Cessna,Skylane,Airplane,ASEL\n"
             "N9RH,,Robinson,R44,rotorcraft,rotorcraft_helicopter\n"
             ",,,,,\n"
             "Flights Table,,,,,\n"
             "Date,AircraftID,From,To,Route,TimeOut,TimeIn,TotalTime,PIC,Night,ActualInstrument,"
             "DayLandingsFullStop,NightLandingsFullStop,AllLandings,Approach1,Approach2,"
             "PilotComments\n"
             "2024-05-01,N52FF,KBOS,KPVD,KORH,09:00,1012,1.2,1.2,,0.4,1,,1,1;ILS RWY 5;5;KPVD;;,"
             "2;RNAV;;;,\"Z\xC3\xBCrich \xE2\x80\x93 Caf\xC3\xA9\"\n"
             "2024-05-02,N9RH,KPVD,KPVD,,,,0.8,0.8,0.8,,,2,2,,,\n",
             &r),
      exchange::kImportDone)
      << Joined(r.errors);
  EXPECT_EQ(r.format, exchange::CsvFormat::ForeFlight);
  EXPECT_EQ(r.imported, 2);
  EXPECT_EQ(r.aircraftAdded, 2);

  std::vector<AircraftRecord> a = AircraftOnFile();
  ASSERT_EQ(a.size(), 2u);
  // The type code wins over the model name: C182 is stored, not Skylane. For the second aircraft,
  // without a type code, the model R44 is used.
  EXPECT_EQ(a[0].MakeModel.str(), Padded<12>("C182"));
  EXPECT_EQ(a[0].Category.str(), "AIR ");
  EXPECT_EQ(a[0].Class.str(), "SEL ");
  EXPECT_EQ(a[1].MakeModel.str(), Padded<12>("R44"));
  // Category and class come as words in varying case and are turned into the logbook's own codes,
  // so rotorcraft_helicopter becomes HLC.
  EXPECT_EQ(a[1].Category.str(), "ROT ");
  EXPECT_EQ(a[1].Class.str(), "HLC ");

  std::vector<FlightRecord> f = FlightsOnFile();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(Int(f[0].DepartureTime), 9 * 3600);
  EXPECT_EQ(Int(f[0].ArrivalTime), 10 * 3600 + 12 * 60);
  EXPECT_EQ(Int(f[0].FlightTime), 72);
  EXPECT_EQ(Int(f[0].PicDay), 72);
  EXPECT_EQ(Int(f[0].PicActual), 24);
  // A packed approach cell starts with its count, and the counts of the numbered columns are
  // added: 1 ILS and 2 RNAV give 3. They count as actual approaches here, where the flight has
  // actual instrument time.
  EXPECT_EQ(Int(f[0].ApproachesActual), 3);
  EXPECT_EQ(Int(f[0].LandingsDay), 1);
  EXPECT_EQ(f[0].Via.str(), Padded<30>("KORH"));
  EXPECT_EQ(f[0].MakeModel.str(), Padded<12>("C182"));
  // The en dash has no place in the code page; the accented letters have.
  EXPECT_EQ(f[0].Remarks.str(), Padded<65>("Z\x81rich - Caf\x82"));
  EXPECT_NE(Joined(r.notes).find("line 10: remarks: 1 character(s) not in code page 437"),
            std::string::npos)
      << Joined(r.notes);
  EXPECT_EQ(Int(f[1].PicNight), 48);
  EXPECT_EQ(Int(f[1].LandingsNight), 2);
  // Both landings are night landings, so 2 in all less 2 at night leaves none by day.
  EXPECT_EQ(Int(f[1].LandingsDay), 0);
  EXPECT_EQ(f[1].Category.str(), "ROT ");
}

TEST_F(CsvImportTest, OwnFlightsTableAloneBringsItsAircraft) {
  exchange::ImportResult r;
  // The file has no title line and no aircraft table, and spells its columns as aircraft_id and
  // pic day. Case, blanks and underscores in a column name must not matter for it to be recognised
  // as FLYNOTE's own layout.
  ASSERT_EQ(Import("date,aircraft_id,From,To,FlightTime,pic day,PicNight,LandingsNight,"
                   "DepartureTime,Remarks,Shoe size\n"
                   "2023-12-31,N4521Q,KBOS,KBED,1:05,0:35,0.5,2,2130,\"first line\nsecond\",44\n",
                   &r),
            exchange::kImportDone)
      << Joined(r.errors);
  EXPECT_EQ(r.format, exchange::CsvFormat::Flynote);
  std::vector<FlightRecord> f = FlightsOnFile();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(Int(f[0].FlightTime), 65);
  EXPECT_EQ(Int(f[0].PicDay), 35);
  EXPECT_EQ(Int(f[0].PicNight), 30);
  EXPECT_EQ(Int(f[0].LandingsNight), 2);
  EXPECT_EQ(Int(f[0].DepartureTime), 21 * 3600 + 30 * 60);
  // There is no arrival column, and the missing time is stored as -1, since 0 would mean midnight.
  EXPECT_EQ(Int(f[0].ArrivalTime), -1);
  // A remark is one line in the logbook, so the line break becomes a blank. That replacement is
  // counted as the one changed character in the note checked below.
  EXPECT_EQ(f[0].Remarks.str(), Padded<65>("first line second"));
  // A column that is not known costs a note and not the import; its values are left out.
  std::string notes = Joined(r.notes);
  EXPECT_NE(notes.find("line 1: the column \"Shoe size\" is not FLYNOTE's"), std::string::npos)
      << notes;
  EXPECT_NE(notes.find("line 2: Remarks: 1 character(s)"), std::string::npos) << notes;
  ASSERT_EQ(AircraftOnFile().size(), 1u);
  EXPECT_EQ(AircraftOnFile()[0].AircraftId.str(), "N4521Q  ");
}

TEST_F(CsvImportTest, TailwheelAircraftGetThePilotsTailwheelTag) {
  PutLogbook({}, {});
  std::string error;
  ASSERT_TRUE(exchange::OpenTablesQuietly(exchange::QuietOpen::Write, &error)) << error;
  // The pilot's tag is set straight through the engine: select the area, change the variables
  // bound to it, then Replace to write the record. The tables are closed again before the import,
  // which opens them itself.
  store::Select(logbook::kPilotArea);
  logbook::Pilot.TailwheelTag.assign("TW");
  store::Replace();
  store::CloseDatabases();
  exchange::ImportResult r;
  // Two of the gear entries, FC and retractable_tailwheel, mean a tailwheel, so the first and
  // third aircraft get the tag TW and the tricycle one stays without.
  ASSERT_EQ(Import("ForeFlight Logbook Import\nAircraft Table\nAircraftID,Model,Class,GearType\n"
                   "N29CJ,7ECA,ASEL,FC\nN8KR,C172,ASEL,fixed_tricycle\n"
                   "N31RT,A-1,ASEL,retractable_tailwheel\n\nFlights Table\n"
                   "Date,AircraftID,TotalTime\n2024-01-01,N29CJ,1.0\n",
                   &r),
            exchange::kImportDone)
      << Joined(r.errors);
  std::vector<AircraftRecord> a = AircraftOnFile();
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].Tags.str(), Padded<34>("TW"));
  EXPECT_EQ(a[1].Tags.str(), Padded<34>(""));
  EXPECT_EQ(a[2].Tags.str(), Padded<34>("TW"));
  // The flight takes its aircraft's tags, as the flight form gives them.
  EXPECT_EQ(FlightsOnFile()[0].Tags.str(), Padded<34>("TW"));
}

TEST_F(CsvImportTest, LongValuesAreCutWithANote) {
  exchange::ImportResult r;
  std::string remarks(80, 'r');
  // From holds 6 characters, so EGLL-LONDON is stored as EGLL-L, and the remark of 80 characters
  // is cut to 65. A cut is reported per column with the number of rows and a line, and it does not
  // stop the import.
  ASSERT_EQ(Import("Date,Tail Number,Total Flight Time,From,To,Comments\n"
                   "2024-01-01,N1,1.0,EGLL-LONDON,KJFK," +
                       remarks + "\n",
                   &r),
            exchange::kImportDone)
      << Joined(r.errors);
  std::vector<FlightRecord> f = FlightsOnFile();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].From.str(), "EGLL-L");
  EXPECT_EQ(f[0].Remarks.str(), std::string(65, 'r'));
  std::string notes = Joined(r.notes);
  EXPECT_NE(notes.find("From cut to 6 characters in 1 row (line 2)"), std::string::npos) << notes;
  EXPECT_NE(notes.find("remarks cut to 65 characters in 1 row (line 2)"), std::string::npos)
      << notes;
}

// Each bad file is refused as a whole: its reason is reported with the line, and the
// logbook on disk keeps every byte it had.
TEST_F(CsvImportTest, BadInputIsReportedAndNothingIsImported) {
  PutLogbook({MakeFlight(Day(2020, 1, 1), "N1", "KBOS", "KBOS", 60)},
             {MakeAircraft("N1", "C152", "AIR", "SEL")});
  // The bytes of both tables are taken once, before the loop. Every case is compared with them, so
  // a change made by one case would also show in those after it.
  const std::string flightTable = ReadText("FLIGHT.TBL");
  const std::string aircraftTable = ReadText("AIRCRAFT.TBL");
  const char* kMfb = "Date,Tail Number,Total Flight Time\n";
  const char* kFlynoteFlights = "Date,AircraftId,FlightTime,PicDay,LandingsDay\n";
  struct Case {
    std::string name;
    std::string text;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"impossible date", std::string(kMfb) + "2024-01-01,N2,1.0\n2023-02-29,N2,1.0\n",
       "line 3: Date: \"2023-02-29\" is not a possible date"},
      {"date missing", std::string(kMfb) + ",N2,1.0\n",
       "line 2: Date: \"\" is not a possible date"},
      {"no duration", std::string(kMfb) + "2024-01-01,N2,1h30\n",
       "line 2: total time: \"1h30\" is not a duration"},
      {"missing required column", "Date,Tail Number\n2024-01-01,N2\n",
       "line 1: the required column \"Total Flight Time\" is missing"},
      {"too few cells", std::string(kMfb) + "2024-01-01,N2\n",
       "line 2: 2 cells where the header on line 1 has 3"},
      {"too many cells", std::string(kMfb) + "2024-01-01,N2,1.0,extra\n",
       "line 2: 4 cells where the header on line 1 has 3"},
      {"bad row after a quoted line break",
       "Date,Tail Number,Total Flight Time,Comments\n2024-01-01,N2,1.0,\"two\nlines\"\n"
       "2024-01-02,N2,x,\n",
       "line 4: total time: \"x\" is not a duration"},
      {"unknown format", "Foo,Bar\n1,2\n", "line 1: unknown format"},
      {"empty file", "", "line 1: unknown format: the file is empty"},
      {"quote left open", std::string(kMfb) + "2024-01-01,N2,\"1.0\n",
       "line 2: a quoted cell is not closed"},
      {"quote left open, rows after it",
       std::string(kMfb) + "2024-01-01,N2,1.0\n"
                           "2024-01-02,N2,\"1.0\n2024-01-03,N2,1.0\n2024-01-04,N2,1.0\n",
       "line 3: a quoted cell is not closed"},
      {"count with decimals", std::string(kFlynoteFlights) + "2024-01-01,N2,1:00,1:00,1.5\n",
       "line 2: LandingsDay: \"1.5\" is not a count (-9999 to 99999)"},
      {"duration beyond a field", std::string(kMfb) + "2024-01-01,N2,166666.66\n",
       "line 2: total time: \"166666.66\" is not a duration"},
      {"sum beyond a field",
       "ForeFlight Logbook Import\nFlights Table\nDate,AircraftID,TotalTime,Approach1,Approach2\n"
       "2024-01-01,N2,1.0,99999;ILS,99999;VOR\n",
       "line 4: ApproachesSimulated: 199998 does not fit in the logbook's field"},
      {"flynote date", std::string(kFlynoteFlights) + "2024-02-30,N2,1:00,1:00,1\n",
       "line 2: Date: \"2024-02-30\" is not a possible date"},
      {"flynote aircraft table without its key",
       "FLYNOTE Logbook,1\nAircraft Table\nMakeModel,Category\nC150,AIR\n",
       "line 3: the required column \"AircraftId\" is missing"},
      {"packed approach without a count",
       "ForeFlight Logbook Import\nFlights Table\nDate,AircraftID,TotalTime,Approach1\n"
       "2024-01-01,N2,1.0,ILS;RWY 4\n",
       "line 4: Approach1: \"ILS;RWY 4\" does not start with a count"},
      {"row outside a table", "ForeFlight Logbook Import\n2024-01-01,N2,1.0\n",
       "line 2: a row outside the aircraft and flights tables"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exchange::ImportResult r;
    EXPECT_EQ(Import(c.text, &r), exchange::kImportBadInput);
    // The reason is searched for in all errors together, which leaves room for a file to report
    // more than one.
    EXPECT_NE(Joined(r.errors).find(c.reason), std::string::npos) << Joined(r.errors);
    EXPECT_EQ(r.imported, 0);
    EXPECT_EQ(ReadText("FLIGHT.TBL"), flightTable);
    EXPECT_EQ(ReadText("AIRCRAFT.TBL"), aircraftTable);
    // Refused input must not leave the half-made copy or the journal either, as the next opening
    // would have to deal with them.
    EXPECT_FALSE(fs::exists("FLIGHT.NEW"));
    EXPECT_FALSE(fs::exists("IMPORT.JNL"));
  }
}

TEST_F(CsvImportTest, FlightsOnFileAreSkippedSoAFileImportedTwiceAddsNothing) {
  PutLogbook({MakeFlight(Day(2024, 1, 1), "N1", "KBOS", "KPVD", 90)},
             {MakeAircraft("N1", "C152", "AIR", "SEL")});
  // A flight counts as on file when date, aircraft, places and flight time agree. Letter case does
  // not matter, and 1.5 h is compared as the 90 minutes on file. The second row differs by 0.1 h
  // alone and is therefore a new flight.
  const std::string file =
      "Date,Tail Number,Total Flight Time,From,To\n"
      "2024-01-01,n1,1.5,kbos,kpvd\n"  // the flight on file, typed in lower case
      "2024-01-01,N1,1.6,KBOS,KPVD\n"  // another flight time: another flight
      "2024-01-02,N1,1.5,KBOS,KPVD\n";
  exchange::ImportResult r;
  ASSERT_EQ(Import(file, &r), exchange::kImportDone) << Joined(r.errors);
  EXPECT_EQ(r.flights, 3);
  EXPECT_EQ(r.imported, 2);
  EXPECT_EQ(r.duplicates, 1);
  EXPECT_NE(Joined(r.notes).find("line 2: the flight of 2024-01-01 in N1 from KBOS to KPVD, 1:30, "
                                 "is on file already and is skipped"),
            std::string::npos)
      << Joined(r.notes);
  EXPECT_EQ(FlightsOnFile().size(), 3u);

  const std::string flightTable = ReadText("FLIGHT.TBL");
  // The same result object is used again. The 3 duplicates expected are those of this run alone;
  // added to the one of the first run they would be 4.
  ASSERT_EQ(Import(file, &r), exchange::kImportDone) << Joined(r.errors);
  EXPECT_EQ(r.imported, 0);
  EXPECT_EQ(r.duplicates, 3);
  EXPECT_EQ(r.aircraftAdded, 0);
  EXPECT_EQ(ReadText("FLIGHT.TBL"), flightTable);
}

// Implausible rows are imported as they stand and named in the report, each with its first
// problem, so that a logbook brought from elsewhere can be cleaned; plausible rows are not.
TEST_F(CsvImportTest, ImplausibleRowsAreImportedAndListed) {
  PutLogbook({}, {MakeAircraft("N1", "C152", "AIR", "SEL")});
  // The limits at work: 150 h is over 24, PIC 1.0 and dual 1.0 add up to 2.0 on a flight of 1.0,
  // and 0.4 h is 24 minutes, which at six minutes a landing has room for 4 and not 40.
  const std::string file =
      "Date,Tail Number,Total Flight Time,Night,PIC,Landings,From,To,Dual\n"
      "2024-01-01,N1,1.5,0.5,1.5,1,KBOS,KPVD,\n"  // plausible
      "2024-01-02,N1,150,,150,1,KBOS,KPVD,\n"     // 15 typed over 2.0
      "2024-01-03,N1,1.0,,1.0,1,KBOS,KPVD,1.0\n"  // PIC and dual on one flight
      "2024-01-04,N1,0.4,,0.4,40,KBOS,KBOS,\n"    // 40 landings in 24 minutes
      "2099-01-05,N1,1.0,,1.0,1,KBOS,KPVD,\n";    // in the future
  exchange::ImportResult r;
  ASSERT_EQ(Import(file, &r), exchange::kImportDone) << Joined(r.errors);
  EXPECT_EQ(r.imported, 5);
  const std::string notes = Joined(r.notes);
  EXPECT_EQ(notes.find("line 2:"), std::string::npos) << notes;
  for (const char* expected :
       {"line 3: the flight of 2024-01-02 in N1 from KBOS to KPVD, 150:00, is imported but "
        "implausible: The flight time is over 24 hours.",
        "line 4: the flight of 2024-01-03 in N1 from KBOS to KPVD, 1:00, is imported but "
        "implausible: PIC, SIC, DUAL and SOLO together are more than the flight time.",
        "line 5: the flight of 2024-01-04 in N1 from KBOS to KBOS, 0:24, is imported but "
        "implausible: More landings than the flight time can hold (one per six minutes).",
        "line 6: the flight of 2099-01-05 in N1 from KBOS to KPVD, 1:00, is imported but "
        "implausible: The date of the flight is after today."}) {
    EXPECT_NE(notes.find(expected), std::string::npos) << expected << "\n" << notes;
  }
  EXPECT_EQ(FlightsOnFile().size(), 5u);
}

// The flights on file are read again from the table when compared, also while the import's
// appends have written batches of new flights into the copy: a large file of new flights
// followed by the flights on file, an erased one among them, adds the new ones alone.
TEST_F(CsvImportTest, FlightsOnFileAreFoundAfterManyNewOnes) {
  std::vector<FlightRecord> onFile;
  // Three flights share a day and differ by a minute each (60, 61, 62), so that no two of the 700
  // are the same flight to the duplicate check.
  for (int i = 0; i < 700; ++i)
    onFile.push_back(MakeFlight(Day(2020, 1, 1) + i / 3, "N1", "KBOS", "KPVD", 60 + i % 3));
  onFile[350].Deleted = true;  // erased: not on file, so imported again
  PutLogbook(onFile, {MakeAircraft("N1", "C152", "AIR", "SEL")});
  std::string file = "Date,Tail Number,Total Flight Time,From,To\n";
  // The dates repeat after 28 rows, but the flight time grows by an hour with each row, which
  // keeps the 1200 flights distinct from one another.
  for (int i = 0; i < 1200; ++i)
    file +=
        "2024-02-" + std::to_string(1 + i % 28) + ",N2," + std::to_string(1 + i) + ".0,KBOS,KBED\n";
  // The flights on file follow in reverse order, so they are not met in the order in which the
  // table holds them. 1:0 followed by i % 3 gives 1:00 to 1:02, the 60 to 62 minutes stored above.
  for (int i = 699; i >= 0; --i) {
    file +=
        ui::IsoDate(Day(2020, 1, 1) + i / 3) + ",N1,1:0" + std::to_string(i % 3) + ",KBOS,KPVD\n";
  }
  // The dry run has to come first: it leaves the logbook unchanged, so the real import meets the
  // same state and must count the same. After a real import the new flights would be duplicates.
  for (bool dryRun : {true, false}) {
    SCOPED_TRACE(dryRun ? "dry run" : "import");
    exchange::ImportResult r;
    ASSERT_EQ(Import(file, &r, dryRun), exchange::kImportDone) << Joined(r.errors);
    EXPECT_EQ(r.flights, 1900);
    // 1200 new flights and the erased one make 1201; the other 699 of the 700 are duplicates.
    EXPECT_EQ(r.imported, 1201);
    EXPECT_EQ(r.duplicates, 699);
  }
  EXPECT_EQ(FlightsOnFile().size(), 699u + 1201u);
}

TEST_F(CsvImportTest, DryRunCountsAndChangesNothing) {
  PutLogbook({MakeFlight(Day(2024, 1, 1), "N1", "KBOS", "KPVD", 90)},
             {MakeAircraft("N1", "C152", "AIR", "SEL")});
  const std::string flightTable = ReadText("FLIGHT.TBL");
  const std::string aircraftTable = ReadText("AIRCRAFT.TBL");
  exchange::ImportResult r;
  ASSERT_EQ(Import("Date,Tail Number,Total Flight Time,From,To\n"
                   "2024-01-01,N1,1.5,KBOS,KPVD\n2024-01-02,N2,1.0,KBOS,KBED\n",
                   &r, true),
            exchange::kImportDone);
  EXPECT_EQ(r.imported, 1);
  EXPECT_EQ(r.duplicates, 1);
  // The counts of a dry run say what an import would do: N2 is counted as added although the
  // aircraft table keeps its bytes.
  EXPECT_EQ(r.aircraftAdded, 1);
  EXPECT_EQ(ReadText("FLIGHT.TBL"), flightTable);
  EXPECT_EQ(ReadText("AIRCRAFT.TBL"), aircraftTable);
}

// A logbook of flights that use every field, in date order.
std::vector<FlightRecord> EveryFieldFlights() {
  std::vector<FlightRecord> flights;
  // The date -1 stands for no date and sorts before the real ones. The order matters, because the
  // round trip compares the flights before and after by their position.
  FlightRecord none = MakeFlight(-1, "N29CJ", "", "", 30);  // a flight without a date
  none.Remarks.assign("date unknown");
  flights.push_back(none);

  FlightRecord f = MakeFlight(Day(2019, 7, 4), "N602SW", "KBOS", "KATL", 185);
  f.MakeModel.assign("B737-700");
  f.Category.assign("AIR");
  f.Class.assign("MEL");
  f.Via.assign("ORW J121 SIE");
  f.Remarks.assign("Quote \"it\", comma, caf\x82 \x9C \xE1");  // code page 437 letters
  f.Tags.assign("TURBINE NIGHT");
  f.FlightNumber.assign("WN1234");
  f.DepartureTime = 13 * 3600 + 5 * 60;
  f.ArrivalTime = 16 * 3600 + 10 * 60 + 7;  // a time with seconds
  f.ScheduledTime = 190;
  // These fields get the values 1, 8, 15 and so on, no two alike. Two columns exchanged in the
  // export or the import would therefore show, which equal values would hide.
  std::int32_t* grid[] = {&f.PicDay,       &f.PicNight,      &f.PicActual,        &f.PicSimulated,
                          &f.PicXCountry,  &f.SicDay,        &f.SicNight,         &f.SicActual,
                          &f.SicSimulated, &f.SicXCountry,   &f.DualDay,          &f.DualNight,
                          &f.DualActual,   &f.DualSimulated, &f.DualXCountry,     &f.SoloDay,
                          &f.SoloNight,    &f.SoloActual,    &f.SoloXCountry,     &f.Custom1Day,
                          &f.Custom1Night, &f.Custom1Actual, &f.Custom1Simulated, &f.Custom2Day,
                          &f.Custom2Night, &f.Custom2Actual, &f.Custom2Simulated, &f.Custom3Day,
                          &f.Custom3Night, &f.Custom3Actual, &f.Custom3Simulated, &f.Custom4Day,
                          &f.Custom4Night, &f.Custom4Actual, &f.Custom4Simulated, &f.Custom5Day,
                          &f.Custom5Night, &f.Custom5Actual, &f.Custom5Simulated};
  std::int32_t v = 1;
  for (std::int32_t* cell : grid) {
    // memcpy works at whatever address the field has in the record, while a plain store through
    // the pointer needs an aligned one.
    std::memcpy(cell, &v, sizeof v);
    v += 7;
  }
  f.LandingsDay = 2;
  f.LandingsNight = 9999;
  f.ApproachesActual = 3;
  f.ApproachesSimulated = 4;
  flights.push_back(f);

  // 599994 minutes are 9999.9 hours. Together with the remark of 65 characters, which fills its
  // field to the end, this tests values at the edge of what is written and read.
  FlightRecord g = MakeFlight(Day(2019, 7, 4), "N29CJ", "1B9", "1B9", 599994);
  g.Remarks.assign(std::string(65, 'x'));
  g.DepartureTime = 0;  // midnight is a time, not "none"
  flights.push_back(g);
  return flights;
}

TEST_F(CsvImportTest, RoundTripOfOwnLayoutGivesTheSameFlightsFieldForField) {
  AircraftRecord jet = MakeAircraft("N602SW", "B737-700", "AIR", "MEL");
  jet.Tags.assign("TURBINE");
  jet.TypeRating = true;
  PutLogbook(EveryFieldFlights(), {jet, MakeAircraft("N29CJ", "CITABRIA", "AIR", "SEL")});
  // What is compared is what the tables give back, not the vectors built above, so both sides have
  // gone through storage in the same way.
  const std::vector<FlightRecord> before = FlightsOnFile();
  const std::vector<AircraftRecord> aircraftBefore = AircraftOnFile();

  exchange::ExportResult out;
  std::string error;
  ASSERT_TRUE(
      exchange::ExportCsv((dir_ / "out.csv").string(), exchange::CsvFormat::Flynote, &out, &error))
      << error;
  EXPECT_EQ(out.flights, 3);
  EXPECT_EQ(out.aircraft, 2);
  // With the logbook still there the import would find these flights on file and skip them as
  // duplicates.
  EraseLogbook();

  exchange::ImportResult r;
  ASSERT_EQ(exchange::ImportCsv((dir_ / "out.csv").string(), false, &r, &error),
            exchange::kImportDone)
      << error << Joined(r.errors);
  // The flights at the edges of what a field holds come back whole, named as implausible
  // and with nothing else to say.
  for (const std::string& note : r.notes) {
    EXPECT_NE(note.find("is imported but implausible"), std::string::npos) << note;
  }
  // One note for each of the three flights. A cut text, a replaced character or an unknown column
  // would add a note, so the count also shows that nothing was lost on the way.
  EXPECT_EQ(r.notes.size(), 3u) << Joined(r.notes);
  const std::vector<FlightRecord> after = FlightsOnFile();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    // The whole record is compared byte for byte, padding of the texts included. A field that the
    // layout does not carry fails here as soon as one of the flights above sets it.
    EXPECT_EQ(std::memcmp(&after[i], &before[i], sizeof(FlightRecord)), 0) << "flight " << i;
  }
  const std::vector<AircraftRecord> aircraftAfter = AircraftOnFile();
  ASSERT_EQ(aircraftAfter.size(), aircraftBefore.size());
  for (std::size_t i = 0; i < aircraftBefore.size(); ++i) {
    EXPECT_EQ(std::memcmp(&aircraftAfter[i], &aircraftBefore[i], sizeof(AircraftRecord)), 0)
        << "aircraft " << i;
  }
}

// The other layouts carry a flight's totals per role; a flight of one role comes back with
// the same day, night, instrument and cross-country split.
TEST_F(CsvImportTest, OtherLayoutsCarryTheFlightsTheyHaveColumnsFor) {
  for (exchange::CsvFormat format :
       {exchange::CsvFormat::MyFlightbook, exchange::CsvFormat::ForeFlight}) {
    SCOPED_TRACE(exchange::CsvFormatName(format));
    // Both rounds use the same logbook, so the flights of the first layout have to go before the
    // second begins.
    EraseLogbook();
    FlightRecord pic = MakeFlight(Day(2022, 6, 1), "N733LM", "KBOS", "KBED", 125);
    FlightRecord dual = MakeFlight(Day(2022, 6, 2), "N733LM", "KBED", "KBED", 60);
    // Make, model and class as the flight form copies them from the aircraft.
    for (FlightRecord* f : {&pic, &dual}) {
      f->MakeModel.assign("C172N");
      f->Category.assign("AIR");
      f->Class.assign("SEL");
    }
    pic.Via.assign("KORH KFIT");
    // Day and night add up to the flight time, 95 + 30 = 125. The layouts carry the total and the
    // night, and the import works out the day part by subtraction, so a split that did not add up
    // would not come back the same.
    pic.PicDay = 95;
    pic.PicNight = 30;
    pic.PicActual = 20;
    pic.PicXCountry = 125;
    pic.LandingsDay = 2;
    pic.LandingsNight = 1;
    pic.ApproachesActual = 2;
    pic.Remarks.assign("Checkout, night");
    dual.DualDay = 60;
    dual.DualSimulated = 42;
    dual.ApproachesSimulated = 3;
    PutLogbook({pic, dual}, {MakeAircraft("N733LM", "C172N", "AIR", "SEL")});
    const std::vector<FlightRecord> before = FlightsOnFile();

    exchange::ExportResult out;
    std::string error;
    ASSERT_TRUE(exchange::ExportCsv((dir_ / "out.csv").string(), format, &out, &error)) << error;
    EraseLogbook();
    exchange::ImportResult r;
    ASSERT_EQ(exchange::ImportCsv((dir_ / "out.csv").string(), false, &r, &error),
              exchange::kImportDone)
        << error << Joined(r.errors);
    // The import is not told the layout and has to recognise the exported file by itself.
    EXPECT_EQ(r.format, format);
    const std::vector<FlightRecord> after = FlightsOnFile();
    ASSERT_EQ(after.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      const FlightRecord& a = after[i];
      const FlightRecord& b = before[i];
      // Field by field and not by memcmp, since these layouts have no columns for part of the
      // record.
      EXPECT_EQ(Int(a.Date), Int(b.Date));
      EXPECT_EQ(a.AircraftId.str(), b.AircraftId.str());
      EXPECT_EQ(a.MakeModel.str(), b.MakeModel.str());
      EXPECT_EQ(a.Category.str(), b.Category.str());
      EXPECT_EQ(a.Class.str(), b.Class.str());
      EXPECT_EQ(a.From.str(), b.From.str());
      EXPECT_EQ(a.To.str(), b.To.str());
      EXPECT_EQ(a.Via.str(), b.Via.str());
      EXPECT_EQ(Int(a.FlightTime), Int(b.FlightTime));
      EXPECT_EQ(Int(a.PicDay), Int(b.PicDay));
      EXPECT_EQ(Int(a.PicNight), Int(b.PicNight));
      EXPECT_EQ(Int(a.PicActual), Int(b.PicActual));
      EXPECT_EQ(Int(a.PicXCountry), Int(b.PicXCountry));
      EXPECT_EQ(Int(a.DualDay), Int(b.DualDay));
      EXPECT_EQ(Int(a.DualSimulated), Int(b.DualSimulated));
      EXPECT_EQ(Int(a.LandingsDay), Int(b.LandingsDay));
      EXPECT_EQ(Int(a.LandingsNight), Int(b.LandingsNight));
      EXPECT_EQ(Int(a.ApproachesActual), Int(b.ApproachesActual));
      EXPECT_EQ(Int(a.ApproachesSimulated), Int(b.ApproachesSimulated));
      EXPECT_EQ(a.Remarks.str(), b.Remarks.str());
    }
  }
}

// ---------------------------------------------------------------------------------------
// An import cut short.

constexpr int kFlightsBefore = 2;
// Enough flights for more than two of the append's writes, so that a kill half-way comes
// after some of them reached the copy.
constexpr int kFlightsInFile = 1200;

// SetUp builds a small logbook with indexes and a large import file, and keeps the bytes of both
// tables. A test puts those bytes back, breaks an import at a chosen point and calls
// ExpectBeforeOrWhole, which lets the recovery run first and then accepts just two outcomes: the
// old logbook or the complete new one.
class ImportCrashTest : public CsvImportTest {
 protected:
  void SetUp() override {
    CsvImportTest::SetUp();
    PutLogbook({MakeFlight(Day(2020, 1, 1), "N1", "KBOS", "KBOS", 60),
                MakeFlight(Day(2020, 1, 2), "N1", "KBOS", "KPVD", 70)},
               {MakeAircraft("N1", "C152", "AIR", "SEL")});
    // Indexes as the program leaves them.
    std::string error;
    ASSERT_TRUE(exchange::AppendToLogbook({}, {}, &error));
    BuildIndexes();
    std::string text = "Date,Tail Number,Total Flight Time,From,To\n";
    for (int i = 0; i < kFlightsInFile; ++i) {
      // Days run from 10 to 29 and so have two digits without padding. The flight time differs in
      // each row, so none is a duplicate, and N2 and N3 take turns, which makes two new aircraft.
      text += "2024-01-" + std::to_string(10 + i % 20) + "," + (i % 2 ? "N2" : "N3") + "," +
              std::to_string(1 + i) + ".0,KBOS,KBED\n";
    }
    WriteText("in.csv", text);
    flightTable_ = ReadText("FLIGHT.TBL");
    aircraftTable_ = ReadText("AIRCRAFT.TBL");
  }

  static void BuildIndexes() {
    std::string error;
    ASSERT_TRUE(exchange::OpenTablesQuietly(exchange::QuietOpen::ReadOrEmpty, &error)) << error;
    // Index_On works on the selected area, so the Select before each of the two calls decides
    // which table is indexed.
    store::Select(logbook::kFlightArea);
    store::Index_On(logbook::FlightKey, "FLIGHT.IND");
    store::Select(logbook::kAircraftArea);
    store::Index_On(logbook::AircraftKey, "AIRCRAFT.IND");
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    logbook::CloseLogbook();
  }

  // The logbook holds what it held or the whole file, its indexes agree with it (or are
  // gone, to be built at the next start), and nothing of the import is left beside it.
  // Answers whether the file was imported.
  bool ExpectBeforeOrWhole() {
    std::string error;
    // The recovery has to come before anything is counted: until it has run, a finished import may
    // still exist as copies and a journal beside the old tables.
    EXPECT_TRUE(exchange::FinishPendingImport(&error)) << error;
    std::size_t flights = FlightsOnFile().size();
    std::size_t aircraft = AircraftOnFile().size();
    // Just the exact sum counts as whole. A partly imported table is treated as "not whole" and
    // then fails the comparison with the old bytes below.
    bool whole = flights == kFlightsBefore + kFlightsInFile;
    if (whole) {
      // N1 from SetUp and the new N2 and N3.
      EXPECT_EQ(aircraft, 3u);
    } else {
      EXPECT_EQ(ReadText("FLIGHT.TBL"), flightTable_);
      EXPECT_EQ(ReadText("AIRCRAFT.TBL"), aircraftTable_);
    }
    for (const char* left : {"FLIGHT.NEW", "AIRCRAFT.NEW", "IMPORT.JNL"}) {
      EXPECT_FALSE(fs::exists(left)) << left;
    }
    struct Index {
      const char* table;
      const char* index;
      void* vars;
      std::uint16_t size;
      store::KeyMaker key;
    };
    const Index indexes[] = {{"FLIGHT.TBL", "FLIGHT.IND", &logbook::Flight,
                              logbook::kFlightVarsSize, logbook::FlightKey},
                             {"AIRCRAFT.TBL", "AIRCRAFT.IND", &logbook::Aircraft,
                              logbook::kAircraftVarsSize, logbook::AircraftKey}};
    for (const Index& ix : indexes) {
      // An index that is not there is a valid state; one that is there has to match its table.
      if (!fs::exists(ix.index)) continue;
      store::Select(1);
      store::USE(ix.table, ix.vars, ix.size);
      store::SET_INDEX_TO(ix.key, ix.index, 1);
      EXPECT_EQ(store::ErrorCode, 0) << ix.index << ": " << store::ErrorText;
      store::IndexInfo info;
      EXPECT_TRUE(store::GetIndexInfo(1, &info));
      // Two checks: the index must record as many records as the table has, and a walk in index
      // order must visit that many. The walk would show entries missing from an index whose stored
      // count is right.
      EXPECT_EQ(info.recordCount, store::RecCount()) << ix.index;
      std::int32_t n = 0;
      for (store::GoTop(); !store::Eof(); store::SKIP(1)) ++n;
      EXPECT_EQ(n, store::RecCount()) << ix.index;
      store::CloseDatabases();
    }
    return whole;
  }

  std::string flightTable_;
  std::string aircraftTable_;
};

TEST_F(ImportCrashTest, KilledHalfWayLeavesTheLogbookAsItWasOrWhole) {
  struct Case {
    const char* step;
    bool whole;
  };
  // Up to the journal the import has not happened; from it on it has.
  const Case cases[] = {{"appending", false},      {"copies written", false},
                        {"journal written", true}, {"indexes erased", true},
                        {"renamed", true},         {"journal erased", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    // Each case starts from the logbook of SetUp.
    WriteText("FLIGHT.TBL", flightTable_);
    WriteText("AIRCRAFT.TBL", aircraftTable_);
    BuildIndexes();
    // In the appending, the kill comes half-way through the file's flights.
    int status = ImportKilledAt((dir_ / "in.csv").string(), c.step, kFlightsInFile / 2);
    // The death by SIGKILL proves that the step was reached; a child that ended normally has not
    // tested anything.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(ExpectBeforeOrWhole(), c.whole);
  }
}

TEST_F(ImportCrashTest, AFailingFileCallAnywhereLeavesTheLogbookAsItWasOrWhole) {
  std::string source = (dir_ / "in.csv").string();
  // Each pass lets the n-th file call fail, counted from the start of the import. The loop has no
  // fixed end: it stops at the first n that the import does not reach, when the whole run has been
  // covered.
  for (long n = 1;; ++n) {
    SCOPED_TRACE("file call " + std::to_string(n));
    WriteText("FLIGHT.TBL", flightTable_);
    WriteText("AIRCRAFT.TBL", aircraftTable_);
    BuildIndexes();
    exchange::ImportResult r;
    std::string error;
    platform::FailFileCallAt(n);
    exchange::ImportStatus status = exchange::ImportCsv(source, false, &r, &error);
    // Asked before the next line disarms the fault, since afterwards nothing could be pending.
    bool fired = !platform::FileFaultPending();
    // Disarmed before the checks, whose own reads and recovery would otherwise run into a fault
    // that is still waiting.
    platform::FailFileCallAt(0);
    if (status == exchange::kImportFailed) {
      EXPECT_NE(error, "");
    }
    bool whole = ExpectBeforeOrWhole();
    // The reverse does not hold: a call that fails after the journal is written can give a failed
    // status although the recovery then completes the import.
    if (status == exchange::kImportDone) {
      EXPECT_TRUE(whole);
    }
    // The fault was not met, so this import ran undisturbed and has to succeed. The lower bound on
    // n guards against a loop that ended early because the faults were not counting the calls.
    if (!fired) {
      EXPECT_EQ(status, exchange::kImportDone);
      EXPECT_GT(n, 20);
      break;
    }
  }
}

// ---------------------------------------------------------------------------------------
// The command line.

class ExchangeCommandLineTest : public CsvImportTest {
 protected:
  // Runs the program inside the test process, with its name and the test's own directory put in
  // front of the arguments. The arguments are taken by value because argv points into these
  // strings; they are inserted before the pointers are gathered, as an insertion may move them.
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"flynote", "--home", dir_.string()});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    int code = program::RunProgram(static_cast<int>(argv.size()), argv.data(), false);
    // The program's tables are closed here, so that the helpers that read the logbook afterwards
    // start with none open.
    store::CloseDatabases();
    return code;
  }
};

TEST_F(ExchangeCommandLineTest, OptionsThatDoNotGoTogetherAreRefused) {
  // Options without the one they belong to, without their value, with a value they do not take, or
  // in a combination that makes no sense. A layout is refused for an import because the import
  // recognises it from the file.
  const std::vector<std::vector<std::string>> misuses = {
      {"--dry-run"},
      {"--export-csv"},
      {"--export-csv", "a.csv", "--import-csv", "b.csv"},
      {"--export-csv", "a.csv", "--csv-format", "xml"},
      {"--import-csv", "a.csv", "--csv-format", "foreflight"},
      {"--list-backups=x"},
      {"--import-csv", "a.csv", "--csv-map"},
      {"--export-csv", "a.csv", "--csv-map", "m.csv"},
  };
  for (const auto& args : misuses) {
    SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
    EXPECT_EQ(Run(args), 2);
  }
}

TEST_F(ExchangeCommandLineTest, ExportImportAndDryRunFromTheCommandLine) {
  PutLogbook({MakeFlight(Day(2024, 1, 1), "N1", "KBOS", "KPVD", 90)},
             {MakeAircraft("N1", "C152", "AIR", "SEL")});
  // The first option has its value behind an equals sign and the second as the next argument; both
  // ways have to work.
  EXPECT_EQ(Run({"--export-csv=" + (dir_ / "ff.csv").string(), "--csv-format", "ForeFlight"}), 0);
  EXPECT_EQ(ReadText(dir_ / "ff.csv").rfind("ForeFlight Logbook Import,", 0), 0u);

  WriteText(dir_ / "new.csv", "Date,Tail Number,Total Flight Time\n2024-02-01,N1,1.0\n");
  const std::string flightTable = ReadText(dir_ / "FLIGHT.TBL");
  EXPECT_EQ(Run({"--import-csv", (dir_ / "new.csv").string(), "--dry-run"}), 0);
  EXPECT_EQ(ReadText(dir_ / "FLIGHT.TBL"), flightTable);
  // A dry run names each flight on file, as it finds it.
  const std::string again = (dir_ / "again.csv").string();
  WriteText(again, "Date,Tail Number,Total Flight Time\n2024-01-01,N1,1.5\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run({"--import-csv", again, "--dry-run"}), 0);
  std::string err = ::testing::internal::GetCapturedStderr();
  // The row names no places, yet it is the flight on file: date, aircraft and the 90 minutes
  // decide. The note leaves the places out as well.
  EXPECT_NE(err.find("flynote: " + again +
                     ": line 2: the flight of 2024-01-01 in N1, 1:30, is on file already and is "
                     "skipped\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(Run({"--import-csv", (dir_ / "new.csv").string()}), 0);
  EXPECT_EQ(FlightsOnFile().size(), 2u);

  WriteText(dir_ / "bad.csv", "Date,Tail Number,Total Flight Time\n2024-02-30,N1,1.0\n");
  // Exit status 1 means that the file could not be imported; 2 is kept for wrong options and for a
  // logbook that cannot be used.
  EXPECT_EQ(Run({"--import-csv", (dir_ / "bad.csv").string()}), 1);
  EXPECT_EQ(Run({"--import-csv", (dir_ / "missing.csv").string()}), 1);
  EXPECT_EQ(FlightsOnFile().size(), 2u);

  // A layout of the pilot's own: refused, then read through the column map.
  WriteText(dir_ / "own.csv", "Day,Plane,Hours\n2024-03-01,N1,1.2\n");
  // Each row of the map has the pilot's own heading first and then the heading that the import
  // knows.
  WriteText(dir_ / "map.csv", "Day,Date\nPlane,Tail Number\nHours,Total Flight Time\n");
  EXPECT_EQ(Run({"--import-csv", (dir_ / "own.csv").string()}), 1);
  EXPECT_EQ(FlightsOnFile().size(), 2u);
  EXPECT_EQ(
      Run({"--import-csv", (dir_ / "own.csv").string(), "--csv-map", (dir_ / "map.csv").string()}),
      0);
  EXPECT_EQ(FlightsOnFile().size(), 3u);
}

// ---------------------------------------------------------------------------------------
// The opening: a logbook that cannot be used is refused, loudly, and left as it was.

// The logbook's location set in LOG.CFG, as Data File Location sets it.
void SetDataLocation(const char* drive, const char* directory) {
  services::Config->DataDrive = drive;
  services::Config->DataDirectory = directory;
  // The path is formed from the drive and the directory, so it has to be set again with them.
  // Saving then puts the new location into LOG.CFG, where the next run of the program finds it.
  services::Config->DataPath = services::FormDataPath(drive, directory);
  services::SaveConfig();
}

// The names whose content differs between two listings of the data directory.
std::string Changed(const std::map<std::string, std::string>& before,
                    const std::map<std::string, std::string>& after) {
  std::string names;
  for (const auto& [name, bytes] : before) {
    auto it = after.find(name);
    if (it == after.end() || it->second != bytes) names += name + " ";
  }
  for (const auto& [name, bytes] : after) {
    if (before.count(name) == 0) names += name + "(new) ";
  }
  return names;
}

// Base of the tests that compare the whole data directory before and after a command. SetUp runs
// the program once, since the support files made at a first start would otherwise appear as
// changes. RunCaptured gives the exit status and the messages, and Files() with Changed() shows
// what was written.
class OpeningTest : public ExchangeCommandLineTest {
 protected:
  void SetUp() override {
    ExchangeCommandLineTest::SetUp();
    PutLogbook({MakeFlight(Day(2024, 1, 1), "N1", "KBOS", "KPVD", 90),
                MakeFlight(Day(2024, 1, 2), "N1", "KPVD", "KBOS", 80)},
               {MakeAircraft("N1", "C152", "AIR", "SEL")});
    WriteText("in.csv",
              "Date,Tail Number,Total Flight Time,From,To\n2024-03-01,N2,1.0,KBOS,KBED\n");
    // The home as the program leaves it at its first start, with its support files.
    ASSERT_EQ(Run({"--list-backups"}), 0);
  }
  void TearDown() override {
    // Lifts a denial that is still in force. A test that an ASSERT ended early has not done it
    // itself, and the denial would reach into the next test.
    platform::DenyFileAccess("", 0);
    ::unsetenv("FLYNOTE_DRIVE_Q");
    ExchangeCommandLineTest::TearDown();
  }

  // Runs the command line with standard error captured into *err.
  int RunCaptured(std::vector<std::string> args, std::string* err) {
    ::testing::internal::CaptureStderr();
    int code = Run(std::move(args));
    *err = ::testing::internal::GetCapturedStderr();
    return code;
  }

  // The bytes of every file in the data directory, links not followed.
  static std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(".")) {
      std::string name = e.path().filename().string();
      // The link has to be tested first, because is_directory follows links, and a link to nothing
      // could not be read as a file. For a folder just its presence is recorded, not what lies in
      // it.
      if (e.is_symlink()) {
        files[name] = "link to " + fs::read_symlink(e.path()).string();
      } else if (e.is_directory()) {
        files[name] = "folder";
      } else {
        files[name] = ReadText(e.path());
      }
    }
    return files;
  }
};

TEST_F(OpeningTest, ALogbookThatCannotBeUsedIsRefusedWithExitTwoAndNothingWritten) {
  // make brings the logbook into the bad state and undo takes it back, so the cases can run one
  // after another on the same directory. The message is what the program has to say on standard
  // error.
  struct Case {
    const char* what;
    std::function<void()> make;
    std::function<void()> undo;
    const char* message;
    bool importOnly;  // reading it is fine
  };
  const fs::path real = dir_ / "FLIGHT.real";
  const Case cases[] = {
      {"a table of mode 000", [] { fs::permissions("FLIGHT.TBL", fs::perms::none); },
       [] { fs::permissions("FLIGHT.TBL", fs::perms(0644)); }, "FLIGHT.TBL: Permission denied",
       false},
      {"a table of another owner", [] { platform::DenyFileAccess("FLIGHT.TBL", EACCES); },
       [] { platform::DenyFileAccess("", 0); }, "FLIGHT.TBL: Permission denied", false},
      {"a link to a drive not mounted",
       [&] {
         fs::rename("FLIGHT.TBL", real);
         fs::create_symlink("/nonexistent-drive/FLIGHT.TBL", "FLIGHT.TBL");
       },
       [&] {
         fs::remove("FLIGHT.TBL");
         fs::rename(real, "FLIGHT.TBL");
       },
       "FLIGHT.TBL: No such file or directory (a symbolic link to nothing)", false},
      {"a directory in the table's place",
       [&] {
         fs::rename("FLIGHT.TBL", real);
         fs::create_directory("FLIGHT.TBL");
       },
       [&] {
         fs::remove("FLIGHT.TBL");
         fs::rename(real, "FLIGHT.TBL");
       },
       "FLIGHT.TBL: a directory, not a file", false},
      {"one table missing beside the others", [&] { fs::rename("AIRCRAFT.TBL", real); },
       [&] { fs::rename(real, "AIRCRAFT.TBL"); }, "AIRCRAFT.TBL: the table is missing", false},
      {"a drive whose variable is not set", [] { SetDataLocation("Q", ""); },
       [] { SetDataLocation("", ""); }, "FLYNOTE_DRIVE_Q is not set", false},
      {"a data folder that is not there", [] { SetDataLocation("", "NOSUCH"); },
       [] { SetDataLocation("", ""); }, "NOSUCH\\ cannot be reached", false},
      {"a LOG.CFG that cannot be read, naming the data location",
       [] { fs::permissions("LOG.CFG", fs::perms::none); },
       [] { fs::permissions("LOG.CFG", fs::perms(0644)); },
       "LOG.CFG: Permission denied: the data location it names is not known", false},
      {"a read-only data folder", [] { platform::SetReadOnlyFiles(true); },
       [] { platform::SetReadOnlyFiles(false); }, "is read-only: nothing was changed", true},
      {"a read-only table", [] { fs::permissions("FLIGHT.TBL", fs::perms(0444)); },
       [] { fs::permissions("FLIGHT.TBL", fs::perms(0644)); }, "FLIGHT.TBL: the table is read-only",
       true},
  };
  // What each command finds beside it: a good export from last night, which must survive.
  WriteText("out.csv", "last night's export\n");
  // With these files in place the listings also show whether a refused export has touched its
  // target. Opening the target for writing before the logbook is checked would empty it and fail
  // here.
  WriteText("out.db", "last night's database\n");
  const std::vector<std::vector<std::string>> commands = {
      {"--import-csv", (dir_ / "in.csv").string()},
      {"--export-csv", (dir_ / "out.csv").string()},
      {"--export-sqlite", (dir_ / "out.db").string()},
  };
  for (const Case& c : cases) {
    for (const auto& command : commands) {
      bool import = command[0] == "--import-csv";
      // These states forbid writing alone, so an export is expected to work and is left out of the
      // refusals.
      if (c.importOnly && !import) continue;
      SCOPED_TRACE(std::string(c.what) + ", " + command[0]);
      // The fault is made before the listing, so that its own renames and links are on both sides
      // of the comparison.
      c.make();
      // Files() records content and not permissions, so the mode is compared apart: the program
      // must not change it to get at the table. symlink_status looks at the link itself and does
      // not fail when it leads nowhere.
      fs::perms mode = fs::symlink_status("FLIGHT.TBL").permissions();
      std::map<std::string, std::string> before = Files();
      std::string err;
      EXPECT_EQ(RunCaptured(command, &err), 2);
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
      EXPECT_EQ(err.find("DOS error"), std::string::npos) << err;
      EXPECT_EQ(Changed(before, Files()), "");
      EXPECT_EQ(fs::symlink_status("FLIGHT.TBL").permissions(), mode);
      EXPECT_FALSE(fs::exists("backups")) << "a backup of a logbook that was refused";
      c.undo();
    }
  }
  // Put right, every command works again.
  EXPECT_EQ(Run({"--export-csv", (dir_ / "out.csv").string()}), 0);
  EXPECT_EQ(Run({"--import-csv", (dir_ / "in.csv").string()}), 0);
  EXPECT_EQ(FlightsOnFile().size(), 3u);
}

TEST_F(OpeningTest, AnImportIntoAPlaceWithoutALogbookMakesTheLogbookFirst) {
  EraseLogbook();
  // An export has nothing to read here and is refused, and it must not make a logbook by the way.
  // The dry run is allowed, as it can count the flights of the file against an empty logbook
  // without writing one.
  EXPECT_EQ(Run({"--export-csv", (dir_ / "out.csv").string()}), 2);
  EXPECT_FALSE(fs::exists("out.csv"));
  EXPECT_FALSE(fs::exists("FLIGHT.TBL")) << "an export made a logbook";
  EXPECT_EQ(Run({"--import-csv", (dir_ / "in.csv").string(), "--dry-run"}), 0);
  EXPECT_FALSE(fs::exists("FLIGHT.TBL")) << "a dry run made a logbook";
  EXPECT_EQ(Run({"--import-csv", (dir_ / "in.csv").string()}), 0);
  EXPECT_EQ(FlightsOnFile().size(), 1u);
  EXPECT_TRUE(fs::exists("PILOT.TBL"));

  // A first run stopped after its first table: the next import finishes the logbook.
  EraseLogbook();
  std::string file;
  // With the pilot table alone there are no flights or aircraft that an empty table could hide, so
  // the import may make the others. That differs from the case above where the aircraft table is
  // missing beside flights, which is refused.
  ASSERT_TRUE(logbook::CreateLogbookTable(logbook::kPilotArea, &file)) << file;
  logbook::CloseLogbook();
  EXPECT_EQ(Run({"--export-csv", (dir_ / "out.csv").string()}), 2);
  EXPECT_EQ(Run({"--import-csv", (dir_ / "in.csv").string()}), 0);
  EXPECT_EQ(FlightsOnFile().size(), 1u);
}

TEST_F(OpeningTest, NoBackupNoImport) {
  // A file where the backups folder goes: the backup cannot be made.
  WriteText("backups", "in the way");
  std::map<std::string, std::string> before = Files();
  std::string err;
  // The import depends on its backup: when the backup fails, it stops with status 2 before it has
  // written to the logbook.
  EXPECT_EQ(RunCaptured({"--import-csv", (dir_ / "in.csv").string()}, &err), 2);
  EXPECT_NE(err.find("the backup before the import failed, nothing was imported: creating "
                     "backups/"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("DOS error"), std::string::npos) << err;
  EXPECT_EQ(Changed(before, Files()), "");
}

// Two imports at once: the one that takes the logbook first imports, the other is refused
// before it writes anything (not even a backup); run again afterwards, it imports, into a
// backup folder of its own.
TEST_F(OpeningTest, TwoImportsAtOnceOneWinsTheOtherIsRefused) {
  WriteText("other.csv",
            "Date,Tail Number,Total Flight Time,From,To\n2024-03-02,N3,2.0,KBED,KBOS\n");
  // Two pipes set the order of the processes: over "ready" the first import says that it is
  // half-way and holds the logbook, and over "go" the parent lets it finish.
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  // Output still in the buffers would be copied into the child by fork and could then appear
  // twice.
  std::fflush(nullptr);
  pid_t first = ::fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    // The lambda given to the hook captures nothing, so it reaches the two descriptors through
    // static variables.
    static int readyFd, goFd;
    readyFd = ready[1];
    goFd = go[0];
    // Holds the import half-way until the parent says go.
    exchange::SetImportStepHook([](const char* step) {
      // The hook hears of every step. The file has one flight, so "appending" stops the import
      // once; the read then blocks until the parent writes its byte.
      if (std::strcmp(step, "appending") != 0) return;
      char c = 'r';
      if (::write(readyFd, &c, 1) != 1 || ::read(goFd, &c, 1) != 1) ::_exit(5);
    });
    // The child leaves by _exit with the status of the program, so it does not go on into the rest
    // of the test or tear down the directory that the parent is using.
    int code = Run({"--import-csv", (dir_ / "in.csv").string()});
    ::_exit(code);
  }
  char c = 0;
  // Blocks until the first import is under way. From here on the second one meets a logbook that
  // is taken.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  // Taken while the first import waits, so that its backup and copy are already in the listing and
  // whatever differs later was written by the second.
  std::map<std::string, std::string> before = Files();
  pid_t second = ::fork();
  ASSERT_GE(second, 0);
  if (second == 0) {
    ::testing::internal::CaptureStderr();
    // The child turns the expected refusal into 0. Otherwise it answers 10 plus the program's
    // status, so the parent's message shows what the second import did.
    int code = Run({"--import-csv", (dir_ / "other.csv").string()});
    std::string err = ::testing::internal::GetCapturedStderr();
    ::_exit(code == 2 && err.find("in use by another FLYNOTE") != std::string::npos ? 0
                                                                                    : 10 + code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(second, &status, 0), second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "second import: " << status;
  std::map<std::string, std::string> during = Files();
  during.erase("FLIGHT.NEW");  // the first one's copy, being written
  before.erase("FLIGHT.NEW");
  EXPECT_EQ(Changed(before, during), "");
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "first import: " << status;
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
  EXPECT_EQ(FlightsOnFile().size(), 3u);
  // One backup, that of the first import: the refused one must not have made its own.
  EXPECT_EQ(exchange::ListBackups().size(), 1u);

  EXPECT_EQ(Run({"--import-csv", (dir_ / "other.csv").string()}), 0);
  EXPECT_EQ(FlightsOnFile().size(), 4u);
  std::vector<exchange::BackupInfo> backups = exchange::ListBackups();
  ASSERT_EQ(backups.size(), 2u);
  EXPECT_NE(backups[0].name, backups[1].name);
}

// A signal during an import stops it at the next flight: the old logbook stays, the exit
// status says it failed.
TEST_F(OpeningTest, ASignalStopsTheImportAndLeavesTheOldLogbook) {
  std::string text = "Date,Tail Number,Total Flight Time,From,To\n";
  for (int i = 0; i < 20; ++i) text += "2024-04-" + std::to_string(1 + i) + ",N2,1.0,KBOS,KBED\n";
  WriteText("in.csv", text);
  const std::string flights = ReadText("FLIGHT.TBL");
  // "appending" is reported flight by flight. The signal comes at the fifth of 20, when a part of
  // the flights has been taken and none of them may reach the logbook.
  exchange::SetImportStepHook([](const char* step) {
    static int n = 0;
    if (std::strcmp(step, "appending") == 0 && ++n == 5) ::raise(SIGTERM);
  });
  std::string err;
  EXPECT_EQ(RunCaptured({"--import-csv", (dir_ / "in.csv").string()}, &err), 1);
  // Takes back the request to end that the signal has left in this process. The test program runs
  // on and would otherwise carry the request into later runs.
  platform::RequestEnd(0);
  EXPECT_NE(err.find("stopped by signal"), std::string::npos) << err;
  EXPECT_EQ(ReadText("FLIGHT.TBL"), flights);
  for (const char* left : {"FLIGHT.NEW", "AIRCRAFT.NEW", "IMPORT.JNL"}) {
    EXPECT_FALSE(fs::exists(left)) << left;
  }
}

// What interrupted writes leave beside the files they were to replace never became those
// files: the next opening removes it and keeps the files as they are. A journal of an
// earlier version, which records no table states, cannot be checked: it is discarded, said.
TEST_F(OpeningTest, TheOpeningRemovesWhatInterruptedWritesLeft) {
  // The names of temporary files, with a tilde for the last letter, and of the import's two
  // copies. No journal stands beside the copies, so nothing says that an import was finished, and
  // they have to go.
  const std::vector<const char*> leftovers = {"FLIGHT.TB~", "AIRCRAFT.TB~", "PILOT.TB~",
                                              "FLIGHT.IN~", "AIRCRAFT.IN~", "LOG.CF~",
                                              "FLIGHT.NEW", "AIRCRAFT.NEW"};
  for (const char* name : leftovers) WriteText(name, "half written");
  std::map<std::string, std::string> before = Files();
  EXPECT_EQ(Run({"--export-csv", (dir_ / "out.csv").string()}), 0);
  for (const char* name : leftovers) {
    EXPECT_FALSE(fs::exists(name)) << name;
    // The expected listing is built from the old one: without the leftovers and, further down,
    // with the new export. The comparison then shows that the opening removed these files and
    // touched nothing else.
    before.erase(name);
  }
  before["out.csv"] = ReadText("out.csv");
  EXPECT_EQ(Changed(before, Files()), "");

  fs::copy_file("FLIGHT.TBL", "FLIGHT.NEW");
  // The journal names the copy and its table but nothing after them. Without a recorded state the
  // program cannot tell whether the table has changed since.
  WriteText("IMPORT.JNL", "FLIGHT.NEW FLIGHT.TBL\nEND\n");
  const std::string flights = ReadText("FLIGHT.TBL");
  std::string err;
  EXPECT_EQ(RunCaptured({"--export-csv", (dir_ / "out.csv").string()}, &err), 0);
  EXPECT_NE(err.find("an interrupted import of an earlier version was discarded"),
            std::string::npos)
      << err;
  EXPECT_EQ(ReadText("FLIGHT.TBL"), flights);
  EXPECT_FALSE(fs::exists("IMPORT.JNL"));
  EXPECT_FALSE(fs::exists("FLIGHT.NEW"));

  // A journal that cannot be read may name an import that has happened: it is neither
  // completed nor thrown away, and nothing opens the logbook past it.
  fs::copy_file("FLIGHT.TBL", "FLIGHT.NEW");
  WriteText("IMPORT.JNL", "FLIGHT.NEW FLIGHT.TBL 1 2 3 4 5 6 7 8\nEND\n");
  platform::DenyFileAccess("IMPORT.JNL", EACCES);
  before = Files();
  // Status 2 and an unchanged directory: journal and copy both stay, so the import can still be
  // completed once the journal can be read.
  EXPECT_EQ(RunCaptured({"--export-csv", (dir_ / "out.csv").string()}, &err), 2);
  EXPECT_NE(err.find("IMPORT.JNL: Permission denied"), std::string::npos) << err;
  EXPECT_EQ(Changed(before, Files()), "");
}

// ---------------------------------------------------------------------------------------
// The journal under the lock, with the forms.

class JournalAndFormsTest : public OpeningTest {
 protected:
  // The recorder is put in as the console after the services have started. From then on the boxes
  // of the forms end up in screen_.shots, and the keys that close them come from screen_.Press.
  void SetUp() override {
    OpeningTest::SetUp();
    std::string text = "Date,Tail Number,Total Flight Time,From,To\n";
    for (int i = 0; i < 10; ++i) text += "2024-05-" + std::to_string(1 + i) + ",N2,1.0,KBOS,KBED\n";
    WriteText("in.csv", text);
    // The forms' console, into which their boxes are drawn.
    platform::ResetMemoryConsole();
    services::StartEngineAndConsole();
    platform::SetConsoleBackend(&screen_);
  }
  void TearDown() override {
    // The recorder belongs to the fixture and dies with it, so the console has to let go of it
    // first.
    platform::SetConsoleBackend(nullptr);
    OpeningTest::TearDown();
  }

  // An import in a child process, killed at the import's step (or writing call `atWrite`).
  void ImportKilled(const char* step, long atWrite = 0) {
    std::fflush(nullptr);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      static const char* killAt;
      killAt = step;
      if (step != nullptr) {
        exchange::SetImportStepHook([](const char* s) {
          if (std::strcmp(s, killAt) == 0) ::kill(::getpid(), SIGKILL);
        });
      }
      platform::CrashAtFileWrite(atWrite);
      exchange::ImportResult r;
      std::string error;
      exchange::ImportCsv((dir_ / "in.csv").string(), false, &r, &error);
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A named step has to end in a kill. For a kill counted in writes the way the child ended is
    // not checked, and the caller judges by the logbook it finds.
    if (step != nullptr) {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
    }
  }

  // The form's way of erasing the flight with these places: delete, pack, index again.
  static void EraseInForm(const char* from, const char* to) {
    // OpenLogbookTables answers true when the opening is refused, hence the ASSERT_FALSE. This
    // opening is also what completes or discards the journal of a killed import before the flight
    // is looked for.
    ASSERT_FALSE(logbook::OpenLogbookTables());
    store::Select(logbook::kFlightArea);
    bool found = false;
    for (store::GoTop(); !store::Eof(); store::SKIP(1)) {
      if (Trim(logbook::Flight.From.str()) == from && Trim(logbook::Flight.To.str()) == to) {
        found = true;
        // Leaving the loop here keeps the found record current, and DeleteRec works on the current
        // record.
        break;
      }
    }
    ASSERT_TRUE(found) << from << "-" << to;
    store::DeleteRec();
    // The index is taken off before the packing, because Pack drops the deleted record and the
    // ones after it move up. Entries made before would point at the wrong records, so the index is
    // built anew afterwards.
    store::SET_INDEX_TO(logbook::FlightKey, "", 1);
    store::Pack();
    store::Index_On(logbook::FlightKey, logbook::DataFile("FLIGHT.IND"));
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    logbook::CloseLogbook();
  }

  static int CountOf(const char* from, const char* to) {
    int n = 0;
    for (const FlightRecord& f : FlightsOnFile()) {
      if (Trim(f.From.str()) == from && Trim(f.To.str()) == to) ++n;
    }
    return n;
  }
  // Texts in a record are filled up with blanks to the width of the field, so they have to be
  // trimmed before they are compared with a plain string.
  static std::string Trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  servicestest::ScreenRecorder screen_;
};

// The message of a box on a screen: its lines (from column 24, 40 wide) above the
// separator, joined by blanks.
std::string MessageOf(const servicestest::Snapshot& shot) {
  std::string text;
  for (int row = 0; row < platform::kScreenRows; ++row) {
    std::string line = shot.Row(row);
    // The cast matters: where char is signed, a byte such as 199 would be negative and not equal
    // any of these numbers. Column 13 decides whether a row belongs to the box, and rows without
    // the border character are passed over.
    unsigned char border = static_cast<unsigned char>(line[13]);
    if (border == 199 || static_cast<unsigned char>(line[24]) == 196) break;  // the separator
    if (border != 186) continue;
    std::string part = line.substr(24, 40);
    while (!part.empty() && part.back() == ' ') part.pop_back();
    if (part.empty()) continue;
    if (!text.empty()) text += ' ';
    text += part;
  }
  return text;
}

// The forms refuse a table that is there but cannot be read with the system's reason, and
// never put an empty one in its place.
TEST_F(JournalAndFormsTest, TheFormsNameTheTableAndTheReason) {
  struct Case {
    const char* what;
    void (*make)();
    void (*undo)();
    const char* says;
  };
  const Case cases[] = {
      {"mode 000", [] { fs::permissions("FLIGHT.TBL", fs::perms::none); },
       [] { fs::permissions("FLIGHT.TBL", fs::perms(0644)); }, "Permission denied"},
      {"another owner", [] { platform::DenyFileAccess("FLIGHT.TBL", EACCES); },
       [] { platform::DenyFileAccess("", 0); }, "Permission denied"},
      {"a link to nothing",
       [] {
         fs::rename("FLIGHT.TBL", "FLIGHT.real");
         fs::create_symlink("/nonexistent-drive/FLIGHT.TBL", "FLIGHT.TBL");
       },
       [] {
         fs::remove("FLIGHT.TBL");
         fs::rename("FLIGHT.real", "FLIGHT.TBL");
       },
       "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    std::map<std::string, std::string> before = Files();
    screen_.shots.clear();
    // The key is queued before the opening, because the opening shows its box and waits for an
    // answer before it returns.
    screen_.Press({"Enter"});
    EXPECT_TRUE(logbook::OpenLogbookTables());
    logbook::CloseLogbook();
    bool told = false;
    // The shots are searched from first to last and not by position, since the opening may draw
    // more than one screen. Both the beginning with the reason and the closing assurance must
    // stand in the same message.
    for (const servicestest::Snapshot& shot : screen_.shots) {
      std::string message = MessageOf(shot);
      if (message.rfind(std::string("FLIGHT.TBL cannot be opened: ") + c.says, 0) == 0 &&
          message.find("Nothing was changed.") != std::string::npos)
        told = true;
    }
    EXPECT_TRUE(told) << (screen_.shots.empty() ? "" : MessageOf(screen_.shots.back()));
    std::map<std::string, std::string> after = Files();
    after.erase("AIRCRAFT.IND");  // built on the way, as every opening does
    // Taken out on both sides, as the index may or may not have been there before the opening.
    before.erase("AIRCRAFT.IND");
    EXPECT_EQ(Changed(before, after), "");
    c.undo();
  }
  // After the last undo the same call has to succeed, which shows that the refusals came from the
  // faults and left nothing behind.
  EXPECT_FALSE(logbook::OpenLogbookTables());
  logbook::CloseLogbook();
}

// A flight table gone from beside aircraft on file is not made again empty.
TEST_F(JournalAndFormsTest, TheFormsDoNotReplaceAFlightTableThatWentMissing) {
  fs::rename("FLIGHT.TBL", "FLIGHT.moved");
  screen_.Press({"Enter"});
  EXPECT_TRUE(logbook::OpenLogbookTables());
  logbook::CloseLogbook();
  EXPECT_FALSE(fs::exists("FLIGHT.TBL"));
  ASSERT_FALSE(screen_.shots.empty());
  EXPECT_EQ(MessageOf(screen_.shots.back()),
            "FLIGHT.TBL is missing beside the aircraft of the logbook. Nothing was changed; "
            "restore it from a backup (flynote --list-backups).");
  // With the table back in its place the logbook opens and still holds its two flights.
  fs::rename("FLIGHT.moved", "FLIGHT.TBL");
  EXPECT_FALSE(logbook::OpenLogbookTables());
  logbook::CloseLogbook();
  EXPECT_EQ(FlightsOnFile().size(), 2u);
}

// The forms' opening completes the journal a killed import left, under the lock: the flight
// erased afterwards stays erased, whatever opens the logbook next.
TEST_F(JournalAndFormsTest, TheFormsOpeningCompletesTheJournalAndAnErasedFlightStaysErased) {
  // At this step the import counts as done, but the tables have not been exchanged yet; that is
  // left to the next opening.
  ImportKilled("journal written");
  ASSERT_TRUE(fs::exists("IMPORT.JNL"));
  EraseInForm("KBOS", "KPVD");
  EXPECT_FALSE(fs::exists("IMPORT.JNL"));
  // This export opens the logbook once more. Were the journal still there, it would put the copy
  // in place again and bring the erased flight back.
  EXPECT_EQ(Run({"--export-csv", (dir_ / "out.csv").string()}), 0);
  EXPECT_EQ(CountOf("KBOS", "KPVD"), 0) << "the erased flight came back";
  EXPECT_EQ(CountOf("KBOS", "KBED"), 10);
  // 2 flights on file and 10 imported, less the erased one, make 11.
  EXPECT_EQ(FlightsOnFile().size(), 11u);
}

// A table changed behind the journal's back (by a program that took no lock): the journal
// is discarded with a note, the change kept.
TEST_F(JournalAndFormsTest, AJournalOlderThanTheTablesIsDiscardedWithANote) {
  ImportKilled("journal written");
  ASSERT_TRUE(fs::exists("IMPORT.JNL"));
  // The erase, straight through the engine, without the opening.
  store::Select(logbook::kFlightArea);
  // USE opens the table directly, without the lock and without a look at the journal, and so plays
  // the program that changes the table after the import began.
  store::USE("FLIGHT.TBL", &logbook::Flight, logbook::kFlightVarsSize);
  store::GoTop();
  store::DeleteRec();
  store::Pack();
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  store::CloseDatabases();
  const std::string changed = ReadText("FLIGHT.TBL");

  screen_.Press({"Enter"});
  ASSERT_FALSE(logbook::OpenLogbookTables());
  logbook::CloseLogbook();
  bool told = false;
  for (const servicestest::Snapshot& shot : screen_.shots) {
    // The whole message is compared, so it has to name the one table that was changed and tell the
    // pilot to run the import again.
    if (MessageOf(shot) ==
        "An interrupted import was discarded for FLIGHT.TBL: the table was changed after the "
        "import began; run the import again.")
      told = true;
  }
  EXPECT_TRUE(told) << "no note of the discarded import; " << screen_.shots.size() << " screens "
                    << (screen_.shots.empty() ? "" : MessageOf(screen_.shots.back()));
  EXPECT_EQ(ReadText("FLIGHT.TBL"), changed);
  for (const char* left : {"FLIGHT.NEW", "AIRCRAFT.NEW", "IMPORT.JNL"}) {
    EXPECT_FALSE(fs::exists(left)) << left;
  }
  // Two flights less the erased one. None of the ten from the file may be there, since the copy
  // made before the change was thrown away.
  EXPECT_EQ(FlightsOnFile().size(), 1u);
}

// While a form has the logbook open, an import (another program) is refused and writes
// nothing; a form in another program is refused the same way while an import runs.
TEST_F(JournalAndFormsTest, AnImportWhileAFormHasTheLogbookOpenIsRefused) {
  ASSERT_FALSE(logbook::OpenLogbookTables());
  std::map<std::string, std::string> before = Files();
  std::fflush(nullptr);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child plays the other program. The logbook is held by the parent's open form, so the
  // import has to end with status 2.
  if (child == 0) ::_exit(Run({"--import-csv", (dir_ / "in.csv").string()}));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  // The form closes before the listing is taken, so that the comparison also covers what closing
  // the tables might write.
  logbook::CloseLogbook();
  EXPECT_EQ(Changed(before, Files()), "");
  EXPECT_EQ(FlightsOnFile().size(), 2u);
}

// While another program holds the logbook (an import running), the forms say so and open
// nothing.
TEST_F(JournalAndFormsTest, AFormWhileAnotherProgramHoldsTheLogbookSaysSo) {
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  std::fflush(nullptr);
  pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    std::string error;
    char c = 'r';
    // The holder takes the lock, reports it and waits. It does not release the lock itself: that
    // happens when the process ends, and the opening at the end of the test relies on it.
    if (!logbook::LockLogbook(&error) || ::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1)
      ::_exit(5);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  screen_.Press({"Enter"});
  EXPECT_TRUE(logbook::OpenLogbookTables());
  // A refused opening must not leave a table open behind it.
  EXPECT_FALSE(store::InUse());
  logbook::CloseLogbook();
  ASSERT_FALSE(screen_.shots.empty());
  EXPECT_EQ(MessageOf(screen_.shots.front()),
            "The logbook is open in another FLYNOTE. Nothing was changed; close it there first.");
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
  EXPECT_FALSE(logbook::OpenLogbookTables());
  logbook::CloseLogbook();
}

// The import killed at each of its writing calls while another program has the logbook
// open at its menu; that program then enters the flight form (its opening completes or
// discards what the import left) and erases a flight. No flight is lost, doubled or back.
TEST_F(JournalAndFormsTest, AKillAtAnyWriteOfAnImportWithAFormOpenLosesNoFlight) {
  const std::string flights = ReadText("FLIGHT.TBL"), aircraft = ReadText("AIRCRAFT.TBL");
  // The writing calls of a whole import.
  long calls = 0;
  {
    // One undisturbed import measures how many writing calls there are to choose from. It changes
    // the logbook, so the tables are put back before each of the runs below.
    long before = platform::FileWriteCount();
    exchange::ImportResult r;
    std::string error;
    ASSERT_EQ(exchange::ImportCsv((dir_ / "in.csv").string(), false, &r, &error),
              exchange::kImportDone)
        << error;
    calls = platform::FileWriteCount() - before;
    logbook::CloseLogbook();
  }
  ASSERT_GT(calls, 10);
  long points = 12;
  // The environment variable sets how many kill points are tried. Both outcomes must occur in the
  // end, so the points have to be enough to fall on both sides of the journal.
  if (const char* env = std::getenv("FLYNOTE_CRASH_POINTS")) points = std::atol(env);
  std::pair<int, int> outcomes;  // runs that left the old logbook, runs that imported
  for (long k = 0; k < points; ++k) {
    // Spreads the points evenly from the first write to the last. With 100 calls and 12 points, k
    // = 0 gives 1, k = 1 gives 1 + 99 / 11 = 10, and k = 11 gives 100. The test for a single point
    // avoids a division by zero.
    long killAt = 1 + (calls - 1) * k / (points > 1 ? points - 1 : 1);
    SCOPED_TRACE("killed at write " + std::to_string(killAt) + " of " + std::to_string(calls));
    WriteText("FLIGHT.TBL", flights);
    WriteText("AIRCRAFT.TBL", aircraft);
    // The indexes belong to the logbook of the run before and would not match the tables just
    // written. remove does not mind if one is absent.
    fs::remove("FLIGHT.IND");
    fs::remove("AIRCRAFT.IND");
    ImportKilled(nullptr, killAt);
    // Answers the box that the opening shows if it has something to say about the interrupted
    // import.
    screen_.Press({"Enter"});
    // This flight was on file before the import, so it is there to be erased whichever way the
    // import ended.
    EraseInForm("KPVD", "KBOS");
    int imported = CountOf("KBOS", "KBED");
    EXPECT_TRUE(imported == 0 || imported == 10) << imported << " of 10 imported";
    // The conditional names one of the two counters itself, not a copy, so the increment lands in
    // the chosen one.
    ++(imported == 0 ? outcomes.first : outcomes.second);
    EXPECT_EQ(CountOf("KBOS", "KPVD"), 1) << "a flight on file lost or doubled";
    EXPECT_EQ(CountOf("KPVD", "KBOS"), 0) << "the erased flight came back";
    EXPECT_EQ(FlightsOnFile().size(), static_cast<std::size_t>(1 + imported));
    // Besides the files of the import, the temporary file of the flight table must be gone too.
    for (const char* left : {"FLIGHT.NEW", "AIRCRAFT.NEW", "IMPORT.JNL", "FLIGHT.TB~"}) {
      EXPECT_FALSE(fs::exists(left)) << left;
    }
  }
  // Kills before the journal and after it.
  EXPECT_GT(outcomes.first, 0);
  EXPECT_GT(outcomes.second, 0);
}

}  // namespace
