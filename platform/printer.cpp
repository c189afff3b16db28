#include "platform/printer.h"

#include <cups/cups.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <string_view>
#include <type_traits>

#include "platform/cp437.h"
#include "platform/env.h"

namespace platform {

namespace {

// The CUPS library is loaded when the pilot first prints to a CUPS destination, not at
// start: with the libraries it pulls in (TLS, Kerberos, D-Bus) it would hold some 4 MiB of
// the program's memory from the first screen on, for a feature most visits never use.
struct CupsCalls {
  decltype(&::cupsGetNamedDest) cupsGetNamedDest = nullptr;
  decltype(&::cupsGetOption) cupsGetOption = nullptr;
  decltype(&::cupsLastErrorString) cupsLastErrorString = nullptr;
  decltype(&::cupsFreeDestInfo) cupsFreeDestInfo = nullptr;
  decltype(&::cupsFreeDests) cupsFreeDests = nullptr;
  decltype(&::httpClose) httpClose = nullptr;
  decltype(&::httpConnect2) httpConnect2 = nullptr;
  decltype(&::cupsServer) cupsServer = nullptr;
  decltype(&::ippPort) ippPort = nullptr;
  decltype(&::cupsEncryption) cupsEncryption = nullptr;
  decltype(&::cupsCopyDestInfo) cupsCopyDestInfo = nullptr;
  decltype(&::cupsAddOption) cupsAddOption = nullptr;
  decltype(&::cupsCreateDestJob) cupsCreateDestJob = nullptr;
  decltype(&::cupsFreeOptions) cupsFreeOptions = nullptr;
  decltype(&::cupsStartDestDocument) cupsStartDestDocument = nullptr;
  decltype(&::cupsCancelDestJob) cupsCancelDestJob = nullptr;
  decltype(&::cupsWriteRequestData) cupsWriteRequestData = nullptr;
  decltype(&::cupsFinishDestDocument) cupsFinishDestDocument = nullptr;
};

const CupsCalls* g_cups = nullptr;
std::string g_cupsLoadError;

// Loads the library once; false (with g_cupsLoadError) when it or one of its calls is
// missing.
bool LoadCups() {
  static CupsCalls calls;
  static bool tried = false;
  if (tried) return g_cups != nullptr;
  tried = true;
  void* library = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    g_cupsLoadError = why != nullptr ? why : "libcups.so.2 cannot be loaded";
    return false;
  }
  bool all = true;
  auto load = [&](auto& slot, const char* name) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library, name));
    all = all && slot != nullptr;
  };
  load(calls.cupsGetNamedDest, "cupsGetNamedDest");
  load(calls.cupsGetOption, "cupsGetOption");
  load(calls.cupsLastErrorString, "cupsLastErrorString");
  load(calls.cupsFreeDestInfo, "cupsFreeDestInfo");
  load(calls.cupsFreeDests, "cupsFreeDests");
  load(calls.httpClose, "httpClose");
  load(calls.httpConnect2, "httpConnect2");
  load(calls.cupsServer, "cupsServer");
  load(calls.ippPort, "ippPort");
  load(calls.cupsEncryption, "cupsEncryption");
  load(calls.cupsCopyDestInfo, "cupsCopyDestInfo");
  load(calls.cupsAddOption, "cupsAddOption");
  load(calls.cupsCreateDestJob, "cupsCreateDestJob");
  load(calls.cupsFreeOptions, "cupsFreeOptions");
  load(calls.cupsStartDestDocument, "cupsStartDestDocument");
  load(calls.cupsCancelDestJob, "cupsCancelDestJob");
  load(calls.cupsWriteRequestData, "cupsWriteRequestData");
  load(calls.cupsFinishDestDocument, "cupsFinishDestDocument");
  if (!all) {
    g_cupsLoadError = "libcups.so.2 lacks a call printing needs";
    return false;
  }
  g_cups = &calls;
  return true;
}

// The one job open at a time: a descriptor for a path, or a CUPS job on a connection.
struct Job {
  bool open = false;
  bool failed = false;
  bool raw = true;
  bool isPath = false;
  int fd = -1;
  http_t* http = nullptr;
  cups_dest_t* dest = nullptr;
  cups_dinfo_t* info = nullptr;
  int jobId = 0;
  std::string name;   // the CUPS destination, for messages
  std::string queue;  // the destination's own name (the default one's too)
  std::string error;
};

Job g_job;
std::string g_lastError;
PrinterJobReceipt g_receipt;
// While a job is open a printer that goes away (a pipe's reader, a connection) must end
// the job with an error, not the program with SIGPIPE.
struct sigaction g_oldPipeAction;

void IgnoreBrokenPipes() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &g_oldPipeAction);
}

void RestoreBrokenPipes() { sigaction(SIGPIPE, &g_oldPipeAction, nullptr); }

