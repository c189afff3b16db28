// Printing through CUPS, on a scheduler of the test's own: cupsd with its configuration,
// spool and socket in a temporary directory, the program pointed at it with CUPS_SERVER.
// A raw queue delivers the bytes exactly as a printer port would get them (its device is
// the socket backend into a file the test writes: the scheduler's file device takes no raw
// jobs); a cups-pdf queue makes a PDF of a plain-text job, read back with pdftotext.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/printer.h"
#include "reports/pagewriter.h"
#include "services/config.h"
#include "services/destination.h"
#include "tests/logbook/logbook_test_support.h"

namespace {

namespace fs = std::filesystem;
using logbooktest::ReadBytes;

// A shell command's output and errors.
std::string Shell(const std::string& command) { return flynotetest::RunCommand(command + " 2>&1"); }

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// One scheduler for the test program.
struct Scheduler {
  fs::path dir;
  pid_t pid = -1;
  std::string pdfQueue;
  fs::path pdfConfig;
  std::string error;

  bool Start() {
    if (geteuid() != 0) {
      error = "the test scheduler must run as root (cups-pdf needs root)";
      return false;
    }
    if (!fs::exists("/usr/sbin/cupsd") || !fs::exists("/usr/lib/cups/backend/cups-pdf")) {
      error = "cups and printer-driver-cups-pdf are not installed (.ci/deps)";
      return false;
    }
    char templ[] = "/tmp/flynote-cupsd-XXXXXX";
    if (mkdtemp(templ) == nullptr) return false;
    dir = templ;
    fs::permissions(dir, fs::perms(0755));
    for (const char* sub : {"etc/ppd", "spool/tmp", "cache", "state", "log", "out/pdf"})
      fs::create_directories(dir / sub);
    fs::permissions(dir / "spool/tmp", fs::perms(01777));
    fs::permissions(dir / "out", fs::perms(01777));
    fs::permissions(dir / "out/pdf", fs::perms(0777));
    std::string d = dir.string();
    WriteText(dir / "etc/cupsd.conf", "Listen " + d +
                                          "/cups.sock\nLogLevel debug\nWebInterface No\n"
                                          "Browsing No\nDefaultAuthType None\n"
                                          "<Location />\n  Order allow,deny\n  Allow all\n"
                                          "</Location>\n");
    WriteText(dir / "etc/cups-files.conf",
              "ServerRoot " + d + "/etc\nRequestRoot " + d + "/spool\nTempDir " + d +
                  "/spool/tmp\nCacheDir " + d + "/cache\nStateDir " + d +
                  "/state\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nErrorLog " + d +
                  "/log/error_log\nAccessLog " + d + "/log/access_log\nPageLog " + d +
                  "/log/page_log\nSystemGroup root\nUser lp\nGroup lp\nSandboxing Relaxed\n");
    pid = fork();
    if (pid == 0) {
      std::string conf = d + "/etc/cupsd.conf", files = d + "/etc/cups-files.conf";
      execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    setenv("CUPS_SERVER", (d + "/cups.sock").c_str(), 1);
    for (int i = 0; i < 100; ++i) {
      if (fs::exists(dir / "cups.sock") &&
          Shell("lpstat -r").find("is running") != std::string::npos)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (Shell("lpstat -r").find("is running") == std::string::npos) {
      error = "cupsd did not start: " + ReadBytes(d + "/log/error_log");
      return false;
    }
    // cups-pdf reads the configuration named after its device URI from /etc/cups only. The
    // queue turns PDF into PostScript with pdftocairo, which keeps the text searchable.
    pdfQueue = "flynote_pdf_" + std::to_string(getpid());
    pdfConfig = "/etc/cups/cups-pdf-" + pdfQueue + ".conf";
    WriteText(pdfConfig, "Out " + d + "/out/pdf\nAnonDirName " + d + "/out/pdf\nLabel 0\n");
    std::string made = Shell(
        "lpadmin -p " + pdfQueue + " -v cups-pdf:/" + pdfQueue +
        " -P /usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd -o pdftops-renderer-default=pdftocairo -E");
    if (Shell("lpstat -p " + pdfQueue).find("is idle") == std::string::npos) {
      error = "the cups-pdf queue was not made: " + made;
      return false;
    }
    return true;
  }

  void Stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status = 0;
      waitpid(pid, &status, 0);
      pid = -1;
    }
    std::error_code ec;
    if (!pdfConfig.empty()) {
      fs::remove(pdfConfig, ec);
      fs::remove("/var/log/cups/cups-pdf-" + pdfQueue + "_log", ec);
    }
    if (!dir.empty()) fs::remove_all(dir, ec);
    unsetenv("CUPS_SERVER");
  }
};

Scheduler g_scheduler;

// A printer on a TCP port: what arrives is written to the file once the sender closes.
class PortListener {
 public:
  bool Listen() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 4) != 0)
      return false;
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
    return true;
  }
  int port() const { return port_; }
  // The bytes of the first connection, once it closed (empty after 30 s).
  std::string Wait() {
    if (thread_.joinable()) thread_.join();
    return received_;
  }
  ~PortListener() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }

 private:
  void Serve() {
    pollfd p{fd_, POLLIN, 0};
    for (int waited = 0; waited < 300 && !stop_; ++waited) {
      if (poll(&p, 1, 100) > 0) break;
    }
    if (stop_ || !(p.revents & POLLIN)) return;
    int c = accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    char buf[4096];
    for (;;) {
      ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) break;
      received_.append(buf, static_cast<std::size_t>(n));
    }
    close(c);
  }
  int fd_ = -1;
  int port_ = 0;
  bool stop_ = false;
  std::thread thread_;
  std::string received_;
};

