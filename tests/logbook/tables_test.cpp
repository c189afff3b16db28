#include "logbook/tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/memconsole.h"
#include "store/index.h"
#include "store/table.h"
#include "tests/logbook/logbook_test_support.h"

namespace {

using namespace logbooktest;
using logbook::Aircraft;
using logbook::Flight;
using logbook::Pilot;

class TablesTest : public LogbookTest {
 protected:
  // The data directory is not the home, and its name is lower case on the host.
  void UseDataDirectory() {
    std::filesystem::create_directory("data");
    services::Config->DataPath.assign("DATA\\");
  }
};

void AddAircraft(const char* id, const char* makeModel) {
  store::Select(logbook::kAircraftArea);
  store::ClearRecord();
  Aircraft.AircraftId = id;
  Aircraft.MakeModel = makeModel;
  Aircraft.Category = "AIR ";
  Aircraft.Class = "SEL ";
  store::Append();
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
}

void AddFlight(std::int32_t date, const char* remarks) {
  store::Select(logbook::kFlightArea);
  store::ClearRecord();
  Flight.Date = date;
  Flight.Remarks = remarks;
  Flight.DepartureTime = -1;
  Flight.ArrivalTime = -1;
  store::Append();
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
}

std::vector<std::string> FlightRemarksInKeyOrder() {
  std::vector<std::string> seen;
  store::Select(logbook::kFlightArea);
  for (store::GoTop(); !store::Eof(); store::SKIP()) {
    seen.push_back(ui::TrimRight(Flight.Remarks.view()));
  }
  return seen;
}

TEST_F(TablesTest, FirstRunOnAnEmptyDataDirectoryCreatesTablesPilotRecordAndIndexes) {
  UseDataDirectory();
  ASSERT_FALSE(logbook::OpenLogbookTables()) << console_.Last();
  EXPECT_TRUE(console_.screens.empty()) << "a box was shown:\n" << console_.Last();
  EXPECT_EQ(store::CurrentArea, logbook::kFlightArea);

  for (const char* name :
       {"PILOT.TBL", "AIRCRAFT.TBL", "FLIGHT.TBL", "AIRCRAFT.IND", "FLIGHT.IND"}) {
    EXPECT_TRUE(Exists(std::string("data/") + name)) << name;
    EXPECT_FALSE(Exists(name)) << name << " was written into the home";
  }

  store::IndexInfo info;
  store::Select(logbook::kFlightArea);
  EXPECT_EQ(store::RecCount(), 0);
  ASSERT_TRUE(store::GetIndexInfo(1, &info));
  EXPECT_EQ(info.keyLength, 8);
  store::Select(logbook::kAircraftArea);
  EXPECT_EQ(store::RecCount(), 0);
  ASSERT_TRUE(store::GetIndexInfo(1, &info));
  EXPECT_EQ(info.keyLength, 8);

  store::Select(logbook::kPilotArea);
  EXPECT_EQ(store::RecCount(), 1);
  EXPECT_EQ(store::RecNo(), 1);
  EXPECT_FALSE(store::GetIndexInfo(1, &info));

  // The record as read back from the file, not as the defaults were set.
  std::memset(&Pilot, 0x55, sizeof Pilot);
  store::GoTop();
  EXPECT_EQ(Pilot.PilotName.view(), std::string(30, ' '));
  EXPECT_EQ(Int(Pilot.MedicalClass), 0);
  for (std::int32_t date :
       {Pilot.MedicalDate, Pilot.FlightReviewDate, Pilot.IccDateAir, Pilot.IccDateRot}) {
    EXPECT_EQ(date, -1);
  }
  for (const logbook::CertificateLine& c : Pilot.Certificates) {
    EXPECT_EQ(Int(c.CertDate), -1);
    EXPECT_EQ(c.CertText.view(), std::string(20, ' '));
  }
  for (const logbook::NoteLine& n : Pilot.Notes) EXPECT_EQ(Int(n.NoteDate), -1);
  EXPECT_EQ(Pilot.CustomName3.view(), "     ");
  EXPECT_EQ(Int(Pilot.LandingPeriod), 90);
  EXPECT_EQ(Pilot.LandingPeriodUnit.view(), "D");
  EXPECT_EQ(Int(Pilot.InstrumentPeriod), 6);
  EXPECT_EQ(Pilot.InstrumentPeriodUnit.view(), "M");
  EXPECT_EQ(Pilot.TimeFormat.view(), "T");
  EXPECT_FALSE(Pilot.CustomInCurrency1 || Pilot.CustomInCurrency2 || Pilot.CustomInCurrency3 ||
               Pilot.CustomInCurrency4 || Pilot.CustomInCurrency5);
  EXPECT_EQ(Int(Pilot.LandingsRequired), 3);
  EXPECT_EQ(Int(Pilot.ApproachesRequired), 6);
  EXPECT_EQ(Int(Pilot.InstrumentHoursRequired), 6);
  EXPECT_EQ(Int(Pilot.GroundTrainerHoursMax), 3);
  EXPECT_EQ(ui::TrimRight(Pilot.TailwheelTag.view()), "");
  EXPECT_EQ(Int(Pilot.MedicalPrivatePeriod), 24);
  EXPECT_EQ(Int(Pilot.MedicalCommercialPeriod), 12);
  EXPECT_EQ(Int(Pilot.MedicalAtpPeriod), 6);
  EXPECT_EQ(Int(Pilot.FlightReviewPeriod), 24);
  for (const auto* unit : {&Pilot.MedicalPrivateUnit, &Pilot.MedicalCommercialUnit,
                           &Pilot.MedicalAtpUnit, &Pilot.FlightReviewUnit}) {
    EXPECT_EQ(unit->view(), "M");
  }
}

TEST_F(TablesTest, AnIndependentReaderSeesTheCreatedTables) {
  if (!PythonHasDbfread()) GTEST_SKIP() << "python3-dbfread is not installed";
  UseDataDirectory();
  ASSERT_FALSE(logbook::OpenLogbookTables());
  store::CloseDatabases();
  std::string out = RunPython(R"(
from dbfread import DBF
for name, fields in (('PILOT', 77), ('AIRCRAFT', 6), ('FLIGHT', 58)):
    t = DBF('data/%s.TBL' % name, encoding='cp437')
    assert len(t.field_names) == fields, (name, len(t.field_names))
    print(name, len(list(t)))
p = list(DBF('data/PILOT.TBL', encoding='cp437'))[0]
v = list(p.values())
print('dates', v[3], v[4], v[6], v[7], v[10], v[31], v[33], v[47])
print('rules', v[54], v[55], v[56], v[57], v[62], v[64], v[65], v[66], v[67])
print('medical', v[69], v[70], v[71], v[72], v[73], v[74], v[75], v[76])
print('flags', v[58], v[59], v[60], v[61], v[63])
)");
  EXPECT_EQ(out,
            "PILOT 1\nAIRCRAFT 0\nFLIGHT 0\n"
            "dates -1 -1 -1 -1 -1 -1 -1 -1\n"
            "rules 90 D 6 M T 3 6 6 3\n"
            "medical 24 M 12 M 6 M 24 M\n"
            "flags False False False False False\n");
}

TEST_F(TablesTest, LaterRunsKeepTheRecordsAndRebuildAMissingIndex) {
  ASSERT_FALSE(logbook::OpenLogbookTables());
  AddAircraft("n2", "C-172");
  AddAircraft("N1", "PA-28");
  AddFlight(2451545, "second");
  AddFlight(-1, "undated");
  AddFlight(2451000, "first");
  store::Select(logbook::kPilotArea);
  Pilot.PilotName = "J. Doe";
  store::Replace();
  ASSERT_EQ(store::ErrorCode, 0);
  store::CloseDatabases();

  struct Case {
    const char* removed;
  };
  for (const Case& c : {Case{""}, Case{"AIRCRAFT.IND"}, Case{"FLIGHT.IND"}}) {
    SCOPED_TRACE(c.removed);
    if (*c.removed) {
      ASSERT_TRUE(std::filesystem::remove(c.removed));
    }
    ASSERT_FALSE(logbook::OpenLogbookTables()) << console_.Last();
    EXPECT_TRUE(Exists("AIRCRAFT.IND"));
    EXPECT_TRUE(Exists("FLIGHT.IND"));

    store::Select(logbook::kPilotArea);
    EXPECT_EQ(store::RecCount(), 1);
    EXPECT_EQ(ui::TrimRight(Pilot.PilotName.view()), "J. Doe");

    // No date sorts before every dated flight.
    EXPECT_EQ(FlightRemarksInKeyOrder(), (std::vector<std::string>{"undated", "first", "second"}));

    store::Select(logbook::kAircraftArea);
    store::FIND("N2");
    EXPECT_TRUE(store::Found);
    EXPECT_EQ(ui::TrimRight(Aircraft.MakeModel.view()), "C-172");
    store::GoTop();
    EXPECT_EQ(Aircraft.AircraftId.view(), "N1      ");
    store::CloseDatabases();
  }
}

TEST_F(TablesTest, AnEmptyFlightTableGetsItsIndexRebuiltOnEveryOpen) {
  ASSERT_FALSE(logbook::OpenLogbookTables());
  store::CloseDatabases();
  // A stale index of another table's shape would fail to open; it is rebuilt first.
  WriteBytes("FLIGHT.IND", std::string(200, '\x7f'));
  ASSERT_FALSE(logbook::OpenLogbookTables()) << console_.Last();
  AddFlight(2460000, "after");
  EXPECT_EQ(FlightRemarksInKeyOrder(), std::vector<std::string>{"after"});
}

TEST_F(TablesTest, TemplatesAreNeededOnlyForMissingTables) {
  ASSERT_FALSE(logbook::OpenLogbookTables());
  store::CloseDatabases();
  for (const char* name : {"PILOT.GEN", "AIRCRAFT.GEN", "FLIGHT.GEN"}) {
    ASSERT_TRUE(std::filesystem::remove(name));
  }
  EXPECT_FALSE(logbook::OpenLogbookTables()) << console_.Last();
}

TEST_F(TablesTest, AMissingOrMismatchedTemplateIsReportedWithItsContext) {
  struct Case {
    const char* name;
    const char* replacement;  // nullptr: removed
    const char* context;
    std::vector<const char*> created;
    const char* notCreated;
  };
  const Case cases[] = {
      {"PILOT.GEN", nullptr, "accessing PILOT.GEN.", {}, "PILOT.TBL"},
      {"AIRCRAFT.GEN", "PILOT.GEN", "accessing AIRCRAFT.GEN.", {"PILOT.TBL"}, "AIRCRAFT.TBL"},
      {"FLIGHT.GEN",
       nullptr,
       "accessing FLIGHT.GEN.",
       {"PILOT.TBL", "AIRCRAFT.TBL", "AIRCRAFT.IND"},
       "FLIGHT.TBL"},
      {"FLIGHT.GEN", "AIRCRAFT.GEN", "accessing FLIGHT.GEN.", {"AIRCRAFT.TBL"}, "FLIGHT.TBL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.replacement ? " replaced" : " removed"));
    TearDown();
    SetUp();
    ASSERT_TRUE(std::filesystem::remove(c.name));
    if (c.replacement) std::filesystem::copy_file(c.replacement, c.name);

    EXPECT_TRUE(logbook::OpenLogbookTables());
    std::string screen = console_.Last();
    EXPECT_NE(screen.find("ERROR"), std::string::npos) << screen;
    EXPECT_NE(screen.find("occured while"), std::string::npos) << screen;
    // The context may be wrapped onto the next line of the box.
    std::string context = c.context;
    std::string lastWord = context.substr(context.rfind(' ') + 1);
    EXPECT_NE(screen.find(lastWord), std::string::npos) << screen;
    EXPECT_NE(store::ErrorCode, 0);
    for (const char* name : c.created) EXPECT_TRUE(Exists(name)) << name;
    EXPECT_FALSE(Exists(c.notCreated));
  }
}

TEST_F(TablesTest, KeysHaveTheirFixedLengthAndOrder) {
  struct DateCase {
    std::int32_t date;
    const char* key;
  };
  for (const DateCase& c : {DateCase{-1, "      -1"}, DateCase{2451545, " 2451545"},
                            DateCase{0, "       0"}, DateCase{10000000, "10000000"}}) {
    Flight.Date = c.date;
    EXPECT_EQ(logbook::FlightKey(), c.key) << c.date;
  }
  struct IdCase {
    const char* id;
    const char* key;
  };
  for (const IdCase& c : {IdCase{"n123ab  ", "N123AB  "}, IdCase{"abc", "ABC     "},
                          IdCase{"", "        "}, IdCase{"12345678", "12345678"}}) {
    Aircraft.AircraftId = c.id;
    EXPECT_EQ(logbook::AircraftKey(), c.key) << c.id;
  }
}

// Every file call of a first run may fail: each run either succeeds or shows its error, and
// once the files work again a run completes without losing what the earlier ones wrote.
TEST_F(TablesTest, AFailingFileCallOnTheFirstRunIsReportedAndRecoverable) {
  bool completed = false;
  for (long n = 1; n < 400 && !completed; ++n) {
    SCOPED_TRACE(n);
    TearDown();
    SetUp();
    platform::FailFileCallAt(n);
    bool failed = logbook::OpenLogbookTables();
    platform::FailFileCallAt(0);
    store::CloseDatabases();
    completed = !failed;
    if (completed) break;
    // "occured" and "while" may fall on two lines of the box.
    EXPECT_NE(console_.Last().find("occured"), std::string::npos) << console_.Last();
    store::ClearError();
    bool again = logbook::OpenLogbookTables();
    if (again) {
      ADD_FAILURE() << "a failure left the logbook unopenable: " << store::ErrorText << "\n"
                    << console_.Last();
      continue;
    }
    store::Select(logbook::kPilotArea);
    EXPECT_EQ(store::RecCount(), 1);
    EXPECT_EQ(Int(Pilot.LandingPeriod), 90);
  }
  EXPECT_TRUE(completed) << "no run got past every file call";
}

}  // namespace

namespace {

TEST_F(TablesTest, AnIndexOutOfStepWithItsTableIsRebuiltOnOpen) {
  ASSERT_FALSE(logbook::OpenLogbookTables());
  AddFlight(2451545, "b");
  AddFlight(2451000, "a");
  store::CloseDatabases();
  std::string older = ReadBytes("FLIGHT.IND");
  ASSERT_FALSE(logbook::OpenLogbookTables());
  AddFlight(2452000, "c");
  store::CloseDatabases();
  // An index left from before the last append (a crash, a restored backup) misses a flight.
  WriteBytes("FLIGHT.IND", older);
  ASSERT_FALSE(logbook::OpenLogbookTables()) << console_.Last();
  EXPECT_EQ(FlightRemarksInKeyOrder(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(TablesTest, AFlightAppendedWhileItsIndexFailsIsFoundAfterReopening) {
  for (long failAt = 1;; ++failAt) {
    SCOPED_TRACE(failAt);
    std::filesystem::remove("FLIGHT.TBL");
    std::filesystem::remove("FLIGHT.IND");
    ASSERT_FALSE(logbook::OpenLogbookTables());
    AddFlight(2451545, "b");
    AddFlight(2451000, "a");
    store::Select(logbook::kFlightArea);
    store::ClearRecord();
    Flight.Date = 2451200;
    Flight.Remarks = "new";
    store::SetFlushOn();
    platform::FailFileCallAt(failAt);
    store::Append();
    bool hit = !platform::FileFaultPending() && store::ErrorCode != 0;
    platform::FailFileCallAt(0);
    store::SetFlushOff();
    store::CloseDatabases();
    ASSERT_FALSE(logbook::OpenLogbookTables()) << console_.Last();
    std::vector<std::string> seen = FlightRemarksInKeyOrder();
    store::Select(logbook::kFlightArea);
    // Every flight in the table is reachable in key order, once.
    EXPECT_EQ(static_cast<int>(seen.size()), store::RecCount());
    EXPECT_EQ(seen.front(), "a");
    EXPECT_EQ(seen.back(), "b");
    store::CloseDatabases();
    if (!hit) break;
  }
}

}  // namespace