// The named destination, or the default one for an empty name; nullptr when the server or
// the destination is not there.
cups_dest_t* FindDest(const std::string& name) {
  return g_cups->cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.empty() ? nullptr : name.c_str(),
                                  nullptr);
}

// Empty when the destination takes jobs, else why not.
std::string DestNotReady(cups_dest_t* dest) {
  std::string queue = dest->name != nullptr ? dest->name : "";
  const char* message =
      g_cups->cupsGetOption("printer-state-message", dest->num_options, dest->options);
  std::string said =
      message != nullptr && *message != '\0' ? std::string(" (") + message + ")" : "";
  const char* state = g_cups->cupsGetOption("printer-state", dest->num_options, dest->options);
  // IPP printer-state 5 is stopped.
  if (state != nullptr && std::string_view(state) == "5")
    return "queue " + queue + " is stopped" + said;
  const char* accepting =
      g_cups->cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
  if (accepting != nullptr && std::string_view(accepting) == "false")
    return "queue " + queue + " is not accepting jobs" + said;
  return std::string();
}

// Whether the print service answers at all.
bool ServiceReachable() {
  http_t* http = g_cups->httpConnect2(g_cups->cupsServer(), g_cups->ippPort(), nullptr, AF_UNSPEC,
                                      g_cups->cupsEncryption(), 1, 5000, nullptr);
  if (http == nullptr) return false;
  g_cups->httpClose(http);
  return true;
}

std::string DestLabel(const std::string& name) {
  return name.empty() ? std::string("the default printer") : "printer " + name;
}

std::string CupsReason() {
  const char* text = g_cups->cupsLastErrorString();
  return text != nullptr && *text != '\0' ? std::string(text) : std::string("unknown error");
}

void FreeCups() {
  if (g_job.info != nullptr) g_cups->cupsFreeDestInfo(g_job.info);
  if (g_job.dest != nullptr) g_cups->cupsFreeDests(1, g_job.dest);
  if (g_job.http != nullptr) g_cups->httpClose(g_job.http);
  g_job.info = nullptr;
  g_job.dest = nullptr;
  g_job.http = nullptr;
}

void Fail(std::string message) {
  if (!g_job.failed) g_job.error = std::move(message);
  g_job.failed = true;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

int CharactersPerInch(int columns) {
  // About 8 inches of a line fit the width of a Letter or A4 page; 10 is the usual pitch.
  int cpi = (columns + 7) / 8;
  return cpi < 10 ? 10 : cpi;
}

// What port n's destination is: a host path, or a CUPS destination name (empty: the
// default destination).
struct PrinterDestination {
  bool isPath;
  std::string target;
};

// Port 1..4; anything else is taken as 1.
PrinterDestination PrinterDestinationOf(int port) {
  if (port < 1 || port > 4) port = 1;
  std::string name = "FLYNOTE_LPT" + std::to_string(port);
  std::string value = GetEnv(name.c_str());
  // A destination name never holds a slash; anything that does is taken as a path.
  bool isPath = value.find('/') != std::string::npos;
  return {isPath, value};
}

}  // namespace

bool PrinterReady(int port, std::string* why) {
  std::string reason;
  bool ready = false;
  PrinterDestination dest = PrinterDestinationOf(port);
  if (dest.isPath) {
    // O_NONBLOCK: a device that would block on open (a parallel port, a FIFO without a
    // reader) is not ready, and the question must not hang the program.
    int fd = ::open(dest.target.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      ready = true;
    } else if (errno == ENXIO) {
      reason = dest.target + ": nothing is reading from it";
    } else if (errno != ENOENT) {
      reason = dest.target + ": " + ::strerror(errno);
    } else {
      // A file not there yet is ready when it could be created; asking must not create it.
      std::size_t slash = dest.target.rfind('/');
      std::string dir = slash == 0 ? std::string("/") : dest.target.substr(0, slash);
      ready = ::access(dir.c_str(), W_OK | X_OK) == 0;
      if (!ready) reason = dir + ": " + ::strerror(errno);
    }
  } else if (!LoadCups()) {
    reason = "the print library cannot be loaded: " + g_cupsLoadError;
  } else if (cups_dest_t* found = FindDest(dest.target); found == nullptr) {
    if (!ServiceReachable()) {
      reason = std::string("the print service (") + g_cups->cupsServer() + ") cannot be reached";
    } else {
      reason = dest.target.empty() ? std::string("there is no default print queue")
                                   : "there is no print queue " + dest.target;
    }
  } else {
    reason = DestNotReady(found);
    ready = reason.empty();
    g_cups->cupsFreeDests(1, found);
  }
  if (why != nullptr) *why = ready ? std::string() : reason;
  return ready;
}