class CupsTest : public logbooktest::LogbookTest {
 protected:
  static void SetUpTestSuite() {
    if (!g_scheduler.Start()) g_scheduler.Stop();
  }
  static void TearDownTestSuite() { g_scheduler.Stop(); }
  void SetUp() override {
    LogbookTest::SetUp();
    ASSERT_TRUE(g_scheduler.error.empty()) << g_scheduler.error;
  }
  void TearDown() override {
    unsetenv("FLYNOTE_LPT1");
    LogbookTest::TearDown();
  }
  // The text of the PDF the cups-pdf queue makes of the job (waited for up to 30 s); the
  // file is taken away, for the next job's.
  static std::string PdfText() {
    for (int i = 0; i < 300; ++i) {
      for (const auto& e : fs::directory_iterator(g_scheduler.dir / "out/pdf")) {
        if (e.path().extension() != ".pdf") continue;
        std::string text;
        for (int k = 0; k < 50; ++k) {  // still being written while it does not parse
          text = Shell("pdftotext -layout '" + e.path().string() + "' -");
          if (text.find("Error") == std::string::npos && !ui::TrimRight(text).empty()) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        fs::remove(e.path());
        return text;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "no PDF appeared: "
                  << ReadBytes((g_scheduler.dir / "log/error_log").string()).substr(0, 4000);
    return {};
  }
  // A short report on printer 1.
  static void PrintSheet() {
    reports::SetReportTitle("TALLY SHEET");
    reports::OpenReport(services::kDestPrinter1, 80, 0, 4, "LOG.TXT");
    reports::WriteReportRule('=', 76);
    reports::PutReportText(0, "JANE Q. AVIATOR");
    reports::PutReportText(65, "TALLY SHEET");
    reports::WriteReportLine();
    reports::WriteReportRule('=', 76);
    reports::PutReportText(0, "PIC");
    reports::PutReportText(6, "      1.0");
    reports::WriteReportLine();
    reports::CloseReport();
  }
};

TEST_F(CupsTest, RawQueueGetsTheBytesOfThePrinterPort) {
  PortListener printer;
  ASSERT_TRUE(printer.Listen());
  std::string queue = "flynote_raw";
  Shell("lpadmin -p " + queue + " -v socket://127.0.0.1:" + std::to_string(printer.port()) + " -E");
  setenv("FLYNOTE_LPT1", queue.c_str(), 1);
  EXPECT_TRUE(platform::PrinterReady(1));
  // The printer's codes are sent, so the job is raw.
  services::Config->NormalWidth[0] = 80;
  services::Config->CanCompress[0] = 1;
  services::Config->CompressedWidth[0] = 132;
  services::Config->CompressCodes[0] = "27, 15";
  services::Config->ResetCodes[0] = "18,27,64";
  reports::OpenReport(services::kDestPrinter1, 132, 0, 4, "LOG.TXT");
  reports::PutReportText(0, "first line");
  reports::WriteReportLine();
  reports::EndReportPage();
  reports::WriteReportRule('-', 3);
  reports::CloseReport();
  ASSERT_FALSE(reports::ReportFailed()) << reports::ReportFailureText();
  EXPECT_EQ(printer.Wait(), "\x1b\x0f    first line\r\n\f\r\n    ---\r\n\x12\x1b\x40\f");
}

TEST_F(CupsTest, PlainTextJobBecomesAPdfOnTheCupsPdfQueue) {
  setenv("FLYNOTE_LPT1", g_scheduler.pdfQueue.c_str(), 1);
  EXPECT_TRUE(platform::PrinterReady(1));
  // No codes: a plain-text job, laid out by CUPS.
  services::Config->NormalWidth[0] = 80;
  services::Config->CanCompress[0] = 0;
  PrintSheet();
  ASSERT_FALSE(reports::ReportFailed()) << reports::ReportFailureText();
  // The pilot is told the queue and the job number the service gave.
  platform::PrinterJobReceipt job = platform::LastPrinterJob();
  EXPECT_FALSE(job.isPath);
  EXPECT_EQ(job.target, g_scheduler.pdfQueue);
  EXPECT_GT(job.jobId, 0);
  EXPECT_EQ(reports::ReportDoneText(), "Report sent to Printer-1, queue " + g_scheduler.pdfQueue +
                                           ", as job " + std::to_string(job.jobId) + ": 4 lines.");
  std::string text = PdfText();
  EXPECT_NE(text.find("JANE Q. AVIATOR"), std::string::npos) << text;
  EXPECT_NE(text.find("TALLY SHEET"), std::string::npos) << text;
  EXPECT_NE(text.find("PIC"), std::string::npos) << text;
  EXPECT_NE(text.find("1.0"), std::string::npos) << text;
  EXPECT_NE(text.find("===="), std::string::npos) << text;
}

TEST_F(CupsTest, WideReportLineStaysOnePrintedLine) {
  setenv("FLYNOTE_LPT1", g_scheduler.pdfQueue.c_str(), 1);
  services::Config->NormalWidth[0] = 132;
  services::Config->CanCompress[0] = 0;
  reports::OpenReport(services::kDestPrinter1, 132, 0, 0, "LOG.TXT");
  reports::PutReportText(0, "LEFTEND");
  reports::PutReportText(124, "RIGHTEND");
  reports::WriteReportLine();
  reports::CloseReport();
  ASSERT_FALSE(reports::ReportFailed()) << reports::ReportFailureText();
  std::string text = PdfText();
  std::size_t left = text.find("LEFTEND");
  ASSERT_NE(left, std::string::npos) << text;
  std::size_t end = text.find('\n', left);
  EXPECT_NE(text.substr(left, end - left).find("RIGHTEND"), std::string::npos)
      << "the 132-column line was wrapped:\n"
      << text;
}

TEST_F(CupsTest, ReadinessAndRefusedJobs) {
  Shell("lpadmin -p flynote_stopped -v socket://127.0.0.1:9 -E");
  Shell("cupsdisable flynote_stopped");
  Shell("lpadmin -p flynote_rejecting -v socket://127.0.0.1:9 -E");
  Shell("cupsreject flynote_rejecting");
  struct Case {
    const char* queue;
    bool ready;
    const char* why;  // how the reason starts (the service may add its own message)
  };
  const Case cases[] = {
      {g_scheduler.pdfQueue.c_str(), true, ""},
      {"flynote_stopped", false, "queue flynote_stopped is stopped"},
      {"flynote_rejecting", false, "queue flynote_rejecting is not accepting jobs"},
      {"no_such_queue", false, "there is no print queue no_such_queue"},
  };
  for (const Case& c : cases) {
    setenv("FLYNOTE_LPT1", c.queue, 1);
    std::string why;
    EXPECT_EQ(platform::PrinterReady(1, &why), c.ready) << c.queue;
    EXPECT_EQ(why.substr(0, std::string(c.why).size()), c.why) << c.queue << ": " << why;
    if (*c.why == '\0') {
      EXPECT_EQ(why, "") << c.queue;
    }
  }
  // No default destination on this scheduler: unset is not ready.
  unsetenv("FLYNOTE_LPT1");
  std::string why;
  EXPECT_FALSE(platform::PrinterReady(1, &why));
  EXPECT_EQ(why, "there is no default print queue");

  // A job the scheduler refuses is reported in an ERROR box, not dropped in silence.
  setenv("FLYNOTE_LPT1", "flynote_rejecting", 1);
  platform::PressKeys({"Enter"});
  PrintSheet();
  EXPECT_TRUE(reports::ReportFailed());
  EXPECT_NE(reports::ReportFailureText().find("Printer-1 did not take the report"),
            std::string::npos)
      << reports::ReportFailureText();
  EXPECT_EQ(console_.CountShowing("ERROR  -"), 1);
}

}  // namespace
