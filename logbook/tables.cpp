#include "logbook/tables.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "logbook/opening.h"
#include "platform/files.h"
#include "services/config.h"
#include "services/datapath.h"
#include "services/msgbox.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"
#include "ui/console.h"
#include "ui/windows.h"

namespace logbook {

FlightRecord Flight;
AircraftRecord Aircraft;
PilotRecord Pilot;

namespace {

template <int N>
void SetBlank(platform::PStr<N>& s) {
  s.len = static_cast<unsigned char>(N);
  std::memset(s.data, ' ', N);
}

// A table that is there but cannot be used is named with the system's reason, never
// taken for a missing one (and so never replaced by an empty copy). True when it was shown.
bool TableUnusable(const std::string& name, bool* missing) {
  platform::FileStatus status;
  *missing = false;
  if (int e = platform::QueryFile(name, &status)) {
    services::AlertBox(services::kAlertError,
                       name + " cannot be reached: " + platform::FileErrorText(e), true);
    return true;
  }
  if (status.kind == platform::FileKind::Missing) *missing = true;
  if (status.kind != platform::FileKind::Unreadable &&
      status.kind != platform::FileKind::NotRegular)
    return false;
  services::AlertBox(
      services::kAlertError,
      name + " cannot be opened: " + platform::FileStatusText(status) + ". Nothing was changed.",
      true);
  return true;
}

// Creates the missing table of the current area (the first run's path); true when it
// failed, the failure shown.
bool CreateTable(int area, const char* templ, const char* tableContext) {
  std::string file;
  if (CreateLogbookTable(area, &file)) return false;
  if (file == templ) return services::IoFailed("accessing " + std::string(templ) + ".");
  return services::IoFailed(tableContext);
}

// The lock, then an interrupted import completed or discarded and the leftovers of
// interrupted writes removed; true when it failed, the failure shown.
bool PrepareOpening() {
  std::string error;
  bool busy = false;
  if (!LockLogbook(&error, &busy)) {
    services::AlertBox(
        services::kAlertError,
        busy ? "The logbook is open in another FLYNOTE. Nothing was changed; close it "
               "there first."
             : error,
        true);
    return true;
  }
  std::vector<std::string> notes;
  bool ok = RecoverLogbook(&notes, &error);
  for (std::string& note : notes) {
    note[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(note[0])));
    services::AlertBox(services::kAlertWarningOk, note + ".", true);
  }
  if (!ok) {
    services::AlertBox(services::kAlertError,
                       "An interrupted import could not be completed: " + error, true);
    return true;
  }
  return false;
}

// Opens the index as order 1. An index is derived data and never locks the pilot out: one
// that cannot be opened or walked (damaged, of another format, cut short, marked stale or
// as being changed by a run that did not end, or with a record count that disagrees with
// its table) is built again from its table at once, under a short notice. Only a table in
// a read-only place keeps the index it has.
bool OpenIndexRebuildingStale(store::KeyMaker keyMaker, const std::string& index,
                              const char* context) {
  store::SET_INDEX_TO(keyMaker, index, 1);
  if (store::ErrorCode != 0 && store::ErrorCode != store::kErrInvalidSize &&
      !store::TableReadOnly()) {
    store::SET_INDEX_TO(keyMaker, "", 1);
    store::ClearError();
    std::size_t slash = index.find_last_of(":\\/");
    std::string shown = slash == std::string::npos ? index : index.substr(slash + 1);
    services::ShowWorking("Rebuilding " + shown + "...", false);
    store::Index_On(keyMaker, index);
    ui::PopWindow();
    ui::PopColors();
    if (services::IoFailed(context)) return true;
    store::SET_INDEX_TO(keyMaker, index, 1);
  }
  return services::IoFailed(context);
}

}  // namespace

std::string CategoryClassCode(int i) {
  if (services::Config == nullptr) return services::DefaultCategoryClassCode(i);
  return services::Config->CategoryClassCodes[i - 1].str();
}

