#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "exchange/backup.h"
#include "exchange/exchange_cli.h"
#include "logbook/flightform.h"
#include "logbook/opening.h"
#include "logbook/pilot.h"
#include "platform/files.h"
#include "platform/home.h"
#include "platform/output.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "platform/video.h"
#include "program/document_cli.h"
#include "program/program.h"
#include "program/rules_cli.h"
#include "program/shell.h"
#include "program/utilities.h"
#include "reports/aircraftlist.h"
#include "reports/currency.h"
#include "reports/filter.h"
#include "reports/flightreport.h"
#include "reports/tally.h"
#include "services/cli_options.h"
#include "services/config.h"
#include "services/destination.h"
#include "services/msgbox.h"
#include "services/printeroptions.h"
#include "services/supportfile.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"
#include "ui/console.h"
#include "ui/screenlib.h"
#include "ui/windows.h"

namespace program {

namespace {

using MenuAction = void (*)();

// The whole file, read through the file layer; false when it cannot be read.
bool ReadWholeFile(const std::string& name, std::string* bytes) {
  int handle = -1;
  if (platform::FileOpen(name, platform::OpenMode::Read, &handle) != 0) return false;
  std::int64_t size = 0;
  std::size_t got = 0;
  bool ok = platform::FileSize(handle, &size) == 0 && size >= 0 && size < (1 << 24);
  if (ok) {
    bytes->assign(static_cast<std::size_t>(size), '\0');
    ok = platform::FileReadAt(handle, 0, bytes->data(), bytes->size(), &got) == 0 &&
         got == bytes->size();
  }
  platform::FileClose(handle);
  return ok;
}

bool LibrarySound(const std::string& bytes) {
  static const char* const kFormScreens[] = {"FLFORM", "FLCMD", "PIFORM", "ACFORM", nullptr};
  return ui::ScreenLibrarySound({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                                kFormScreens);
}

bool LibraryFileSound(const std::string& name) {
  std::string bytes;
  return ReadWholeFile(name, &bytes) && LibrarySound(bytes);
}

// A damaged screen library gives forms without labels: the installed copy takes its place
// (MendSupportFile names the file), or the pilot is told what the damage means.
void MendScreenLibrary(const std::string& library) {
  if (services::MendSupportFile(library, LibraryFileSound) == services::SupportFileState::Damaged)
    services::AlertBox(services::kAlertWarningOk,
                       library + " is damaged: forms may show without their labels.", true);
}

void FlightRecords() {
  logbook::FlightRecordsForm({reports::UseFlightFieldsInFilter, reports::FilterForm,
                              reports::PrepareFilter, reports::FlightPassesFilter});
}

void PrinterOptions1() { services::PrinterOptions(1); }

// The entry routine of each menu item (menu 1..3, item 1..6); an entry whose routine is
// not there yet returns to the menu.
constexpr int kMostMenuItems = 6;
const MenuAction kMenuActions[3][kMostMenuItems] = {
    {logbook::PilotInformationForm, FlightRecords, reports::CurrencySummary, reports::TallySheet,
     nullptr, nullptr},
    {reports::FlightReportForm, reports::AircraftListing, nullptr, nullptr, nullptr, nullptr},
    {RebuildIndexFiles, PrinterOptions1, DataFileLocation, TransferAircraftData, ExecuteDosCommands,
     CheckLogbook},
};

void ClearScreen() { ui::DrawFrame(0, 0, 24, 79, 0, ""); }

void ShowSplash() {
  ui::PushColors();
  int top, left, bottom, right;
  services::OpenCenteredWindow(42, 12, &top, &left, &bottom, &right);
  if (services::AtpMode) {
    ui::SayAt(top, left + 13, "FLYNOTE - ATP");
  } else {
    ui::SayAt(top, left + 16, "FLYNOTE");
  }
  ui::SayAt(top + 1, left + 3, "A Computerized Logbook For Aviators");
  ui::SayAt(top + 3, left + 10, "Version 1.2   09/30/89");
  ui::SayAt(top + 5, left + 1, "Your logbook is a legal record: keep a");
  ui::SayAt(top + 6, left + 1, "backup of its data files somewhere safe.");
  services::HorizontalLine(top + 7, left - 1, right + 1, 1);
  ui::SayAt(top + 8, left, "If you are using a single-drive computer,");
  ui::SayAt(top + 9, left + 3, "insert your FLYNOTE data disk now.");
  services::HorizontalLine(top + 10, left - 1, right + 1, 1);
  ui::SayAt(top + 11, left + 6, "Press Enter to start FLYNOTE");
  ui::ReadKey();
  ui::PopWindow();
  ui::PopColors();
}

void ShowStatusLine() {
  const services::ColourSet& screen = services::GetColourSet(services::kFormColours);
  ui::SetColors(screen.enhancedFg, screen.enhancedBg, screen.enhancedFg, screen.enhancedBg);
  ui::SayAt(24, 8, services::AtpMode ? "-ATP V1.2  9/30/89" : "     V1.2  9/30/89");
  services::UseColourSet(services::kFormColours);
}

void Dispatch(int menu, int item) {
  if (menu < 1 || menu > 3 || item < 1 || item > kMostMenuItems) return;
  MenuAction action = kMenuActions[menu - 1][item - 1];
  if (action != nullptr) action();
}

void ReadCommandLine(const std::vector<std::string>& args) {
  if (args.size() != 1) return;
  std::string arg = ui::UpperCase(args[0]);
  services::BlackAndWhite = arg.find("/BW") != std::string::npos;
  services::AtpMode = arg.find("/ATP") != std::string::npos;
}

// The program's end on a signal: what Esc does, without the reminder box (the terminal may
// be gone); the exit status is 128 + the signal, as a shell reports a program it ended.
// LOG.CFG is written only once it has been read, so that a signal during the splash box
// cannot replace the user's settings with the defaults.
bool g_configLoaded = false;

void EndOnSignal(int sig) {
  store::CloseDatabases();
  if (g_configLoaded) services::SaveConfig();
  platform::ShutdownTerminal();
  std::exit(128 + sig);
}

void PrintUsage() {
  std::printf(
      "Usage: flynote [--home DIR] [/BW|/ATP|/BW/ATP]\n"
      "       flynote [--home DIR] --export-csv FILE [--csv-format NAME] | --import-csv FILE\n"
      "               [--dry-run] | --export-sqlite FILE | --list-backups\n"
      "       flynote [--home DIR] --currency [--rules faa|easa] [--today DATE] [--json]\n"
      "       flynote [--home DIR] --experience [--filter FILE.FLF] [--json]\n"
      "       flynote [--home DIR] --report FILE.RDF | --tally [--filter FILE.FLF] |\n"
      "               --aircraft-list | --currency-summary [--output FILE]\n"
      "A computerized logbook for aviators.\n"
      "\n"
      "  --home DIR   keep the support files, LOG.CFG and the logbook in DIR\n"
      "               (default: $FLYNOTE_HOME, else $XDG_DATA_HOME/flynote,\n"
      "               else ~/.local/share/flynote)\n"
      "  --help       show this text and end\n"
      "  --version    show the version and end\n"
      "  /BW          black-and-white screens\n"
      "  /ATP         airline-pilot mode\n"
      "Both switches go in one argument (/BW/ATP).\n\n"
      "%s%s%s",
      exchange::ExchangeUsage(), RulesUsage(), DocumentUsage());
}

// The first text followed by the second starting a line of its own in a box's 40 columns:
// the first text's last line is filled with blanks up to the box's width.
std::string WithSecondLine(const std::string& first, const std::string& second) {
  constexpr int kBoxText = 40;
  int n = services::WrapText(first, kBoxText, services::kMessageLines);
  std::size_t last = n > 0 ? services::MessageLines[n - 1].size() : 0;
  return first + std::string(kBoxText - std::min<std::size_t>(last, kBoxText), ' ') + " " + second;
}

// The last box. When the data files are as in the newest backup it names that backup and
// its time and asks for nothing; otherwise it asks for a backup and says, on a line of its
// own, when the last one was made: the automatic one follows as the program ends.
void SayGoodbye() {
  std::string newest;
  exchange::BackupState state = exchange::NewestBackupState(&newest);
  if (state == exchange::BackupState::kUnchanged) {
    services::AlertBox(services::kAlertPlain,
                       WithSecondLine("Your data files are as in the last backup, of " +
                                          exchange::BackupTime(newest) + ":",
                                      std::string(exchange::kBackupFolder) + "/" + newest),
                       false);
    return;
  }
  std::string ask = "The Bit Bandit comes like a thief in the night!  Backup your data files.";
  if (state == exchange::BackupState::kChanged) {
    ask = WithSecondLine(ask, "Last backup: " + exchange::BackupTime(newest) +
                                  ". FLYNOTE makes a new one in backups/ as it ends.");
  } else if (state == exchange::BackupState::kNone) {
    ask = WithSecondLine(ask, "FLYNOTE makes its first backup in backups/ as it ends.");
  }
  services::AlertBox(services::kAlertWarningOk, ask, false);
}

}  // namespace

int RunFlynote(const std::vector<std::string>& args) {
  services::StartEngineAndConsole();

  services::BlackAndWhite = ui::DetectAdapter() == 0;
  services::AtpMode = false;
  ReadCommandLine(args);

  services::ResetColourSets();
  services::SetBlackAndWhiteColours();
  services::UseColourSet(services::kFormColours);
  ClearScreen();

  services::InitConfig();
  if (services::MemoryShort(services::Config)) return 0;

  ShowSplash();
  services::LoadConfig();
  g_configLoaded = true;

  bool templates = true;
  for (const char* name : {"PILOT.GEN", "AIRCRAFT.GEN", "FLIGHT.GEN"}) {
    if (!ui::FileExists(name)) templates = false;
  }
  if (!templates) {
    services::AlertBox(services::kAlertError, "Required \"GEN\" files not on default directory.",
                       true);
    return 0;
  }

  store::Select(1);
  std::string library = services::BlackAndWhite ? "FNSCRN.BW" : "FNSCRN.COL";
  if (!ui::FileExists(library)) {
    services::AlertBox(services::kAlertError, library + " is not on the default directory.", true);
    return 0;
  }
  MendScreenLibrary(library);
  ui::OpenScreenLibrary(1, library, true);

  // A damaged LOG.CFG may hold any byte here; only menus 1 to 3 exist.
  int menu = services::Config->LastMenu;
  if (menu < 1 || menu > 3) menu = 1;
  int item = services::Config->LastMenuItem;

  for (;;) {
    // At the menu no table is open, and the logbook's lock is free for an exchange.
    logbook::CloseLogbook();
    store::Select(1);
    store::SetDeletedOn();
    ClearScreen();
    ui::ShowLinkedScreen(ui::LinkedScreenLibrary(), "BASE");
    ShowStatusLine();
    RunMainMenu(&menu, &item);
    if (menu == 0) break;
    services::Config->LastMenu = static_cast<std::uint8_t>(menu);
    services::Config->LastMenuItem = static_cast<std::uint8_t>(item);
    Dispatch(menu, item);
  }

  logbook::CloseLogbook();
  services::SaveConfig();
  SayGoodbye();
  ui::ShowCursor();
  ui::SetColors(7, 0, 15, 0);
  ClearScreen();
  return 0;
}

int RunProgram(int argc, char** argv, bool onTerminal) {
  std::string homeArg;
  std::vector<std::string> args;
  exchange::ExchangeRequest transfer;
  RulesRequest reading;
  DocumentRequest document;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0) {
      args.push_back(arg);
    } else if (arg == "--help") {
      PrintUsage();
      return services::EndOfOutput(stdout, "standard output") ? 0 : 1;
    } else if (arg == "--version") {
      std::printf("flynote 1.2 (09/30/89)\n");
      return services::EndOfOutput(stdout, "standard output") ? 0 : 1;
    } else if (arg == "--home" && i + 1 < argc) {
      homeArg = argv[++i];
    } else if (arg.rfind("--home=", 0) == 0 && arg.size() > 7) {
      homeArg = arg.substr(7);
    } else if (arg == "--home" || arg == "--home=") {
      std::fprintf(stderr, "flynote: --home needs a directory\n");
      return 2;
    } else if (int taken = exchange::TakeExchangeOption(argc, argv, &i, &transfer); taken != 0) {
      if (taken < 0) return 2;
    } else if (int took = TakeRulesOption(argc, argv, &i, &reading); took != 0) {
      if (took < 0) return 2;
    } else if (int written = TakeDocumentOption(argc, argv, &i, &document); written != 0) {
      if (written < 0) return 2;
    } else {
      std::fprintf(stderr, "flynote: %s: unknown option (see flynote --help)\n", arg.c_str());
      return 2;
    }
  }

