// flynote --currency and --experience as a pilot or a script runs them: the real program on
// a small logbook, its standard output, errors and exit status; the options that do not go
// together; a filter file; a logbook that cannot be read; an answer that cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "logbook/opening.h"
#include "logbook/tables.h"
#include "reports/currency_rules.h"
#include "reports/experience.h"
#include "reports/experience_internal.h"
#include "reports/filter.h"
#include "store/core.h"
#include "store/table.h"
#include "tests/logbook/logbook_test_support.h"
#include "ui/dates.h"
#include "ui/format.h"

namespace {

using logbook::Flight;

// The tests build a logbook in process, close it, and then start the real binary on the same
// directory. Records a test wants must be written and the tables closed before Run, since the
// child process sees the files and shares no memory with the test.
class RulesCommandLineTest : public logbooktest::LogbookTest {
 protected:
  // Replace and Append act on the selected area, so each Select has to stand before the writes
  // meant for it. The expected texts below are worked out from these records: three day landings
  // on March 4, one night landing on March 5 and a lone rotorcraft landing on March 6.
  void SetUp() override {
    LogbookTest::SetUp();
    ASSERT_FALSE(logbook::OpenLogbookTables()) << console_.Last();
    store::Select(logbook::kPilotArea);
    logbook::Pilot.FlightReviewDate = ui::DateToDays(6, 1, 2025);
    store::Replace();
    store::Select(logbook::kFlightArea);
    AddFlight(ui::DateToDays(3, 4, 2026), "AIR ", "SEL ", 3, 0);
    AddFlight(ui::DateToDays(3, 5, 2026), "AIR ", "SEL ", 0, 1);
    AddFlight(ui::DateToDays(3, 6, 2026), "ROT ", "HLC ", 1, 0);
    logbook::CloseLogbook();  // the program under test takes the logbook's lock
  }

  // Appends one flight of 60 minutes to the selected area, which must be the flight area. The new
  // record stays current afterwards; the large test relies on that to fill in more fields and
  // write them with Replace.
  static void AddFlight(std::int32_t date, const char* category, const char* cls, int day,
                        int night) {
    store::ClearRecord();
    Flight.Date = date;
    Flight.AircraftId = "N1";
    Flight.Category = category;
    Flight.Class = cls;
    Flight.FlightTime = 60;
    Flight.PicDay = 60;
    Flight.LandingsDay = day;
    Flight.LandingsNight = night;
    Flight.DepartureTime = Flight.ArrivalTime = -1;
    store::Append();
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  }

  struct Result {
    std::string out;
    std::string err;
    int rc;
  };

  // A shell runs the program and appends its exit status to the same stream as standard output,
  // while standard error is put aside in err.txt and read back from the current directory. args is
  // not quoted, so a test can add a redirection of its own.
  Result Run(const std::string& args) {
    std::string bin = std::string(FLYNOTE_BINARY_DIR) + "/bin/flynote";
    std::string both = flynotetest::RunCommand(bin + " --home " + dir_.string() + " " + args +
                                               " 2>err.txt; echo \"rc=$?\"");
    // Searching from the end finds the status even if the answer itself contains the same letters.
    // With rc=2 as the last line, stoi reads the 2 and stops at the newline.
    std::size_t at = both.rfind("rc=");
    Result r{both.substr(0, at), logbooktest::ReadBytes("err.txt"), std::stoi(both.substr(at + 3))};
    return r;
  }
};

TEST_F(RulesCommandLineTest, CurrencyAsTextAndJson) {
  Result text = Run("--currency --today 2026-03-14");
  EXPECT_EQ(text.rc, 0) << text.err;
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.out.rfind("US rules (14 CFR 61.23, 61.56, 61.57) as of 2026-03-14\n", 0), 0u)
      << text.out;
  // The night landing of March 5 counts by day too: going back from it, the third landing falls on
  // March 4, and 90 days after that is June 2. That single night landing is too few for the night
  // rule, as the one rotorcraft landing is for its class. The review of 2025-06-01 holds to the
  // end of the 24th month after it, 2027-06-30.
  for (const char* line : {
           "\nPassengers by day, AIR SEL: current until 2026-06-02\n",
           "\nPassengers at night, AIR SEL: no record\n",
           "\nPassengers by day, ROT HLC: no record\n",
           "\nInstrument, AIR: no record\n",
           "\nFlight review: current until 2027-06-30\n",
           "\nMedical: no record\n",
       }) {
    EXPECT_NE(text.out.find(line), std::string::npos) << line << text.out;
  }
  EXPECT_NE(text.out.find("An aid: the pilot's logbook and the regulations are the authority."),
            std::string::npos);