bool RecallAfterPack(std::int32_t recNo, std::string (*key)(), const std::string& index) {
  store::ClearError();
  store::GO(recNo);
  if (store::ErrorCode == 0) store::RecallRec();
  if (store::ErrorCode == 0) store::SET_INDEX_TO(key, index, 1);
  if (store::ErrorCode == 0) store::GO(recNo);
  return store::ErrorCode == 0;
}

bool IndexAfterPack(std::string (*key)(), const std::string& index) {
  store::Index_On(key, index);
  if (!services::DiskFullPending()) return true;
  store::ClearError();
  store::EraseFile(index);
  store::ClearError();
  store::Index_On(key, index);
  return !services::DiskFullPending();
}

bool IsCategoryClassCode(std::string_view value, int first, int last) {
  std::string typed = ui::TrimRight(value);
  for (int i = first; i <= last; ++i) {
    if (typed == ui::TrimRight(CategoryClassCode(i))) return true;
  }
  return false;
}

std::string DataFile(const char* name) {
  std::string path;
  if (services::Config != nullptr) path = services::Config->DataPath.str();
  return path + name;
}

const platform::PStr<5>* CustomName(const PilotRecord& pilot, int k) {
  switch (k) {
    case 1:
      return &pilot.CustomName1;
    case 2:
      return &pilot.CustomName2;
    case 3:
      return &pilot.CustomName3;
    case 4:
      return &pilot.CustomName4;
    case 5:
      return &pilot.CustomName5;
    default:
      return nullptr;
  }
}

const platform::PStr<5>* CustomName(int k) { return CustomName(Pilot, k); }

void SetPilotDefaults(PilotRecord* p) {
  std::memset(p, 0, sizeof *p);
  SetBlank(p->PilotName);
  SetBlank(p->PilotDetails);
  p->MedicalClass = 0;
  p->MedicalDate = -1;
  p->FlightReviewDate = -1;
  SetBlank(p->FlightReviewInstructor);
  p->IccDateAir = -1;
  p->IccDateRot = -1;
  for (CertificateLine& c : p->Certificates) {
    SetBlank(c.CertText);
    SetBlank(c.CertNumber);
    c.CertDate = -1;
  }
  for (NoteLine& n : p->Notes) {
    SetBlank(n.NoteText);
    n.NoteDate = -1;
  }
  SetBlank(p->DefaultAircraftId);
  SetBlank(p->CustomName1);
  SetBlank(p->CustomName2);
  SetBlank(p->CustomName3);
  SetBlank(p->CustomName4);
  SetBlank(p->CustomName5);
  p->LandingPeriod = 90;
  p->LandingPeriodUnit = "D";
  p->InstrumentPeriod = 6;
  p->InstrumentPeriodUnit = "M";
  p->TimeFormat = "T";
  p->LandingsRequired = 3;
  p->ApproachesRequired = 6;
  p->InstrumentHoursRequired = 6;
  p->GroundTrainerHoursMax = 3;
  p->TailwheelTag = "";
  p->MedicalPrivatePeriod = 24;
  p->MedicalPrivateUnit = "M";
  p->MedicalCommercialPeriod = 12;
  p->MedicalCommercialUnit = "M";
  p->MedicalAtpPeriod = 6;
  p->MedicalAtpUnit = "M";
  p->FlightReviewPeriod = 24;
  p->FlightReviewUnit = "M";
}

std::string AircraftKey() {
  std::string key = ui::UpperCase(Aircraft.AircraftId.view());
  // The engine pads short texts when it writes them; a key must have its fixed length now.
  key.resize(8, ' ');
  return key;
}

std::string FlightKey() {
  std::string key = std::to_string(Flight.Date);
  if (key.size() < 8) key.insert(0, 8 - key.size(), ' ');
  return key;
}

bool PrepareLogbookOpening() { return PrepareOpening(); }