  if (exchange::CheckExchangeRequest(transfer) != 0) return 2;
  bool exchanging = transfer.action != exchange::ExchangeRequest::Action::None;
  bool reads = reading.action != RulesRequest::Action::None;
  if (CheckDocumentRequest(&document, &reading.filter, exchanging || reads) != 0) return 2;
  bool documents = document.action != DocumentRequest::Action::None;
  if (CheckRulesRequest(reading, exchanging || documents) != 0) return 2;
  exchanging = exchanging || reads || documents;
  if (!exchanging && onTerminal && (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))) {
    std::fprintf(stderr, "flynote: needs a terminal on standard input and output\n");
    return 1;
  }
  if (std::string problem; !exchanging && onTerminal && !platform::TerminalTypeUsable(&problem)) {
    std::fprintf(stderr, "flynote: %s\n", problem.c_str());
    return 1;
  }
  std::string error;
  std::string home = platform::ResolveHomeDir(homeArg);
  // Names the pilot gives later (a report file) are taken from where the program started.
  platform::RememberStartDirectory();
  int rc = platform::PrepareHome(home, platform::InstalledShareDir(), &error);
  if (rc != 0) {
    std::fprintf(stderr, "flynote: %s: %s\n", error.c_str(), std::strerror(rc));
    return 1;
  }

  // An import a crash stopped is completed (or discarded) by the logbook's opening, under
  // its lock, whoever opens the logbook first: an exchange, a document, or a form.
  if (reading.action != RulesRequest::Action::None) return RunRules(reading);
  if (documents) return RunDocument(document);
  if (exchanging) return exchange::RunExchange(transfer);
  if (!onTerminal) {
    int code = RunFlynote(args);
    exchange::BackupAtEnd();
    return code;
  }

  // Signals are only recorded from here on, and acted on at the first key wait.
  platform::SetEndHandler(EndOnSignal);
  platform::InstallEndSignals();
  if (!platform::StartTerminal()) {
    platform::RemoveEndSignals();
    std::fprintf(stderr, "flynote: cannot use this terminal (is TERM set?)\n");
    return 1;
  }
  platform::SetConsoleBackend(&platform::SignalAwareBackend(platform::TerminalBackend()));
  int code = RunFlynote(args);
  platform::RemoveEndSignals();
  platform::SetConsoleBackend(nullptr);
  platform::ShutdownTerminal();
  exchange::BackupAtEnd();
  // Walked out by a signal: the status says so, as the end handler's would.
  if (int sig = platform::EndSignal(); sig != 0) return 128 + sig;
  return code;
}

}  // namespace program