  Result json = Run("--currency --today=2026-03-14 --json");
  EXPECT_EQ(json.rc, 0) << json.err;
  EXPECT_EQ(json.out.rfind("[\n  {\"rule\": ", 0), 0u) << json.out;
  EXPECT_NE(json.out.find("\"status\": \"current\", \"until\": \"2026-06-02\", \"since\": null, "
                          "\"flights\": [\"2026-03-04\", \"2026-03-05\"]"),
            std::string::npos)
      << json.out;

  // Scripts read it as JSON.
  logbooktest::WriteBytes("currency.json", json.out);
  EXPECT_EQ(logbooktest::RunPython("import json\n"
                                   "d = json.load(open('currency.json'))\n"
                                   "print(len(d), sorted(d[0]))\n"),
            "8 ['category', 'class', 'details', 'flights', 'item', 'rule', 'since', 'status', "
            "'type', 'until']\n");

  // Under these rules one night landing is enough. On its own the landing of March 5 would reach
  // June 3, but the night date expected is June 2, the same as on the passenger line, whose three
  // landings go back to March 4.
  Result easa = Run("--currency --rules easa --today 2026-03-14");
  EXPECT_EQ(easa.rc, 0) << easa.err;
  EXPECT_NE(easa.out.find("\nPassengers, AIR SEL: current until 2026-06-02\n"), std::string::npos)
      << easa.out;
  EXPECT_NE(easa.out.find("\nPassengers at night, AIR SEL: current until 2026-06-02\n"),
            std::string::npos)
      << easa.out;
  EXPECT_EQ(easa.out.find("Flight review"), std::string::npos);
  // The logbook is only read.
  EXPECT_FALSE(logbooktest::Exists("backups"));
}

