/*
 * Checks the answers given for each flight field number from 1 to 58 against a hand-written table:
 * heading, column width, label, kind, picture, entry width, decimals, totalling, address and
 * capacity. One test walks the whole table under the time formats T and M, one probes numbers
 * outside the range, and one changes the custom names and reads headings and labels again. The
 * tests share two globals: the Flight buffer, whose members' addresses are compared, and the Pilot
 * record, which supplies the time format and the custom names. Since tests write to Pilot, the
 * fixture puts its defaults back before each one.
 */
#include "logbook/catalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "logbook/tables.h"
#include "ui/format.h"

namespace {

using logbook::Flight;
using logbook::Pilot;

// One row holds the full set of answers for one field number. The values are spelled out rather
// than derived, so a wrong rule in the catalogue cannot repeat itself here.
struct Expected {
  int field;
  const char* heading;  // before padding to the column width
  // For text fields this is the capacity plus one, such as 31 for Via with its 30 characters.
  // Remarks is therefore 66 wide although its entry width is 40.
  int columnWidth;
  const char* label;  // before padding to 20
  int kind;
  const char* picture;  // "fmt": the pilot's time format
  int width;
  // 1 for durations and 0 for the other kinds.
  int decimals;
  // True for the duration and long kinds; dates, texts and clock times are not summed.
  bool totalled;
  // An address inside the global Flight record, so the catalogue must answer with a pointer to the
  // live buffer and not to a copy.
  const void* ref;
  // Nonzero for text fields alone. It can exceed the entry width, as in Remarks with 65 against
  // 40.
  int capacity;
};

// Undefined again right after the table, so the one-letter macro cannot replace an F in later
// code.
#define F(m) &Flight.m
// Rows follow the field numbers, from 1 for the date to 58 for the fifth custom simulated time,
// but the test reads the number from the row and does not depend on the order. The CUS#k texts
// hold while the pilot's custom names are at their defaults.
const Expected kCatalogue[] = {
    {logbook::kFieldDate, "DATE", 9, "Date", ui::kKindDate, "", 8, 0, false, F(Date), 0},
    {logbook::kFieldFrom, "FROM", 7, "From", ui::kKindText, "@!", 6, 0, false, F(From), 6},
    {logbook::kFieldTo, "TO", 7, "To", ui::kKindText, "@!", 6, 0, false, F(To), 6},
    {logbook::kFieldVia, "VIA", 31, "Via", ui::kKindText, "@!", 30, 0, false, F(Via), 30},
    {logbook::kFieldDepartureTime, "DEP", 6, "Dep. Time", ui::kKindTime, "M", 5, 0, false,
     F(DepartureTime), 0},
    {logbook::kFieldArrivalTime, "ARR", 6, "Arr. Time", ui::kKindTime, "M", 5, 0, false,
     F(ArrivalTime), 0},
    {logbook::kFieldFlightTime, "FLITE TIME", 11, "Flt. Time", ui::kKindDuration, "fmt", 6, 1, true,
     F(FlightTime), 0},
    {logbook::kFieldScheduledTime, "SCHLD TIME", 11, "Sch. Time", ui::kKindDuration, "fmt", 6, 1,
     true, F(ScheduledTime), 0},
    {logbook::kFieldFlightNumber, "FLIGHT #", 9, "Flight #", ui::kKindText, "@!", 8, 0, false,
     F(FlightNumber), 8},
    {logbook::kFieldAircraftId, "ACFT ID", 9, "Aircraft ID", ui::kKindText, "@!", 8, 0, false,
     F(AircraftId), 8},
    {logbook::kFieldMakeModel, "MAKE/MODEL", 13, "Make/Model", ui::kKindText, "@!", 12, 0, false,
     F(MakeModel), 12},
    {logbook::kFieldCategory, "CAT", 5, "Category", ui::kKindText, "@!", 4, 0, false, F(Category),
     4},
    {logbook::kFieldClass, "CLA", 5, "Class", ui::kKindText, "@!", 4, 0, false, F(Class), 4},
    {logbook::kFieldTags, "TAGS", 35, "Tags", ui::kKindText, "@!", 34, 0, false, F(Tags), 34},
    {logbook::kFieldRemarks, "REMARKS", 66, "Remarks", ui::kKindText, "", 40, 0, false, F(Remarks),
     65},
    {logbook::kFieldLandingsDay, "LDG-DAY", 8, "LDGS-Day", ui::kKindLong, "", 4, 0, true,
     F(LandingsDay), 0},
    {logbook::kFieldPicDay, "PIC-DAY", 11, "PIC-Day", ui::kKindDuration, "fmt", 6, 1, true,
     F(PicDay), 0},
    {logbook::kFieldSicDay, "SIC-DAY", 11, "SIC-Day", ui::kKindDuration, "fmt", 6, 1, true,
     F(SicDay), 0},
    {logbook::kFieldDualDay, "DUAL-DAY", 11, "DUAL-Day", ui::kKindDuration, "fmt", 6, 1, true,
     F(DualDay), 0},
    {logbook::kFieldSoloDay, "SOLO-DAY", 11, "SOLO-Day", ui::kKindDuration, "fmt", 6, 1, true,
     F(SoloDay), 0},
    {logbook::kFieldCustom1Day, "CUS#1-DAY", 11, "CUS#1-Day", ui::kKindDuration, "fmt", 6, 1, true,
     F(Custom1Day), 0},
    {logbook::kFieldCustom2Day, "CUS#2-DAY", 11, "CUS#2-Day", ui::kKindDuration, "fmt", 6, 1, true,
     F(Custom2Day), 0},
    {logbook::kFieldCustom3Day, "CUS#3-DAY", 11, "CUS#3-Day", ui::kKindDuration, "fmt", 6, 1, true,
     F(Custom3Day), 0},
    {logbook::kFieldCustom4Day, "CUS#4-DAY", 11, "CUS#4-Day", ui::kKindDuration, "fmt", 6, 1, true,
     F(Custom4Day), 0},
    {logbook::kFieldCustom5Day, "CUS#5-DAY", 11, "CUS#5-Day", ui::kKindDuration, "fmt", 6, 1, true,
     F(Custom5Day), 0},
    {logbook::kFieldLandingsNight, "LDG-NIT", 8, "LDGS-Night", ui::kKindLong, "", 4, 0, true,
     F(LandingsNight), 0},
    {logbook::kFieldPicNight, "PIC-NIT", 11, "PIC-Night", ui::kKindDuration, "fmt", 6, 1, true,
     F(PicNight), 0},
    {logbook::kFieldSicNight, "SIC-NIT", 11, "SIC-Night", ui::kKindDuration, "fmt", 6, 1, true,
     F(SicNight), 0},
    {logbook::kFieldDualNight, "DUAL-NIT", 11, "DUAL-Night", ui::kKindDuration, "fmt", 6, 1, true,
     F(DualNight), 0},
    {logbook::kFieldSoloNight, "SOLO-NIT", 11, "SOLO-Night", ui::kKindDuration, "fmt", 6, 1, true,
     F(SoloNight), 0},
    {logbook::kFieldCustom1Night, "CUS#1-NIT", 11, "CUS#1-Night", ui::kKindDuration, "fmt", 6, 1,
     true, F(Custom1Night), 0},
    {logbook::kFieldCustom2Night, "CUS#2-NIT", 11, "CUS#2-Night", ui::kKindDuration, "fmt", 6, 1,
     true, F(Custom2Night), 0},
    {logbook::kFieldCustom3Night, "CUS#3-NIT", 11, "CUS#3-Night", ui::kKindDuration, "fmt", 6, 1,
     true, F(Custom3Night), 0},
    {logbook::kFieldCustom4Night, "CUS#4-NIT", 11, "CUS#4-Night", ui::kKindDuration, "fmt", 6, 1,
     true, F(Custom4Night), 0},
    {logbook::kFieldCustom5Night, "CUS#5-NIT", 11, "CUS#5-Night", ui::kKindDuration, "fmt", 6, 1,
     true, F(Custom5Night), 0},
    {logbook::kFieldPicXCountry, "PIC-X/C", 11, "PIC-X Country", ui::kKindDuration, "fmt", 6, 1,
     true, F(PicXCountry), 0},
    {logbook::kFieldSicXCountry, "SIC-X/C", 11, "SIC-X Country", ui::kKindDuration, "fmt", 6, 1,
     true, F(SicXCountry), 0},
    {logbook::kFieldDualXCountry, "DUAL-X/C", 11, "DUAL-X Country", ui::kKindDuration, "fmt", 6, 1,
     true, F(DualXCountry), 0},
    {logbook::kFieldSoloXCountry, "SOLO-X/C", 11, "SOLO-X Country", ui::kKindDuration, "fmt", 6, 1,
     true, F(SoloXCountry), 0},
    {logbook::kFieldApproachesActual, "APP-ACT", 8, "APPR-Actual", ui::kKindLong, "", 3, 0, true,
     F(ApproachesActual), 0},
    {logbook::kFieldPicActual, "PIC-ACT", 11, "PIC-Actual", ui::kKindDuration, "fmt", 6, 1, true,
     F(PicActual), 0},
    {logbook::kFieldSicActual, "SIC-ACT", 11, "SIC-Actual", ui::kKindDuration, "fmt", 6, 1, true,
     F(SicActual), 0},
    {logbook::kFieldDualActual, "DUAL-ACT", 11, "DUAL-Actual", ui::kKindDuration, "fmt", 6, 1, true,
     F(DualActual), 0},
    {logbook::kFieldSoloActual, "SOLO-ACT", 11, "SOLO-Actual", ui::kKindDuration, "fmt", 6, 1, true,
     F(SoloActual), 0},
    {logbook::kFieldCustom1Actual, "CUS#1-ACT", 11, "CUS#1-Actual", ui::kKindDuration, "fmt", 6, 1,
     true, F(Custom1Actual), 0},
    {logbook::kFieldCustom2Actual, "CUS#2-ACT", 11, "CUS#2-Actual", ui::kKindDuration, "fmt", 6, 1,
     true, F(Custom2Actual), 0},
    {logbook::kFieldCustom3Actual, "CUS#3-ACT", 11, "CUS#3-Actual", ui::kKindDuration, "fmt", 6, 1,
     true, F(Custom3Actual), 0},
    {logbook::kFieldCustom4Actual, "CUS#4-ACT", 11, "CUS#4-Actual", ui::kKindDuration, "fmt", 6, 1,
     true, F(Custom4Actual), 0},
    {logbook::kFieldCustom5Actual, "CUS#5-ACT", 11, "CUS#5-Actual", ui::kKindDuration, "fmt", 6, 1,
     true, F(Custom5Actual), 0},
    {logbook::kFieldApproachesSimulated, "APP-SIM", 8, "APPR-Simulated", ui::kKindLong, "", 3, 0,
     true, F(ApproachesSimulated), 0},
    {logbook::kFieldPicSimulated, "PIC-SIM", 11, "PIC-Simulated", ui::kKindDuration, "fmt", 6, 1,
     true, F(PicSimulated), 0},
    {logbook::kFieldSicSimulated, "SIC-SIM", 11, "SIC-Simulated", ui::kKindDuration, "fmt", 6, 1,
     true, F(SicSimulated), 0},
    {logbook::kFieldDualSimulated, "DUAL-SIM", 11, "DUAL-Simulated", ui::kKindDuration, "fmt", 6, 1,
     true, F(DualSimulated), 0},
    {logbook::kFieldCustom1Simulated, "CUS#1-SIM", 11, "CUS#1-Simulated", ui::kKindDuration, "fmt",
     6, 1, true, F(Custom1Simulated), 0},
    {logbook::kFieldCustom2Simulated, "CUS#2-SIM", 11, "CUS#2-Simulated", ui::kKindDuration, "fmt",
     6, 1, true, F(Custom2Simulated), 0},
    {logbook::kFieldCustom3Simulated, "CUS#3-SIM", 11, "CUS#3-Simulated", ui::kKindDuration, "fmt",
     6, 1, true, F(Custom3Simulated), 0},
    {logbook::kFieldCustom4Simulated, "CUS#4-SIM", 11, "CUS#4-Simulated", ui::kKindDuration, "fmt",
     6, 1, true, F(Custom4Simulated), 0},
    {logbook::kFieldCustom5Simulated, "CUS#5-SIM", 11, "CUS#5-Simulated", ui::kKindDuration, "fmt",
     6, 1, true, F(Custom5Simulated), 0},
};
#undef F

// Works on its own copy and fills it with blanks up to n. The same resize would cut a longer text,
// so n must be at least the text's length. Padded("GLIDE-Night", 20) adds nine blanks to eleven
// characters.
std::string Padded(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

class CatalogueTest : public testing::Test {
 protected:
  // Pilot outlives a test, so a name or time format set by one test would otherwise reach the
  // next.
  void SetUp() override { logbook::SetPilotDefaults(&Pilot); }
};

// Running the rows under two formats separates pictures that follow the pilot's setting from fixed
// ones: a duration must answer T and then M, while the departure and arrival times answer M both
// times.
TEST_F(CatalogueTest, EveryFieldNumberAnswersItsAttributes) {
  // Ties the number of rows to the number of fields at compile time, so a field added without a
  // row stops the build instead of going untested.
  static_assert(sizeof kCatalogue / sizeof kCatalogue[0] == logbook::kFlightFieldCount);
  for (const char* format : {"T", "M"}) {
    Pilot.TimeFormat = format;
    for (const Expected& e : kCatalogue) {
      // The checks below do not stop the test, so one run lists all mismatches; the trace tells
      // which row and format each belongs to.
      SCOPED_TRACE("field " + std::to_string(e.field) + ", time format " + format);
      std::int16_t n = static_cast<std::int16_t>(e.field);
      // Headings come back already padded, so this compares the length too: DATE must arrive as
      // nine characters.
      EXPECT_EQ(logbook::FlightColumnHeading(n), Padded(e.heading, e.columnWidth));
      EXPECT_EQ(logbook::FlightColumnWidth(n), e.columnWidth);
      EXPECT_EQ(logbook::FlightFieldLabel(n), Padded(e.label, 20));
      EXPECT_EQ(logbook::FlightFieldKind(n), e.kind);
      // The marker gives way to the format now set in Pilot. Other pictures are taken as they
      // stand, an empty one included.
      std::string picture = std::string(e.picture) == "fmt" ? format : e.picture;
      EXPECT_EQ(logbook::FlightFieldPicture(n), picture);
      EXPECT_EQ(logbook::FlightFieldWidth(n), e.width);
      EXPECT_EQ(logbook::FlightFieldDecimals(n), e.decimals);
      EXPECT_EQ(logbook::FlightFieldTotalled(n), e.totalled);
      EXPECT_EQ(logbook::FlightFieldRef(n), e.ref);
      EXPECT_EQ(logbook::FlightFieldCapacity(n), e.capacity);
    }
  }
}

// 0 and 59 lie right beside the valid range, and -32768 and 32767 are the limits of the 16-bit
// argument. An unknown number still gets texts that can be drawn, a heading of one blank with
// width 1 and a label of the usual 20 blanks, but its address is null, so a caller must test it
// before use.
TEST_F(CatalogueTest, NumbersOutsideTheCatalogueGetNeutralAnswers) {
  for (int n : {0, 59, -1, -32768, 32767, 100}) {
    SCOPED_TRACE(n);
    std::int16_t f = static_cast<std::int16_t>(n);
    EXPECT_EQ(logbook::FlightColumnHeading(f), " ");
    EXPECT_EQ(logbook::FlightColumnWidth(f), 1);
    EXPECT_FALSE(logbook::FlightFieldTotalled(f));
    EXPECT_EQ(logbook::FlightFieldLabel(f), std::string(20, ' '));
    EXPECT_EQ(logbook::FlightFieldRef(f), nullptr);
    EXPECT_EQ(logbook::FlightFieldKind(f), 0);
    EXPECT_EQ(logbook::FlightFieldPicture(f), "");
    EXPECT_EQ(logbook::FlightFieldWidth(f), 0);
    EXPECT_EQ(logbook::FlightFieldDecimals(f), 0);
    EXPECT_EQ(logbook::FlightFieldCapacity(f), 0);
  }
}

// The names change between calls with no refresh step, so a text kept from an earlier call would
// fail here.
TEST_F(CatalogueTest, CustomColumnNamesAreReadFromThePilotRecordAtEachCall) {
  // A name of three letters keeps its two trailing blanks; a full name makes the longest
  // texts; a blank one falls back to CUS#k.
  Pilot.CustomName1 = "IFR  ";
  Pilot.CustomName2 = "GLIDE";
  // Five characters of name, four of suffix and two blanks of padding make up the column's 11.
  EXPECT_EQ(logbook::FlightColumnHeading(45), "IFR  -ACT  ");
  EXPECT_EQ(logbook::FlightFieldLabel(45), "IFR  -Actual        ");
  EXPECT_EQ(logbook::FlightColumnHeading(22), "GLIDE-DAY  ");
  EXPECT_EQ(logbook::FlightFieldLabel(32), Padded("GLIDE-Night", 20));
  // GLIDE-Simulated has 15 characters, which leaves five blanks in the label.
  EXPECT_EQ(logbook::FlightFieldLabel(55), Padded("GLIDE-Simulated", 20));
  // Name 3 was not set, so field 47 shows the fallback while field 45 is renamed.
  EXPECT_EQ(logbook::FlightColumnHeading(47), "CUS#3-ACT  ");
  EXPECT_EQ(logbook::FlightFieldLabel(47), Padded("CUS#3-Actual", 20));

  // Field 22 showed GLIDE above; five blanks must bring its numbered name back.
  Pilot.CustomName2 = "     ";
  Pilot.CustomName5 = "NVG";  // shorter than stored names are still five characters
  EXPECT_EQ(logbook::FlightColumnHeading(22), "CUS#2-DAY  ");
  // NVG is widened to five characters before the suffix is joined, which keeps the dash in the
  // same place as for full names.
  EXPECT_EQ(logbook::FlightColumnHeading(58), "NVG  -SIM  ");
  // The other rows never change with the names.
  EXPECT_EQ(logbook::FlightColumnHeading(20), "SOLO-DAY   ");
}

}  // namespace
