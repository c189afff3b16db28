// Writes the empty template tables PILOT.GEN, AIRCRAFT.GEN and FLIGHT.GEN and the printer
// definition table PRINTERS.PDR into the directory named on the command line, through the
// table engine, and checks that each table needs exactly the field-variable record the
// program binds to it.
//
// Numeric widths: dates 8 (7-digit day numbers and -1), durations 7 (up to 599994
// minutes), times of day 6 (-1 .. 86399), counts and periods 5. The flight fields and their
// widths come from the table of flight fields (logbook/flight_fields.def).

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "logbook/flight_fields.h"
#include "logbook/tables.h"
#include "platform/pstring.h"
#include "services/printer_definition.h"
#include "store/core.h"
#include "store/table.h"

namespace {

constexpr int kDate = 8;
constexpr int kCount = 5;

struct Layout {
  std::vector<store::FieldDesc> fields;
  void Add(const std::string& name, char type, int length) {
    store::FieldDesc f{};  // the name NUL-terminated, cut to what the field name holds
    name.copy(f.Name, sizeof f.Name - 1);
    f.Type = type;
    f.Length = static_cast<std::uint8_t>(length);
    fields.push_back(f);
  }
  void C(const std::string& name, int length) { Add(name, 'C', length); }
  void N(const std::string& name, int width) { Add(name, 'N', width); }
  void L(const std::string& name) { Add(name, 'L', 1); }
};

// The flight fields as the table of flight fields lists them.
Layout FlightLayout() {
  Layout t;
  for (const logbook::FlightFieldDef& f : logbook::kFlightFields) t.Add(f.stored, f.type, f.width);
  return t;
}

Layout AircraftLayout() {
  Layout t;
  t.C("AIRCRAFTID", 8);
  t.C("MAKEMODEL", 12);
  t.C("CATEGORY", 4);
  t.C("CLASS", 4);
  t.C("TAGS", 34);
  t.L("TYPERATING");
  return t;
}

Layout PilotLayout() {
  Layout t;
  t.C("PILOTNAME", 30);
  t.C("DETAILS", 68);
  t.N("MEDCLASS", 2);
  t.N("MEDDATE", kDate);
  t.N("REVDATE", kDate);
  t.C("REVINSTR", 12);
  t.N("ICCAIR", kDate);
  t.N("ICCROT", kDate);
  // Text, number and date of one certificate stand together, so the record holds eight groups of
  // three rather than three lists of eight.
  for (int i = 1; i <= 8; ++i) {
    t.C("CERTTXT" + std::to_string(i), 20);
    t.C("CERTNUM" + std::to_string(i), 12);
    t.N("CERTDAT" + std::to_string(i), kDate);
  }
  for (int i = 1; i <= 8; ++i) {
    t.C("NOTETXT" + std::to_string(i), 20);
    t.N("NOTEDAT" + std::to_string(i), kDate);
  }
  t.C("DEFACFT", 12);
  for (int i = 1; i <= 5; ++i) t.C("CUSTNAME" + std::to_string(i), 5);
  t.N("LANDPER", kCount);
  t.C("LANDUNIT", 1);
  t.N("INSTPER", kCount);
  t.C("INSTUNIT", 1);
  for (int i = 1; i <= 4; ++i) t.L("CUSTCUR" + std::to_string(i));
  t.C("TIMEFMT", 1);
  // The fifth flag stands apart from the other four, after TIMEFMT. Moving it up to them would
  // shift the fields in between while the record size stayed the same.
  t.L("CUSTCUR5");
  t.N("LANDREQ", kCount);
  t.N("APPRREQ", kCount);
  t.N("INSTHRS", kCount);
  t.N("GTHRSMAX", kCount);
  t.C("TAILTAG", 6);
  t.N("MEDPRIPER", kCount);
  t.C("MEDPRIUNIT", 1);
  t.N("MEDCOMPER", kCount);
  t.C("MEDCOMUNIT", 1);
  t.N("MEDATPPER", kCount);
  t.C("MEDATPUNIT", 1);
  t.N("REVPER", kCount);
  t.C("REVUNIT", 1);
  return t;
}

Layout PrinterLayout() {
  Layout t;
  t.C("NAME", 30);
  t.N("NORMWIDTH", kCount);
  t.N("COMPWIDTH", kCount);
  t.L("COMPRESSED");
  t.C("RESETCODES", 40);
  t.C("COMPCODES", 40);
  return t;
}

// A printer as it is written in the table below; FillPrinters turns it into the fixed-width
// PrinterVars.
struct PrinterModel {
  const char* name;
  int normalWidth;
  int compressedWidth;
  bool compressed;
  const char* resetCodes;
  const char* compressCodes;
};

// Code lists are decimal bytes: SI (15) selects condensed print on ESC/P and Proprinter
// machines, DC2 (18) cancels it, ESC @ (27,64) resets an ESC/P printer; PCL resets with
// ESC E (27,69) and selects 16.66 characters per inch with ESC ( s 16.66 H.
constexpr PrinterModel kPrinters[] = {
    {"Generic 80-column printer", 80, 80, false, "", ""},
    {"Epson FX-80 (ESC/P)", 80, 132, true, "18,27,64", "15"},
    {"Epson FX-100 wide (ESC/P)", 136, 233, true, "18,27,64", "15"},
    {"IBM Proprinter", 80, 132, true, "18", "15"},
    {"HP LaserJet (PCL)", 80, 132, true, "27,69", "27,40,115,49,54,46,54,54,72"},
};

// Pads with blanks to n and adds no terminating zero. The text must not be longer than n, as
// nothing cuts it.
void Blank(char* data, int n, const char* text) {
  std::memset(data, ' ', n);
  std::memcpy(data, text, std::strlen(text));
}

bool Failed(const char* what) {
  if (store::ErrorCode == 0) return false;
  std::fprintf(stderr, "mktemplates: %s: error %d %s\n", what, store::ErrorCode,
               store::ErrorText.c_str());
  return true;
}

// Creates the table, then asks the engine how many bytes of variables it needs. Only the total is
// compared, so two swapped fields of the same kind would pass unnoticed.
bool MakeTable(const char* name, const Layout& layout, std::uint16_t fieldVarsSize) {
  store::ClearError();
  store::CreateTable(name, layout.fields.data(), static_cast<int>(layout.fields.size()));
  if (Failed(name)) return false;
  std::uint16_t size = store::ProbeFieldVarsSize(name);
  if (size != fieldVarsSize) {
    std::fprintf(stderr, "mktemplates: %s needs %u bytes of field variables, not %u\n", name, size,
                 fieldVarsSize);
    return false;
  }
  return true;
}

bool FillPrinters() {
  services::PrinterDefinition vars{};
  store::ClearError();
  store::Select(1);
  store::USE("PRINTERS.PDR", &vars, sizeof vars);
  if (Failed("PRINTERS.PDR")) return false;
  for (const PrinterModel& p : kPrinters) {
    store::ClearRecord();
    vars.PrinterName.len = 30;
    Blank(vars.PrinterName.data, 30, p.name);
    vars.NormalWidth = p.normalWidth;
    vars.CompressedWidth = p.compressedWidth;
    vars.Compressed = p.compressed ? 1 : 0;
    vars.ResetCodes.len = 40;
    Blank(vars.ResetCodes.data, 40, p.resetCodes);
    vars.CompressCodes.len = 40;
    Blank(vars.CompressCodes.data, 40, p.compressCodes);
    store::Append();
    if (Failed("appending to PRINTERS.PDR")) return false;
  }
  store::CloseDatabases();
  return !Failed("closing PRINTERS.PDR");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mktemplates OUTPUT-DIRECTORY\n");
    return 2;
  }
  if (::chdir(argv[1]) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  store::SetErrorHaltOff();
  bool ok = MakeTable("FLIGHT.GEN", FlightLayout(), logbook::kFlightVarsSize) &&
            MakeTable("AIRCRAFT.GEN", AircraftLayout(), logbook::kAircraftVarsSize) &&
            MakeTable("PILOT.GEN", PilotLayout(), logbook::kPilotVarsSize) &&
            MakeTable("PRINTERS.PDR", PrinterLayout(), 123) && FillPrinters();
  if (!ok) {
    for (const char* name : {"FLIGHT.GEN", "AIRCRAFT.GEN", "PILOT.GEN", "PRINTERS.PDR"}) {
      std::remove(name);
    }
    return 1;
  }
  return 0;
}