TEST_F(RulesCommandLineTest, ExperienceAllFlightsAndThroughAFilter) {
  Result text = Run("--experience");
  EXPECT_EQ(text.rc, 0) << text.err;
  // Two AIR flights of 60 minutes each print as 2.0 hours under airplane and the one ROT flight as
  // 1.0. The JSON further down gives the times in minutes.
  EXPECT_NE(text.out.find("\nTotal            2.0     1.0     0.0"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\nFlights: (All Flights)\n"), std::string::npos) << text.out;

  // A filter saved as the flight form saves it: the category begins with ROT.
  reports::UseFlightFieldsInFilter();
  // The condition goes into the global current filter, which SaveFilter writes to a file the
  // program can then load. The stored category is "ROT " with a trailing blank, so a begins-with
  // test on three letters accepts it.
  reports::FilterCondition& c = reports::CurrentFilter.Conditions[0];
  c.Field = 12;  // Category
  c.Operator = reports::kOpBeginsWith;
  c.Kind = ui::kKindText;
  c.TextValue.assign("ROT");
  reports::CurrentFilter.Title.assign("Rotorcraft only");
  ASSERT_TRUE(reports::SaveFilter("ROT.FLF")) << console_.Last();

  Result json = Run("--experience --filter ROT.FLF --json");
  EXPECT_EQ(json.rc, 0) << json.err;
  EXPECT_NE(json.out.find("{\"row\": \"airplane\", \"total\": 0,"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("{\"row\": \"rotorcraft\", \"total\": 60, \"instruction_received\": 0, "
                          "\"solo\": 0, \"pic\": 60,"),
            std::string::npos)
      << json.out;
  logbooktest::WriteBytes("experience.json", json.out);
  EXPECT_EQ(logbooktest::RunPython("import json\n"
                                   "d = json.load(open('experience.json'))\n"
                                   "print([r['row'] for r in d])\n"),
            "['airplane', 'rotorcraft', 'powered-lift', 'glider', 'lighter-than-air', 'ffs', "
            "'ftd', 'atd']\n");
  Result titled = Run("--experience --filter " + (dir_ / "ROT.FLF").string());
  EXPECT_NE(titled.out.find("\nFlights: Rotorcraft only\n"), std::string::npos) << titled.out;

  // A filter that cannot be used ends with status 1, where misused options and an unreadable
  // logbook end with 2. Standard output stays empty, so a script cannot take unfiltered figures
  // for filtered ones.
  logbooktest::WriteBytes("BAD.FLF", "not a filter");
  for (const char* file : {"BAD.FLF", "MISSING.FLF"}) {
    SCOPED_TRACE(file);
    Result bad = Run(std::string("--experience --filter ") + file);
    EXPECT_EQ(bad.rc, 1);
    EXPECT_NE(bad.err.find(file), std::string::npos) << bad.err;
    EXPECT_EQ(bad.out, "");
  }
}

// The commands read the flights a batch at a time in date order: on a logbook larger than
// several batches, its flights far from date order, some of one day, some erased, they give
// the answers of all its flights held at once in the order of the table.
TEST_F(RulesCommandLineTest, ALogbookOfManyBatchesGivesTheAnswersOfAllItsFlightsAtOnce) {
  ASSERT_FALSE(logbook::OpenLogbookTables()) << console_.Last();
  store::Select(logbook::kAircraftArea);
  store::ClearRecord();
  logbook::Aircraft.AircraftId = "N737";
  logbook::Aircraft.MakeModel = "B737";
  logbook::Aircraft.Category = "AIR";
  logbook::Aircraft.Class = "MEL";
  logbook::Aircraft.TypeRating = true;
  store::Append();
  store::Select(logbook::kPilotArea);
  // This is the tag given to each fifth flight below. For those i the kind works out to 0, so the
  // tagged flights among them are all AIR SEL.
  logbook::Pilot.TailwheelTag = "TW";
  store::Replace();
  store::Select(logbook::kFlightArea);
  const char* const kinds[][3] = {{"AIR ", "SEL ", "N1"},
                                  {"AIR ", "MEL ", "N737"},
                                  {"ROT ", "HLC ", "N2"},
                                  {"GND ", "SEL ", "SIM"},
                                  {"GLI ", "GLI ", "N3"}};
  const std::int32_t first = ui::DateToDays(1, 1, 2024);
  constexpr int kFlights = 2600;  // more than two batches
  for (int i = 0; i < kFlights; ++i) {
    const char* const* kind = kinds[(i * 7) % 5];
    // 7919 and 800 have no common factor, so 800 flights in a row fall on 800 different days
    // before the days repeat: flights 0, 1 and 2 come on days 0, 719 and 638. Flights of the same
    // day thus lie 800 records apart.
    AddFlight(first + (i * 7919) % 800, kind[0], kind[1], i % 4, i % 9 == 0 ? 1 : 0);
    Flight.AircraftId = kind[2];
    Flight.MakeModel = kind[2][0] == 'N' && kind[2][1] == '7' ? "B737" : "C-172";
    Flight.ApproachesSimulated = i % 3 == 0 ? 2 : 0;
    Flight.ApproachesActual = i % 17 == 0 ? 1 : 0;
    Flight.Tags = i % 5 == 0 ? "TW" : "";
    Flight.DualNight = i % 9 == 0 ? 30 : 0;
    store::Replace();
    if (i % 13 == 5) store::DeleteRec();  // an erase cut short
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  }
  std::vector<logbook::FlightRecord> flights;  // the visible ones in the table's order
  // Going by record number also reaches the deleted records, so they are left out by hand. The
  // expected answers are worked out from these copies, which outlive the closing of the tables.
  for (std::int32_t n = 1; n <= store::RecCount(); ++n) {
    store::GO(n);
    if (!Flight.Deleted) flights.push_back(Flight);
  }
  // One flight in 13 was deleted, 200 in all, so 2600 less 200 plus the three of SetUp leaves
  // 2403, above the 2048 of two batches.
  ASSERT_GT(flights.size(), 2u * 1024u);
  std::vector<logbook::AircraftRecord> aircraft;
  store::Select(logbook::kAircraftArea);
  for (store::GoTop(); !store::Eof(); store::SKIP(1)) aircraft.push_back(logbook::Aircraft);
  store::Select(logbook::kPilotArea);
  store::GoTop();
  logbook::PilotRecord pilot = logbook::Pilot;
  // A filter that passes part of the flights: the category begins with AIR.
  reports::UseFlightFieldsInFilter();
  reports::FilterCondition& c = reports::CurrentFilter.Conditions[0];
  c.Field = 12;  // Category
  c.Operator = reports::kOpBeginsWith;
  c.Kind = ui::kKindText;
  c.TextValue.assign("AIR");
  ASSERT_TRUE(reports::SaveFilter("AIR.FLF")) << console_.Last();
  std::vector<logbook::FlightRecord> passing = reports::FlightsPassingFilter(flights);
  ASSERT_LT(passing.size(), flights.size());
  logbook::CloseLogbook();

  for (reports::RuleSet rules : {reports::RuleSet::Faa, reports::RuleSet::Easa}) {
    for (const char* today : {"2024-09-30", "2026-01-01"}) {
      bool faa = rules == reports::RuleSet::Faa;
      SCOPED_TRACE(std::string(faa ? "faa " : "easa ") + today);
      reports::RulesInput in;
      in.flights = &flights;
      in.aircraft = &aircraft;
      in.pilot = &pilot;
      ASSERT_TRUE(reports::ParseIsoDate(today, &in.today));
      in.rules = rules;
      std::string expected = reports::RulesJson(reports::TodaysRules(in));
      // Without a rule that is current, two answers with nothing in them could agree and prove
      // little.
      ASSERT_NE(expected.find("\"current\""), std::string::npos) << expected;
      Result r = Run(std::string("--currency --json --rules ") + (faa ? "faa" : "easa") +
                     " --today " + today);
      EXPECT_EQ(r.rc, 0) << r.err;
      EXPECT_EQ(r.out, expected);
    }
  }
  Result all = Run("--experience --json");
  EXPECT_EQ(all.rc, 0) << all.err;
  EXPECT_EQ(all.out, reports::ExperienceJson(reports::Experience(flights, pilot)));
  Result filtered = Run("--experience --json --filter AIR.FLF");
  EXPECT_EQ(filtered.rc, 0) << filtered.err;
  EXPECT_EQ(filtered.out, reports::ExperienceJson(reports::Experience(passing, pilot)));
  EXPECT_NE(filtered.out, all.out);
}

TEST_F(RulesCommandLineTest, OptionsThatDoNotGoTogetherAreRefused) {
  // In turn: an unknown rule set, a day February does not have, an option without its value, two
  // options given to the wrong command, --json without a command, two commands at once (twice),
  // and a value for a command that takes none.
  const char* misuses[] = {
      "--currency --rules icao",         "--currency --today 2026-02-30",   "--currency --today",
      "--experience --today 2026-03-14", "--currency --filter A.FLF",       "--json",
      "--currency --experience",         "--currency --export-sqlite x.db", "--currency=yes",
  };
  for (const char* args : misuses) {
    SCOPED_TRACE(args);
    Result r = Run(args);
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("flynote: "), std::string::npos);
  }
}

TEST_F(RulesCommandLineTest, AnUnreadableLogbookIsSaidAndExitsTwo) {
  logbooktest::WriteBytes("FLIGHT.TBL", std::string(40, '\x7f'));
  for (const char* args : {"--currency", "--experience --json"}) {
    SCOPED_TRACE(args);
    Result r = Run(args);
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("flynote: the logbook cannot be read: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("FLIGHT.TBL"), std::string::npos) << r.err;
  }
}

// A home without a flight table answers as an empty logbook, and says so.
TEST_F(RulesCommandLineTest, NoFlightTableIsSaid) {
  std::filesystem::remove("FLIGHT.TBL");
  std::filesystem::remove("FLIGHT.IND");
  Result r = Run("--currency --today 2026-03-14");
  EXPECT_EQ(r.rc, 0);
  EXPECT_NE(r.out.find("\nFlight review: current until 2027-06-30\n"), std::string::npos) << r.out;
  // The message gives the resolved path, so the expected one goes through canonical too, in case
  // the directory is reached by a link.
  std::string where = (std::filesystem::canonical(dir_) / "FLIGHT.TBL").string();
  EXPECT_NE(
      r.err.find("flynote: " + where + " does not exist: the answer is that of an empty logbook\n"),
      std::string::npos)
      << r.err;
}

// An answer that cannot be written is a failure, said on standard error: not a success.
TEST_F(RulesCommandLineTest, AnAnswerToAFullDiskIsAFailure) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const char* args : {"--currency", "--currency --json", "--experience", "--experience --json",
                           "--list-backups"}) {
    SCOPED_TRACE(args);
    // The added redirection covers the program alone: the echo of the status still reaches the
    // pipe, so Run can read it. Buffered output may meet the error as late as the final flush, and
    // even then a short answer has to end in failure.
    Result r = Run(std::string(args) + " >/dev/full");
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.err, "flynote: standard output: No space left on device\n");
  }
}

}  // namespace
