// The flight form's customisation window (FLCUST) over the pilot record.
#include <cstdint>
#include <string>

#include "logbook/flightfields.h"
#include "logbook/tables.h"
#include "platform/keys.h"
#include "services/config.h"
#include "services/msgbox.h"
#include "store/core.h"
#include "store/table.h"
#include "ui/console.h"
#include "ui/fields.h"
#include "ui/format.h"
#include "ui/screenlib.h"
#include "ui/windows.h"

namespace logbook {

namespace {

// The field being checked names its own variable; every check is one of two letters.
void CheckLetters(const platform::PStr<1>& value, char a, char b) {
  // The length is tested first, so an empty field is refused whatever byte its buffer still holds.
  // Only capitals match; the fields checked here carry the "@!" picture.
  ui::GetAccepted = value.len == 1 && (value.data[0] == a || value.data[0] == b);
  if (!ui::GetAccepted) ui::Beep();
}

void TimeFormatCheck(std::int16_t&) { CheckLetters(Pilot.TimeFormat, 'T', 'M'); }

// The unit fields, by field number.
const platform::PStr<1>* UnitOf(int field) {
  // These numbers must agree with the ones DefineFields passes to AddUnit. A unit field renumbered
  // there but not here would get no check, or have another field's letter checked.
  switch (field) {
    case 16:
      return &Pilot.LandingPeriodUnit;
    case 21:
      return &Pilot.InstrumentPeriodUnit;
    case 23:
      return &Pilot.MedicalPrivateUnit;
    case 25:
      return &Pilot.MedicalCommercialUnit;
    case 27:
      return &Pilot.MedicalAtpUnit;
    case 29:
      return &Pilot.FlightReviewUnit;
    default:
      return nullptr;
  }
}

void UnitCheck(std::int16_t& field) {
  const platform::PStr<1>* unit = UnitOf(field);
  if (unit == nullptr) {
    ui::GetAccepted = true;
    return;
  }
  CheckLetters(*unit, 'D', 'M');
}

// The variable arrives as void*, so the compiler cannot check that it is the number type kKindLong
// expects.
void AddCount(int number, int row, int col, void* variable, int width) {
  ui::AddGet(number, row, col, variable, ui::kKindLong, width, 0);
}

// The picture and the check name no field: they apply to the one added last, so both calls must
// directly follow their AddGet.
void AddUnit(int number, int row, int col, platform::PStr<1>* variable) {
  ui::AddGet(number, row, col, variable, ui::kKindText, 1, 0);
  ui::SetGetPicture("@!");
  ui::SetGetValid(UnitCheck);
}

void AddFlag(int number, int row, int col, void* variable) {
  ui::AddGet(number, row, col, variable, ui::kKindLogical, 3, 0);
  ui::SetGetPicture("Y");
}

// Binds the fields straight to the Pilot variables, at offsets from the window's interior corner
// t, l. Within each block the numbers run down the left column before the right one, so 14 lies
// below 13 while 15 is back up on the row of 13.
void DefineFields(int t, int l) {
  ui::ClearGets();
  ui::AddGet(1, t + 2, l + 12, &Pilot.TimeFormat, ui::kKindText, 1, 0);
  ui::SetGetPicture("@!");
  ui::SetGetValid(TimeFormatCheck);
  ui::AddGet(2, t + 2, l + 60, &Pilot.DefaultAircraftId, ui::kKindText, 12, 0);
  // The field is 12 wide but its length is set to 8, the size of an aircraft identification in the
  // aircraft window.
  ui::SetGetLength(8);
  ui::SetGetPicture("@!");
  ui::AddGet(3, t + 6, l + 13, &Pilot.CustomName1, ui::kKindText, 5, 0);
  AddFlag(4, t + 6, l + 26, &Pilot.CustomInCurrency1);
  ui::AddGet(5, t + 7, l + 13, &Pilot.CustomName2, ui::kKindText, 5, 0);
  AddFlag(6, t + 7, l + 26, &Pilot.CustomInCurrency2);
  ui::AddGet(7, t + 8, l + 13, &Pilot.CustomName3, ui::kKindText, 5, 0);
  AddFlag(8, t + 8, l + 26, &Pilot.CustomInCurrency3);
  ui::AddGet(9, t + 6, l + 43, &Pilot.CustomName4, ui::kKindText, 5, 0);
  AddFlag(10, t + 6, l + 56, &Pilot.CustomInCurrency4);
  ui::AddGet(11, t + 7, l + 43, &Pilot.CustomName5, ui::kKindText, 5, 0);
  AddFlag(12, t + 7, l + 56, &Pilot.CustomInCurrency5);
  AddCount(13, t + 10, l + 25, &Pilot.LandingsRequired, 2);
  ui::AddGet(14, t + 11, l + 25, &Pilot.TailwheelTag, ui::kKindText, 6, 0);
  ui::SetGetPicture("@!");
  // A period is three wide and its unit starts four columns on: 57 to 59 for the number, 60 blank,
  // 61 for the letter. The other period and unit pairs keep the same spacing.
  AddCount(15, t + 10, l + 57, &Pilot.LandingPeriod, 3);
  AddUnit(16, t + 10, l + 61, &Pilot.LandingPeriodUnit);
  AddCount(17, t + 13, l + 25, &Pilot.ApproachesRequired, 2);
  AddCount(18, t + 14, l + 25, &Pilot.InstrumentHoursRequired, 2);
  AddCount(19, t + 13, l + 57, &Pilot.GroundTrainerHoursMax, 2);
  AddCount(20, t + 14, l + 57, &Pilot.InstrumentPeriod, 3);
  AddUnit(21, t + 14, l + 61, &Pilot.InstrumentPeriodUnit);
  AddCount(22, t + 16, l + 20, &Pilot.MedicalPrivatePeriod, 3);
  AddUnit(23, t + 16, l + 24, &Pilot.MedicalPrivateUnit);
  AddCount(24, t + 17, l + 20, &Pilot.MedicalCommercialPeriod, 3);
  AddUnit(25, t + 17, l + 24, &Pilot.MedicalCommercialUnit);
  AddCount(26, t + 18, l + 20, &Pilot.MedicalAtpPeriod, 3);
  AddUnit(27, t + 18, l + 24, &Pilot.MedicalAtpUnit);
  AddCount(28, t + 16, l + 57, &Pilot.FlightReviewPeriod, 3);
  AddUnit(29, t + 16, l + 61, &Pilot.FlightReviewUnit);
}

// Stores a name at its full five characters, "XC" as "XC" and three blanks. An empty name becomes
// five blanks, which the catalogue shows as "CUS#k".
void PadName(platform::PStr<5>* name) {
  std::string text = name->str();
  text.resize(5, ' ');
  name->assign(text);
}

}  // namespace

// Edits the pilot record in place and writes it back once the editor returns. There is no way to
// abandon the changes: whatever the fields hold at that point is saved.
void FlightFormCustomisation() {
  int top = 0, left = 0;
  services::OpenScreenWindow(68, 19, "FLCUST", &top, &left);

  // Replace further down writes the record of the selected area, so the pilot area must stay
  // selected until then.
  store::Select(kPilotArea);
  DefineFields(top, left);
  ui::ShowGets();
  ui::ReadGetsUntilEsc();
  // Runs after the edit and before Replace, so that the padded names are what reaches the table.
  for (platform::PStr<5>* name : {&Pilot.CustomName1, &Pilot.CustomName2, &Pilot.CustomName3,
                                  &Pilot.CustomName4, &Pilot.CustomName5}) {
    PadName(name);
  }

  // An error left from an earlier call would otherwise be reported below as a failure of this
  // write. Flushing is switched on for this one Replace and off again whether or not it succeeded,
  // so later writes do not inherit it.
  store::ClearError();
  store::SetFlushOn();
  store::Replace();
  store::SetFlushOff();
  // A failure is shown and the window still closes, so that the window and colour stacks
  // stay paired and the flight area is current again for the form.
  services::IoFailed("accessing PILOT.TBL");
  store::Select(kFlightArea);
  ui::PopWindow();
  ui::PopColors();
}

}  // namespace logbook
