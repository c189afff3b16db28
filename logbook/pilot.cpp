#include "logbook/pilot.h"

#include "logbook/tables.h"
#include "services/msgbox.h"
#include "store/core.h"
#include "store/table.h"
#include "ui/console.h"
#include "ui/fields.h"
#include "ui/format.h"
#include "ui/screenlib.h"

namespace logbook {

namespace {

constexpr int kKeyEsc = 27;
constexpr int kFirstLineRow = 9;

// Field numbers of line i (1..8): the certificate's text, number and date, then the dated
// line's text and date. Up and Down keep the column, Ctrl-Right and Ctrl-Left walk the line.
int CertText(int i) { return 3 * i; }
int CertNumber(int i) { return 3 * i + 1; }
int CertDate(int i) { return 3 * i + 2; }
int NoteText(int i) { return 25 + 2 * i; }
int NoteDate(int i) { return 26 + 2 * i; }

// The field above and below in the same column: line 1 goes up to the second text line,
// line 8 leaves Down to the editor.
int Above(int (*column)(int), int i) { return i == 1 ? 2 : column(i - 1); }
int Below(int (*column)(int), int i) { return i == kCertLines ? 0 : column(i + 1); }

void DefineFields() {
  ui::AddGet(1, 2, 7, &Pilot.PilotName, ui::kKindText, 30, 0);
  ui::SetGetMoves(0, 2, 0, 0, 0);
  ui::AddGet(2, 4, 10, &Pilot.PilotDetails, ui::kKindText, 68, 0);
  ui::SetGetMoves(1, 3, 0, 0, 0);
  for (int i = 1; i <= kCertLines; ++i) {
    int row = kFirstLineRow + i - 1;
    CertificateLine& c = Pilot.Certificates[i - 1];
    ui::AddGet(CertText(i), row, 2, &c.CertText, ui::kKindText, 20, 0);
    ui::SetGetMoves(Above(CertText, i), Below(CertText, i), CertNumber(i), 0, 0);
    ui::AddGet(CertNumber(i), row, 23, &c.CertNumber, ui::kKindText, 12, 0);
    ui::SetGetMoves(Above(CertNumber, i), Below(CertNumber, i), CertDate(i), CertText(i), 0);
    ui::AddGet(CertDate(i), row, 36, &c.CertDate, ui::kKindDate, 8, 0);
    ui::SetGetMoves(Above(CertDate, i), Below(CertDate, i), NoteText(i), CertNumber(i), 0);
  }
  for (int i = 1; i <= kNoteLines; ++i) {
    int row = kFirstLineRow + i - 1;
    NoteLine& n = Pilot.Notes[i - 1];
    ui::AddGet(NoteText(i), row, 49, &n.NoteText, ui::kKindText, 20, 0);
    ui::SetGetMoves(Above(NoteText, i), Below(NoteText, i), NoteDate(i), CertDate(i), 0);
    ui::AddGet(NoteDate(i), row, 70, &n.NoteDate, ui::kKindDate, 8, 0);
    ui::SetGetMoves(Above(NoteDate, i), Below(NoteDate, i), 0, NoteText(i), 0);
  }
}

}  // namespace

void PilotInformationForm() {
  store::SetDeletedOff();
  if (OpenLogbookTables()) {
    store::CloseDatabases();
    return;
  }
  store::Select(kPilotArea);
  ui::DrawFrame(0, 0, 24, 79, 0, "");
  ui::ShowScreen(1, "PIFORM");
  DefineFields();
  ui::ShowGets();
  services::ShowEditCommands(false, "");

  do {
    ui::ExitKeys.reset();
    ui::ReadGets(false);
    store::SetFlushOn();
    store::Replace();
    store::SetFlushOff();
    if (services::IoFailed("accessing PILOT.TBL")) return;
    DefineFields();
  } while (ui::LastKey != kKeyEsc);

  ui::ClearGets();
  store::CloseDatabases();
  services::IoFailed("accessing PILOT.TBL");
}

}  // namespace logbook