bool OpenPrinterJob(int port, bool raw, std::string_view title, int columns) {
  if (g_job.open) ClosePrinterJob();
  g_job = Job{};
  g_lastError.clear();
  g_receipt = PrinterJobReceipt{};
  PrinterDestination dest = PrinterDestinationOf(port);
  g_job.isPath = dest.isPath;
  g_job.raw = raw;
  g_job.name = dest.target;
  if (dest.isPath) {
    g_job.fd = ::open(dest.target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (g_job.fd < 0) {
      g_lastError = dest.target + ": " + ::strerror(errno);
      return false;
    }
    g_job.open = true;
    IgnoreBrokenPipes();
    return true;
  }
  std::string label = DestLabel(dest.target);
  if (!LoadCups()) {
    g_lastError = "Cannot print to " + label + ": " + g_cupsLoadError;
    return false;
  }
  g_job.dest = FindDest(dest.target);
  if (g_job.dest == nullptr) {
    g_lastError = "No " + label + ": " + CupsReason();
    return false;
  }
  if (g_job.dest->name != nullptr) g_job.queue = g_job.dest->name;
  // The scheduler itself (a host or a local socket), which holds the destination.
  g_job.http = g_cups->httpConnect2(g_cups->cupsServer(), g_cups->ippPort(), nullptr, AF_UNSPEC,
                                    g_cups->cupsEncryption(), 1, 30000, nullptr);
  if (g_job.http == nullptr) {
    g_lastError = "Cannot reach " + label + ": " + CupsReason();
    FreeCups();
    return false;
  }
  g_job.info = g_cups->cupsCopyDestInfo(g_job.http, g_job.dest);
  if (g_job.info == nullptr) {
    g_lastError = label + " did not answer: " + CupsReason();
    FreeCups();
    return false;
  }
  std::string jobTitle(title.empty() ? std::string_view("FLYNOTE report") : title);
  int numOptions = 0;
  cups_option_t* options = nullptr;
  if (!raw) {
    numOptions = g_cups->cupsAddOption("cpi", std::to_string(CharactersPerInch(columns)).c_str(),
                                       numOptions, &options);
  }
  ipp_status_t created = g_cups->cupsCreateDestJob(g_job.http, g_job.dest, g_job.info, &g_job.jobId,
                                                   jobTitle.c_str(), numOptions, options);
  g_cups->cupsFreeOptions(numOptions, options);
  if (created > IPP_STATUS_OK_CONFLICTING) {
    g_lastError = label + " refused the job: " + CupsReason();
    FreeCups();
    return false;
  }
  const char* format = raw ? CUPS_FORMAT_RAW : CUPS_FORMAT_TEXT;
  if (g_cups->cupsStartDestDocument(g_job.http, g_job.dest, g_job.info, g_job.jobId,
                                    jobTitle.c_str(), format, 0, nullptr,
                                    1) != HTTP_STATUS_CONTINUE) {
    g_lastError = label + " refused the job: " + CupsReason();
    g_cups->cupsCancelDestJob(g_job.http, g_job.dest, g_job.jobId);
    FreeCups();
    return false;
  }
  g_job.open = true;
  IgnoreBrokenPipes();
  return true;
}

bool WritePrinterJob(std::string_view bytes) {
  if (!g_job.open || g_job.failed) return false;
  if (bytes.empty()) return true;
  if (g_job.isPath) {
    if (!WriteAll(g_job.fd, bytes.data(), bytes.size()))
      Fail("Writing to " + g_job.name + " failed: " + ::strerror(errno));
    return !g_job.failed;
  }
  // A plain-text job is read by CUPS as UTF-8: the report's code-page bytes are converted.
  std::string text = g_job.raw ? std::string(bytes) : Cp437TextToUtf8(bytes);
  if (g_cups->cupsWriteRequestData(g_job.http, text.data(), text.size()) != HTTP_STATUS_CONTINUE)
    Fail(DestLabel(g_job.name) + " stopped taking the job: " + CupsReason());
  return !g_job.failed;
}

bool ClosePrinterJob() {
  if (!g_job.open) return false;
  if (g_job.isPath) {
    if (::close(g_job.fd) != 0 && !g_job.failed)
      Fail("Writing to " + g_job.name + " failed: " + ::strerror(errno));
  } else {
    ipp_status_t status = g_cups->cupsFinishDestDocument(g_job.http, g_job.dest, g_job.info);
    if (status > IPP_STATUS_OK_CONFLICTING)
      Fail(DestLabel(g_job.name) + " failed the job: " + CupsReason());
    FreeCups();
  }
  bool ok = !g_job.failed;
  g_lastError = g_job.error;
  g_receipt = PrinterJobReceipt{};
  if (ok) {
    g_receipt.isPath = g_job.isPath;
    g_receipt.target = g_job.isPath ? g_job.name : g_job.queue;
    g_receipt.jobId = g_job.isPath ? 0 : g_job.jobId;
  }
  g_job = Job{};
  RestoreBrokenPipes();
  return ok;
}

bool PrinterJobOpen() { return g_job.open; }

std::string PrinterJobError() { return g_job.open ? g_job.error : g_lastError; }

PrinterJobReceipt LastPrinterJob() { return g_receipt; }

}  // namespace platform