bool OpenLogbookTables() {
  using services::IoFailed;
  store::ClearError();
  // The keys are made of one field each: index builds need convert no other.
  store::SetKeyFields(AircraftKey, {"AIRCRAFTID"});
  store::SetKeyFields(FlightKey, {"DATE"});
  if (services::DataFolderMissing()) return true;
  if (PrepareOpening()) return true;

  store::Select(kPilotArea);
  if (IoFailed("accessing PILOT.TBL")) return true;
  std::string pilotTable = DataFile("PILOT.TBL");
  bool missing = false;
  if (TableUnusable(pilotTable, &missing)) return true;
  if (missing && CreateTable(kPilotArea, "PILOT.GEN", "accessing PILOT.TBL")) return true;
  store::Select(kPilotArea);
  store::USE(pilotTable, &Pilot, kPilotVarsSize);
  if (IoFailed("accessing PILOT.TBL")) return true;
  if (store::RecCount() == 0) {
    store::ClearRecord();
    SetPilotDefaults(&Pilot);
    store::Append();
    if (IoFailed("accessing PILOT.TBL")) return true;
  }
  store::GoTop();
  if (IoFailed("accessing PILOT.TBL")) return true;

  store::Select(kAircraftArea);
  if (IoFailed("accessing AIRCRAFT.TBL")) return true;
  std::string aircraftTable = DataFile("AIRCRAFT.TBL");
  std::string aircraftIndex = DataFile("AIRCRAFT.IND");
  bool newAircraftTable = false;
  if (TableUnusable(aircraftTable, &missing)) return true;
  if (missing) {
    if (CreateTable(kAircraftArea, "AIRCRAFT.GEN", "accessing AIRCRAFT.TBL")) return true;
    newAircraftTable = true;
    store::Select(kAircraftArea);
  }
  store::USE(aircraftTable, &Aircraft, kAircraftVarsSize);
  if (IoFailed("accessing AIRCRAFT.TBL")) return true;
  if (newAircraftTable || !ui::FileExists(aircraftIndex)) {
    store::Index_On(AircraftKey, aircraftIndex);
    if (IoFailed("accessing AIRCRAFT.IND")) return true;
  }
  if (OpenIndexRebuildingStale(AircraftKey, aircraftIndex, "accessing AIRCRAFT.IND")) return true;

  store::Select(kFlightArea);
  if (IoFailed("accessing FLIGHT.TBL")) return true;
  std::string flightTable = DataFile("FLIGHT.TBL");
  std::string flightIndex = DataFile("FLIGHT.IND");
  if (TableUnusable(flightTable, &missing)) return true;
  if (missing && !newAircraftTable) {
    // Aircraft on file and no flight table: the flights were there and are gone (a file
    // moved or deleted); an empty table in their place would hide that, and the backups
    // made from it would follow.
    store::Select(kAircraftArea);
    std::int32_t aircraftOnFile = store::RecCount();
    store::Select(kFlightArea);
    if (aircraftOnFile > 0) {
      services::AlertBox(services::kAlertError,
                         "FLIGHT.TBL is missing beside the aircraft of the logbook. Nothing was "
                         "changed; restore it from a backup (flynote --list-backups).",
                         true);
      return true;
    }
  }
  if (missing && CreateTable(kFlightArea, "FLIGHT.GEN", "accessing FLIGHT.TBL")) return true;
  store::Select(kFlightArea);
  store::USE(flightTable, &Flight, kFlightVarsSize);
  if (IoFailed("accessing FLIGHT.TBL")) return true;
  if (store::RecCount() == 0 || !ui::FileExists(flightIndex)) {
    store::Index_On(FlightKey, flightIndex);
    if (IoFailed("accessing FLIGHT.IND")) return true;
  }
  if (OpenIndexRebuildingStale(FlightKey, flightIndex, "accessing FLIGHT.IND")) return true;
  return false;
}

}  // namespace logbook
