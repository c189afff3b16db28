/*
 * Edits one printer's settings in place: the form's fields point straight into Config, so typed
 * values and copied definitions land there at once. PRINTERS.PDR is open in area 1 with
 * g_definition as its record buffer; GO fills the buffer and CopyDefinition moves it into Config.
 * Once the table has opened, every way out of the menu saves the configuration, so Esc does not
 * undo changes.
 */
#include "services/printeroptions.h"

#include <cstdint>
#include <string>

#include "platform/keys.h"
#include "platform/pstring.h"
#include "services/config.h"
#include "services/msgbox.h"
#include "services/printer_definition.h"
#include "services/supportfile.h"
#include "store/core.h"
#include "store/table.h"
#include "ui/console.h"
#include "ui/fields.h"
#include "ui/picklist.h"
#include "ui/screenlib.h"
#include "ui/windows.h"

namespace services {

namespace {

constexpr const char* kPrintersContext = "accessing PRINTERS.PDR file.";
// USE is given this address, so it has to outlive the open table; each GO overwrites it.
PrinterDefinition g_definition;

// PRINTERS.PDR is sound when it opens as a table whose records fit the definition.
bool PrinterTableSound(const std::string& name) {
  bool sound = store::ProbeFieldVarsSize(name) == sizeof(PrinterDefinition);
  // A failed probe must not leave its code for a later IoFailed to report.
  store::ClearError();
  return sound;
}

// Supplies one line of the pick list, blank when the record cannot be read. Reading it moves the
// table and changes g_definition.
std::string PrinterItem(int record) {
  store::GO(record);
  if (IoFailed(kPrintersContext)) return std::string(30, ' ');
  std::string name = g_definition.PrinterName.str();
  name.resize(30, ' ');
  return name;
}

void CopyDefinition(int n) {
  Config->PrinterName[n] = g_definition.PrinterName.view();
  // The table's widths are 32-bit numbers; the settings keep their low 16 bits.
  Config->NormalWidth[n] = static_cast<std::int16_t>(g_definition.NormalWidth & 0xFFFF);
  Config->CompressedWidth[n] = static_cast<std::int16_t>(g_definition.CompressedWidth & 0xFFFF);
  Config->CanCompress[n] = g_definition.Compressed ? 1 : 0;
  Config->ResetCodes[n] = g_definition.ResetCodes.view();
  Config->CompressCodes[n] = g_definition.CompressCodes.view();
}

}  // namespace

void PrinterOptions(int printer) {
  if ((printer != 1 && printer != 2) || Config == nullptr) return;
  // Printers are numbered from 1, the Config arrays from 0.
  const int n = printer - 1;
  int top, left, bottom, right;
  // A damaged table (a sound installed copy takes its place) would end the window at once.
  MendSupportFile("PRINTERS.PDR", PrinterTableSound);
  OpenScreenWindow(40, 13, "PRCUST", &top, &left, &bottom, &right);
  store::Select(1);
  store::USE("PRINTERS.PDR", &g_definition, sizeof g_definition);
  if (!IoFailed(kPrintersContext)) {
    std::int32_t count = store::RecCount();
    ui::SayAt(top, left + 8, std::to_string(printer));
    ui::ClearGets();
    ui::AddGet(1, top, left + 10, &Config->PrinterName[n], ui::kKindText, 30, 0);
    ui::AddGet(2, top + 2, left + 28, &Config->NormalWidth[n], ui::kKindShort, 3, 0);
    ui::AddGet(3, top + 3, left + 28, &Config->CanCompress[n], ui::kKindLogical, 1, 0);
    ui::SetGetPicture("Y");
    ui::AddGet(4, top + 4, left + 28, &Config->CompressedWidth[n], ui::kKindShort, 3, 0);
    ui::AddGet(5, top + 7, left, &Config->ResetCodes[n], ui::kKindText, 40, 0);
    ui::AddGet(6, top + 10, left, &Config->CompressCodes[n], ui::kKindText, 40, 0);
    ui::ShowGets();
    ui::MenuStartItem = 3;
    for (;;) {
      ui::SetScreenOrigin(left, bottom + 1);
      ui::ShowScreen(1, "PRCMD");
      if (ui::MenuExitKey == platform::kKeyEsc) break;
      // With an empty table this choice does nothing and the menu comes up again.
      if (ui::MenuChoice == 1 && count > 0) {
        ui::SetPickWindow(top - 1, left + 9, top + ui::Min(count, 4), left + 40, 1, "");
        std::int32_t picked = ui::PickList(PrinterItem, 1, count, 1);
        if (picked > 0) {
          // The list read other records into g_definition while it was drawn, so the picked one
          // has to be read again before it is copied.
          store::GO(picked);
          if (IoFailed(kPrintersContext)) break;
          CopyDefinition(n);
          ui::ShowGets();
        }
      } else if (ui::MenuChoice == 2) {
        // Covers the command line while editing; the next pass of the loop draws the commands
        // there again.
        ui::SayAt(bottom, left, "         Press ESC to end edit.         ");
        ui::ReadGetsWith({}, true);
      } else if (ui::MenuChoice == 3) {
        // Done: the window closes as with Esc.
        break;
      }
    }
    SaveConfig();
  }
  // Also reached when the table did not open, since the window and colours were pushed before that
  // test.
  ui::ClearGets();
  store::CloseDatabases();
  ui::PopWindow();
  ui::PopColors();
}

}  // namespace services
