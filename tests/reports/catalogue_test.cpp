/*
 * Checks the flight field catalogue, the set of functions that answer a field number with its
 * heading, label, kind, picture, widths and storage address. A table holds the expected answers,
 * and one test asks for each row's attributes under both time formats. The other tests cover
 * numbers beyond the ends of the catalogue and headings built from the pilot's own column names.
 * The tests share the global Pilot record, which the functions consult when called, so the fixture
 * resets it before each test.
 */
#include "reports/catalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "logbook/tables.h"

namespace {

using logbook::Flight;
using logbook::Pilot;

// One row of expected answers. Heading and label are stored unpadded and filled out with Padded
// when compared, so the table stays readable.
struct Expected {
  // Passed to the catalogue functions as the field number; the row's position in the table plays
  // no part.
  int field;
  const char* heading;  // before padding to the column width
  // Counts the heading's trailing blanks. In the text rows it is one more than the capacity, as
  // with VIA, 31 for 30 characters.
  int columnWidth;
  const char* label;  // before padding to 20
  int kind;
  const char* picture;  // "fmt": the pilot's time format
  // Separate from the column width and the capacity: Remarks has width 40, capacity 65 and column
  // width 66.
  int width;
  int decimals;
  bool totalled;
  // Address of the member inside the global Flight record, compared as a bare pointer because the
  // members differ in type.
  const void* ref;
  // Characters a text field holds; 0 in the rows whose kind is not 5.
  int capacity;
};

// Yields the address of a member of the global Flight record. The macro is undefined right after
// the table so that the one-letter name does not leak into the tests.
#define F(m) &Flight.m
// The CUS#k texts hold only while the pilot's custom names are blank; a name that is set replaces
// that part of the heading and label.
const Expected kCatalogue[] = {
    {1, "DATE", 9, "Date", 6, "", 8, 0, false, F(Date), 0},
    {2, "FROM", 7, "From", 5, "@!", 6, 0, false, F(From), 6},
    {3, "TO", 7, "To", 5, "@!", 6, 0, false, F(To), 6},
    {4, "VIA", 31, "Via", 5, "@!", 30, 0, false, F(Via), 30},
    {5, "DEP", 6, "Dep. Time", 7, "M", 5, 0, false, F(DepartureTime), 0},
    {6, "ARR", 6, "Arr. Time", 7, "M", 5, 0, false, F(ArrivalTime), 0},
    {7, "FLITE TIME", 11, "Flt. Time", 8, "fmt", 6, 1, true, F(FlightTime), 0},
    {8, "SCHLD TIME", 11, "Sch. Time", 8, "fmt", 6, 1, true, F(ScheduledTime), 0},
    {9, "FLIGHT #", 9, "Flight #", 5, "@!", 8, 0, false, F(FlightNumber), 8},
    {10, "ACFT ID", 9, "Aircraft ID", 5, "@!", 8, 0, false, F(AircraftId), 8},
    {11, "MAKE/MODEL", 13, "Make/Model", 5, "@!", 12, 0, false, F(MakeModel), 12},
    {12, "CAT", 5, "Category", 5, "@!", 4, 0, false, F(Category), 4},
    {13, "CLA", 5, "Class", 5, "@!", 4, 0, false, F(Class), 4},
    {14, "TAGS", 35, "Tags", 5, "@!", 34, 0, false, F(Tags), 34},
    {15, "REMARKS", 66, "Remarks", 5, "", 40, 0, false, F(Remarks), 65},
    {16, "LDG-DAY", 8, "LDGS-Day", 2, "", 4, 0, true, F(LandingsDay), 0},
    {17, "PIC-DAY", 11, "PIC-Day", 8, "fmt", 6, 1, true, F(PicDay), 0},
    {18, "SIC-DAY", 11, "SIC-Day", 8, "fmt", 6, 1, true, F(SicDay), 0},
    {19, "DUAL-DAY", 11, "DUAL-Day", 8, "fmt", 6, 1, true, F(DualDay), 0},
    {20, "SOLO-DAY", 11, "SOLO-Day", 8, "fmt", 6, 1, true, F(SoloDay), 0},
    {21, "CUS#1-DAY", 11, "CUS#1-Day", 8, "fmt", 6, 1, true, F(Custom1Day), 0},
    {22, "CUS#2-DAY", 11, "CUS#2-Day", 8, "fmt", 6, 1, true, F(Custom2Day), 0},
    {23, "CUS#3-DAY", 11, "CUS#3-Day", 8, "fmt", 6, 1, true, F(Custom3Day), 0},
    {24, "CUS#4-DAY", 11, "CUS#4-Day", 8, "fmt", 6, 1, true, F(Custom4Day), 0},
    {25, "CUS#5-DAY", 11, "CUS#5-Day", 8, "fmt", 6, 1, true, F(Custom5Day), 0},
    {26, "LDG-NIT", 8, "LDGS-Night", 2, "", 4, 0, true, F(LandingsNight), 0},
    {27, "PIC-NIT", 11, "PIC-Night", 8, "fmt", 6, 1, true, F(PicNight), 0},
    {28, "SIC-NIT", 11, "SIC-Night", 8, "fmt", 6, 1, true, F(SicNight), 0},
    {29, "DUAL-NIT", 11, "DUAL-Night", 8, "fmt", 6, 1, true, F(DualNight), 0},
    {30, "SOLO-NIT", 11, "SOLO-Night", 8, "fmt", 6, 1, true, F(SoloNight), 0},
    {31, "CUS#1-NIT", 11, "CUS#1-Night", 8, "fmt", 6, 1, true, F(Custom1Night), 0},
    {32, "CUS#2-NIT", 11, "CUS#2-Night", 8, "fmt", 6, 1, true, F(Custom2Night), 0},
    {33, "CUS#3-NIT", 11, "CUS#3-Night", 8, "fmt", 6, 1, true, F(Custom3Night), 0},
    {34, "CUS#4-NIT", 11, "CUS#4-Night", 8, "fmt", 6, 1, true, F(Custom4Night), 0},
    {35, "CUS#5-NIT", 11, "CUS#5-Night", 8, "fmt", 6, 1, true, F(Custom5Night), 0},
    {36, "PIC-X/C", 11, "PIC-X Country", 8, "fmt", 6, 1, true, F(PicXCountry), 0},
    {37, "SIC-X/C", 11, "SIC-X Country", 8, "fmt", 6, 1, true, F(SicXCountry), 0},
    {38, "DUAL-X/C", 11, "DUAL-X Country", 8, "fmt", 6, 1, true, F(DualXCountry), 0},
    {39, "SOLO-X/C", 11, "SOLO-X Country", 8, "fmt", 6, 1, true, F(SoloXCountry), 0},
    {40, "APP-ACT", 8, "APPR-Actual", 2, "", 3, 0, true, F(ApproachesActual), 0},
    {41, "PIC-ACT", 11, "PIC-Actual", 8, "fmt", 6, 1, true, F(PicActual), 0},
    {42, "SIC-ACT", 11, "SIC-Actual", 8, "fmt", 6, 1, true, F(SicActual), 0},
    {43, "DUAL-ACT", 11, "DUAL-Actual", 8, "fmt", 6, 1, true, F(DualActual), 0},
    {44, "SOLO-ACT", 11, "SOLO-Actual", 8, "fmt", 6, 1, true, F(SoloActual), 0},
    {45, "CUS#1-ACT", 11, "CUS#1-Actual", 8, "fmt", 6, 1, true, F(Custom1Actual), 0},
    {46, "CUS#2-ACT", 11, "CUS#2-Actual", 8, "fmt", 6, 1, true, F(Custom2Actual), 0},
    {47, "CUS#3-ACT", 11, "CUS#3-Actual", 8, "fmt", 6, 1, true, F(Custom3Actual), 0},
    {48, "CUS#4-ACT", 11, "CUS#4-Actual", 8, "fmt", 6, 1, true, F(Custom4Actual), 0},
    {49, "CUS#5-ACT", 11, "CUS#5-Actual", 8, "fmt", 6, 1, true, F(Custom5Actual), 0},
    {50, "APP-SIM", 8, "APPR-Simulated", 2, "", 3, 0, true, F(ApproachesSimulated), 0},
    {51, "PIC-SIM", 11, "PIC-Simulated", 8, "fmt", 6, 1, true, F(PicSimulated), 0},
    {52, "SIC-SIM", 11, "SIC-Simulated", 8, "fmt", 6, 1, true, F(SicSimulated), 0},
    {53, "DUAL-SIM", 11, "DUAL-Simulated", 8, "fmt", 6, 1, true, F(DualSimulated), 0},
    {54, "CUS#1-SIM", 11, "CUS#1-Simulated", 8, "fmt", 6, 1, true, F(Custom1Simulated), 0},
    {55, "CUS#2-SIM", 11, "CUS#2-Simulated", 8, "fmt", 6, 1, true, F(Custom2Simulated), 0},
    {56, "CUS#3-SIM", 11, "CUS#3-Simulated", 8, "fmt", 6, 1, true, F(Custom3Simulated), 0},
    {57, "CUS#4-SIM", 11, "CUS#4-Simulated", 8, "fmt", 6, 1, true, F(Custom4Simulated), 0},
    {58, "CUS#5-SIM", 11, "CUS#5-Simulated", 8, "fmt", 6, 1, true, F(Custom5Simulated), 0},
};
#undef F

// Fills s with blanks to n characters, so DATE with 9 gains five. A longer text would be cut to n,
// because resize also shortens.
std::string Padded(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

class CatalogueTest : public testing::Test {
 protected:
  // Tests change TimeFormat and the custom names in the global record. Without this reset, a name
  // left by one test would break the CUS#k rows in another.
  void SetUp() override { logbook::SetPilotDefaults(&Pilot); }
};

TEST_F(CatalogueTest, EveryFieldNumberAnswersItsAttributes) {
  // Adding or removing a catalogue field without changing the table stops the build here. Only the
  // number of rows is compared, so a repeated field number would get through.
  static_assert(sizeof kCatalogue / sizeof kCatalogue[0] == reports::kFlightFieldCount);
  // Both formats run through the whole table, which shows that the time pictures follow the pilot
  // record while the other answers stay the same.
  for (const char* format : {"T", "M"}) {
    Pilot.TimeFormat = format;
    for (const Expected& e : kCatalogue) {
      SCOPED_TRACE("field " + std::to_string(e.field) + ", time format " + format);
      std::int16_t n = static_cast<std::int16_t>(e.field);
      EXPECT_EQ(reports::FlightColumnHeading(n), Padded(e.heading, e.columnWidth));
      EXPECT_EQ(reports::FlightColumnWidth(n), e.columnWidth);
      EXPECT_EQ(reports::FlightFieldLabel(n), Padded(e.label, 20));
      EXPECT_EQ(reports::FlightFieldKind(n), e.kind);
      // The marker fmt stands for the format set in this pass; other pictures are compared as
      // written.
      std::string picture = std::string(e.picture) == "fmt" ? format : e.picture;
      EXPECT_EQ(reports::FlightFieldPicture(n), picture);
      EXPECT_EQ(reports::FlightFieldWidth(n), e.width);
      EXPECT_EQ(reports::FlightFieldDecimals(n), e.decimals);
      EXPECT_EQ(reports::FlightFieldTotalled(n), e.totalled);
      // Equal pointers mean that the catalogue refers to the live record itself and not to a copy.
      EXPECT_EQ(reports::FlightFieldRef(n), e.ref);
      EXPECT_EQ(reports::FlightFieldCapacity(n), e.capacity);
    }
  }
}

TEST_F(CatalogueTest, NumbersOutsideTheCatalogueGetNeutralAnswers) {
  // 0 and 59 lie just outside the range 1 to 58, and -32768 and 32767 are the limits of the 16-bit
  // argument, so the cast below changes no value.
  for (int n : {0, 59, -1, -32768, 32767, 100}) {
    SCOPED_TRACE(n);
    std::int16_t f = static_cast<std::int16_t>(n);
    // An unknown field still takes one blank column, in step with the width of 1 on the next line.
    EXPECT_EQ(reports::FlightColumnHeading(f), " ");
    EXPECT_EQ(reports::FlightColumnWidth(f), 1);
    EXPECT_FALSE(reports::FlightFieldTotalled(f));
    EXPECT_EQ(reports::FlightFieldLabel(f), std::string(20, ' '));
    // Callers that may hold a number outside the catalogue have to test for null before they use
    // the reference.
    EXPECT_EQ(reports::FlightFieldRef(f), nullptr);
    EXPECT_EQ(reports::FlightFieldKind(f), 0);
    EXPECT_EQ(reports::FlightFieldPicture(f), "");
    EXPECT_EQ(reports::FlightFieldWidth(f), 0);
    EXPECT_EQ(reports::FlightFieldDecimals(f), 0);
    EXPECT_EQ(reports::FlightFieldCapacity(f), 0);
  }
}

TEST_F(CatalogueTest, CustomColumnNamesAreReadFromThePilotRecordAtEachCall) {
  // A name of three letters keeps its two trailing blanks; a full name makes the longest
  // texts; a blank one falls back to CUS#k.
  Pilot.CustomName1 = "IFR  ";
  Pilot.CustomName2 = "GLIDE";
  // Five characters of name, four of suffix and two blanks make up the column width of 11.
  EXPECT_EQ(reports::FlightColumnHeading(45), "IFR  -ACT  ");
  EXPECT_EQ(reports::FlightFieldLabel(45), "IFR  -Actual        ");
  EXPECT_EQ(reports::FlightColumnHeading(22), "GLIDE-DAY  ");
  // Fields 22, 32 and 55 all draw on CustomName2, so one name shows up in the day, night and
  // simulated columns.
  EXPECT_EQ(reports::FlightFieldLabel(32), Padded("GLIDE-Night", 20));
  EXPECT_EQ(reports::FlightFieldLabel(55), Padded("GLIDE-Simulated", 20));
  // CustomName3 was not set in this test, so field 47 keeps its numbered text.
  EXPECT_EQ(reports::FlightColumnHeading(47), "CUS#3-ACT  ");
  EXPECT_EQ(reports::FlightFieldLabel(47), Padded("CUS#3-Actual", 20));

  // Five blanks count as no name. Field 22 read GLIDE above and must now go back to CUS#2, which a
  // heading cached from the earlier call would not do.
  Pilot.CustomName2 = "     ";
  Pilot.CustomName5 = "NVG";  // shorter than stored names are still five characters
  EXPECT_EQ(reports::FlightColumnHeading(22), "CUS#2-DAY  ");
  // The three-letter name is filled to five before the suffix is added, so the heading has the
  // same layout as one made from a full-length name.
  EXPECT_EQ(reports::FlightColumnHeading(58), "NVG  -SIM  ");
  // The other rows never change with the names.
  EXPECT_EQ(reports::FlightColumnHeading(20), "SOLO-DAY   ");
}

}  // namespace
