/*
 * Prints the aircraft table as a paged report. The menu entry opens the logbook tables, asks for a
 * destination and hands over to the printing loop, which reads the current store area record by
 * record into the shared aircraft record and writes one line for each. The loop depends on its
 * caller having opened the tables and selected the aircraft area. The tables are closed again
 * whether or not anything was printed.
 */
#include "reports/aircraftlist.h"

#include <string>

#include "logbook/tables.h"
#include "platform/keys.h"
#include "reports/pagewriter.h"
#include "services/config.h"
#include "services/destination.h"
#include "services/msgbox.h"
#include "store/core.h"
#include "store/table.h"
#include "ui/console.h"
#include "ui/dates.h"
#include "ui/format.h"
#include "ui/windows.h"

namespace reports {

namespace {

// The 75 printed columns and the margin of 4 given to OpenReport.
constexpr int kLineWidth = 79;
constexpr int kPrintedWidth = 75;
constexpr int kLinesPerPage = 55;  // the line count starts at 1: 54 aircraft

void PageHeading(int page) {
  WriteReportRule('=', kPrintedWidth);
  PutReportText(0, "Aircraft Listing Report");
  PutReportText(61, "Page:");
  PutReportText(67, ui::FormatLong(page, 8, false));
  WriteReportLine();
  PutReportText(0, logbook::Pilot.PilotName.view());
  PutReportText(61, "Date:");
  PutReportText(67, ui::FormatDate(ui::Today(), 8));
  WriteReportLine();
  WriteReportRule('=', kPrintedWidth);
  PutReportText(0, "AIRCRAFT  MAKE/MODEL  CATEGORY CLASS T/R               TAGS");
  WriteReportLine();
  PutReportText(0, "-------- ------------ -------- ----- --- ----------------------------------");
  WriteReportLine();
}

// Does not wait: a key is read only when one is there, and any key other than Esc is used up
// without effect.
bool EscPressed() { return ui::KeyPressed() && ui::ReadKey() == platform::kKeyEsc; }

}  // namespace

bool PrintAircraftListing(int destination) {
  const logbook::AircraftRecord& a = logbook::Aircraft;
  services::ShowWorking("Building Report...", true);
  store::SetActivityOn();
  store::GoTop();
  SetReportTitle("Aircraft Listing Report");
  OpenReport(destination, kLineWidth, 60, 4, services::ReportFileName());
  bool stopped = false;
  // The first page's headings are written even when every record is marked deleted, so
  // that the file shows the listing ran.
  for (int page = 1; !stopped && (page == 1 || !store::Eof()); ++page) {
    PageHeading(page);
    for (int lines = 1; lines < kLinesPerPage && !store::Eof(); ++lines) {
      if (EscPressed()) {
        stopped = true;
        MarkReportStopped();
        break;
      }
      PutReportText(0, a.AircraftId.view());
      PutReportText(9, a.MakeModel.view());
      PutReportText(24, a.Category.view());
      PutReportText(32, a.Class.view());
      PutReportText(37, ui::FormatYesNo(a.TypeRating));
      PutReportText(41, a.Tags.view());
      WriteReportLine();
      store::SKIP(1);
      // A record that cannot be read ends the listing; the box names the table.
      if (services::IoFailed("accessing AIRCRAFT.TBL")) {
        stopped = true;
        break;
      }
    }
    // A page is ended only when another aircraft follows: 54 records fill one page and stop there,
    // 55 put one line on page 2.
    if (!stopped && !store::Eof()) EndReportPage();
  }
  CloseReport();
  store::SetActivityOff();
  ui::PopWindow();
  ui::PopColors();
  return !stopped && !ReportFailed();
}

void AircraftListing() {
  if (!logbook::OpenLogbookTables()) {
    store::Select(logbook::kAircraftArea);
    // RecCount includes records marked deleted, so a table holding only those still goes on to
    // print.
    if (store::RecCount() == 0) {
      services::AlertBox(services::kAlertPlain, "There are no aircraft records on file.", false);
    } else {
      int d =
          services::ChooseReportDestination("Choose destination for Aircraft Listing.", kLineWidth);
      if (d != services::kDestCancel) PrintAircraftListing(d);
    }
  }
  store::CloseDatabases();
  services::IoFailed("accessing FLIGHT.TBL");
}

}  // namespace reports
