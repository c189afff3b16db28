// The pilot information form: edits the pilot's name, the second free-text line, the eight
// certificate lines and the eight dated lines of the pilot record, on the screen "PIFORM".
#pragma once

namespace logbook {

// The main menu's Logbook > Pilot Information. Opens the logbook tables, runs the form until
// Esc, saves the record (flushed to disk) and closes the tables; failures are shown in an
// ERROR box.
void PilotInformationForm();

}  // namespace logbook
