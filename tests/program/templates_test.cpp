// The support tables written at build time, read back through the table engine as the
// program reads them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/pstring.h"
#include "services/printer_definition.h"
#include "store/core.h"
#include "store/table.h"
#include "tests/support/test_support.h"

namespace {

std::string Share(const char* name) { return std::string(FLYNOTE_SHARE_DIR) + "/" + name; }

// Opens each template by itself in area 1 and compares its field count and record size with what
// the program binds to it. Halting on errors is turned off first, so a failed opening comes back
// as an error code.
TEST(TemplatesTest, EachTemplateBindsItsRecordAndIsEmpty) {
  struct Case {
    const char* name;
    std::uint16_t size;
    int fields;
  };
  const Case cases[] = {{"FLIGHT.GEN", 380, 58}, {"AIRCRAFT.GEN", 69, 6}, {"PILOT.GEN", 747, 77}};
  store::SetErrorHaltOff();
  flynotetest::ForEachCase(cases, [&](const Case& c) {
    // 800 bytes cover the largest of the three records, the 747 of PILOT.GEN.
    unsigned char vars[800] = {};
    store::ClearError();
    store::Select(1);
    store::USE(Share(c.name), vars, c.size);
    // A failure here leaves the lambda before the field calls below touch a table that did not
    // open.
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    EXPECT_EQ(store::FieldCount(), c.fields);
    EXPECT_EQ(store::RecCount(), 0);
    // Numeric fields hold the widest values: 7-digit day numbers, 599994 minutes, -1.
    for (int i = 1; i <= store::FieldCount(); ++i) {
      const store::FieldDesc* f = store::Field(i);
      if (f->Type == 'N') {
        EXPECT_EQ(f->Decimals, 0) << f->Name;
        EXPECT_GE(f->Length, 2) << f->Name;
      }
    }
    store::CloseDatabases();
  });
  // The wide ones.
  unsigned char vars[400] = {};
  store::Select(1);
  store::USE(Share("FLIGHT.GEN"), vars, 380);
  // Fields count from 1, so 58 is the last of FLIGHT.GEN's 58. A day number such as 2461110 takes
  // seven of the eight columns.
  EXPECT_GE(store::Field(1)->Length, 8);   // date
  EXPECT_GE(store::Field(6)->Length, 6);   // flight time
  EXPECT_GE(store::Field(55)->Length, 5);  // departure time
  EXPECT_EQ(store::Field(58)->Length, 30);
  store::CloseDatabases();
}

std::string Trimmed(std::string_view s) {
  std::size_t end = s.find_last_not_of(' ');
  // "AB  " gives end 1 and keeps two characters; an empty or all-blank view gives an empty string.
  return end == std::string_view::npos ? std::string() : std::string(s.substr(0, end + 1));
}

TEST(TemplatesTest, PrinterTableHoldsTheModelsAndTheirCodes) {
  services::PrinterDefinition vars{};
  store::SetErrorHaltOff();
  store::ClearError();
  store::Select(1);
  store::USE(Share("PRINTERS.PDR"), &vars, sizeof vars);
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  // No record can meet two of the conditions below, since they differ in Compressed or in
  // CompressCodes, so at least three records are needed.
  ASSERT_GE(store::RecCount(), 3);
  bool plain = false, escp = false, pcl = false;
  // Each move through the table refills vars, so the strings are taken anew for every record. A
  // flag once set stays set, and the order of the models does not matter.
  for (store::GoTop(); !store::Eof(); store::SKIP()) {
    std::string name = Trimmed(vars.PrinterName.view());
    std::string reset = Trimmed(vars.ResetCodes.view());
    std::string compress = Trimmed(vars.CompressCodes.view());
    if (!vars.Compressed && vars.NormalWidth == 80) plain = true;
    // CompressCodes has to match whole, while ResetCodes need only begin with "18" and may go on
    // with further codes.
    if (vars.Compressed && vars.NormalWidth == 80 && vars.CompressedWidth == 132 &&
        compress == "15" && reset.find("18") == 0) {
      escp = true;
    }
    if (vars.Compressed && reset == "27,69" && compress == "27,40,115,49,54,46,54,54,72") {
      pcl = true;
    }
    EXPECT_FALSE(name.empty());
  }
  EXPECT_TRUE(plain);
  EXPECT_TRUE(escp);
  EXPECT_TRUE(pcl);
  store::CloseDatabases();
}

}  // namespace
