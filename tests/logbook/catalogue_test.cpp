#include "logbook/catalogue.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "logbook/tables.h"
#include "store/table.h"
#include "tests/logbook/logbook_test_support.h"
#include "ui/format.h"

namespace {

using logbook::Flight;
using logbook::Pilot;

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

using CatalogueTemplateTest = logbooktest::LogbookTest;

// The catalogue against the flight template that mktemplates writes: every field number
// refers to the field variable of one stored field, in its place of the record, and each
// stored field is the kind of value its number says (texts of the field's capacity, and
// numbers without decimals 8 wide for dates, 7 for durations, 6 for times of day and 5 for
// counts).
TEST_F(CatalogueTemplateTest, EveryFieldNumberRefersToItsFieldOfTheTemplate) {
  store::Select(logbook::kFlightArea);
  store::USE("FLIGHT.GEN", &Flight, sizeof Flight);
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  struct Stored {
    const store::FieldDesc* desc;
    int referred = 0;
  };
  std::map<std::size_t, Stored> byOffset;  // by the field variable's place in the record
  std::size_t offset = 1;                  // after the deletion mark
  for (int i = 1; i <= store::FieldCount(); ++i) {
    const store::FieldDesc* d = store::Field(i);
    ASSERT_NE(d, nullptr);
    byOffset[offset].desc = d;
    offset += d->Type == 'C' ? 1u + d->Length : d->Type == 'N' ? 4u : 1u;
  }
  EXPECT_EQ(offset, sizeof Flight);

  const std::map<int, int> numberWidth = {
      {ui::kKindDate, 8}, {ui::kKindDuration, 7}, {ui::kKindTime, 6}, {ui::kKindLong, 5}};
  const unsigned char* base = reinterpret_cast<const unsigned char*>(&Flight);
  for (int n = 1; n <= logbook::kFlightFieldCount; ++n) {
    const std::int16_t field = static_cast<std::int16_t>(n);
    SCOPED_TRACE("field " + std::to_string(n) + " " + logbook::FlightFieldLabel(field));
    const void* ref = logbook::FlightFieldRef(field);
    ASSERT_NE(ref, nullptr);
    auto at =
        byOffset.find(static_cast<std::size_t>(static_cast<const unsigned char*>(ref) - base));
    ASSERT_NE(at, byOffset.end()) << "no stored field starts there";
    const store::FieldDesc& d = *at->second.desc;
    ++at->second.referred;
    SCOPED_TRACE(d.Name);
    const int kind = logbook::FlightFieldKind(field);
    if (kind == ui::kKindText) {
      EXPECT_EQ(d.Type, 'C');
      EXPECT_EQ(d.Length, logbook::FlightFieldCapacity(field));
      EXPECT_LE(logbook::FlightFieldWidth(field), d.Length);
    } else {
      ASSERT_EQ(numberWidth.count(kind), 1u) << "kind " << kind;
      EXPECT_EQ(d.Type, 'N');
      EXPECT_EQ(d.Length, numberWidth.at(kind));
      EXPECT_EQ(d.Decimals, 0);
      EXPECT_EQ(logbook::FlightFieldCapacity(field), 0);
    }
  }
  for (const auto& [place, stored] : byOffset) {
    EXPECT_EQ(stored.referred, 1) << stored.desc->Name << " has " << stored.referred << " numbers";
  }
  store::CloseDatabases();
}

// What follows from a field's kind, in both time formats: durations show one decimal in the
// pilot's format and are totalled with the counts; headings and labels fill their widths.
TEST_F(CatalogueTest, AttributesFollowTheFieldsKind) {
  for (const char* format : {"T", "M"}) {
    Pilot.TimeFormat = format;
    for (int n = 1; n <= logbook::kFlightFieldCount; ++n) {
      const std::int16_t field = static_cast<std::int16_t>(n);
      SCOPED_TRACE("field " + std::to_string(n) + ", time format " + format);
      const int kind = logbook::FlightFieldKind(field);
      const bool duration = kind == ui::kKindDuration;
      EXPECT_EQ(logbook::FlightFieldDecimals(field), duration ? 1 : 0);
      EXPECT_EQ(logbook::FlightFieldTotalled(field), duration || kind == ui::kKindLong);
      if (duration) {
        EXPECT_EQ(logbook::FlightFieldPicture(field), format);
      } else if (kind == ui::kKindTime) {
        EXPECT_EQ(logbook::FlightFieldPicture(field), "M");
      }
      EXPECT_EQ(logbook::FlightColumnHeading(field).size(), logbook::FlightColumnWidth(field));
      EXPECT_EQ(logbook::FlightFieldLabel(field).size(), 20u);
      EXPECT_GT(logbook::FlightFieldWidth(field), 0);
    }
  }
  // The few that differ from their neighbours: remarks show 40 of their 65 characters and
  // take no capitals; the codes are typed in capitals.
  EXPECT_EQ(logbook::FlightFieldWidth(logbook::kFieldRemarks), 40);
  EXPECT_EQ(logbook::FlightFieldPicture(logbook::kFieldRemarks), "");
  EXPECT_EQ(logbook::FlightFieldPicture(logbook::kFieldCategory), "@!");
  EXPECT_EQ(logbook::FlightColumnHeading(logbook::kFieldFlightTime), "FLITE TIME ");
  EXPECT_EQ(logbook::FlightFieldLabel(logbook::kFieldSoloXCountry), Padded("SOLO-X Country", 20));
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
