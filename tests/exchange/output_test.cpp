// Where the exports go: a file replaced whole and never through a planted link, a pipe or
// device written into, standard output for "-", a directory refused; and what a
// spreadsheet would take for a formula written so that it comes back as it was.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "exchange/exchange_csv.h"
#include "exchange/export_sqlite.h"
#include "platform/text.h"
#include "program/program.h"
#include "tests/exchange/exchange_test_support.h"

namespace {

using namespace exchangetest;

// Reads a named pipe to its end on a thread of its own.
class PipeReader {
 public:
  explicit PipeReader(const std::string& path)
      : thread_([this, path] {
          int fd = ::open(path.c_str(), O_RDONLY);
          char buffer[4096];
          ssize_t n;
          while (fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0) got_.append(buffer, n);
          if (fd >= 0) ::close(fd);
        }) {}
  std::string Join() {
    thread_.join();
    return got_;
  }

 private:
  std::string got_;
  std::thread thread_;
};

// Runs a command with standard output and standard error going to files; answers the
// exit status.
int RunCaptured(std::vector<std::string> args, const fs::path& out, const fs::path& err) {
  args.insert(args.begin(), {"flynote", "--home", fs::current_path().string()});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  std::fflush(stdout);
  std::fflush(stderr);
  int savedOut = ::dup(STDOUT_FILENO), savedErr = ::dup(STDERR_FILENO);
  int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(o, STDOUT_FILENO);
  ::dup2(e, STDERR_FILENO);
  int code = program::RunProgram(static_cast<int>(argv.size()), argv.data(), false);
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(savedOut, STDOUT_FILENO);
  ::dup2(savedErr, STDERR_FILENO);
  for (int fd : {savedOut, savedErr, o, e}) ::close(fd);
  store::CloseDatabases();
  return code;
}

class ExportOutputTest : public ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    FlightRecord f = MakeFlight(Day(2024, 1, 1), "N1", "KBOS", "KPVD", 90);
    f.Remarks.assign("=1+1");
    PutLogbook({f}, {MakeAircraft("N1", "C152", "AIR", "SEL")});
  }
  bool ExportCsv(const std::string& file, std::string* error) {
    exchange::ExportResult r;
    return exchange::ExportCsv(file, exchange::CsvFormat::Flynote, &r, error);
  }
  bool ExportSqlite(const std::string& file, std::string* error) {
    exchange::SqliteExportResult r;
    return exchange::ExportSqlite(file, &r, error);
  }
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) {
      std::string name = e.path().filename();
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) names.push_back(name);
    }
    return names;
  }
};

TEST_F(ExportOutputTest, ExportsGoIntoANamedPipeAndADeviceStaysADevice) {
  std::string error;
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  {
    PipeReader reader((dir_ / "pipe").string());
    bool ok = ExportCsv((dir_ / "pipe").string(), &error);
    std::string got = reader.Join();
    EXPECT_TRUE(ok) << error;
    EXPECT_EQ(got.rfind("FLYNOTE Logbook,1", 0), 0u) << got.substr(0, 40);
    EXPECT_NE(got.find("'=1+1"), std::string::npos);
  }
  {
    PipeReader reader((dir_ / "pipe").string());
    bool ok = ExportSqlite((dir_ / "pipe").string(), &error);
    std::string got = reader.Join();
    EXPECT_TRUE(ok) << error;
    EXPECT_EQ(got.rfind("SQLite format 3", 0), 0u);
  }
  EXPECT_TRUE(fs::is_fifo(dir_ / "pipe"));
  EXPECT_TRUE(ExportCsv("/dev/null", &error)) << error;
  EXPECT_TRUE(ExportSqlite("/dev/null", &error)) << error;
  struct stat st;
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(ExportOutputTest, APlantedTemporaryLinkIsNotWrittenThroughAndADirectoryIsRefused) {
  WriteText(dir_ / "victim", "precious");
  for (const char* target : {"out.csv", "out.db"}) {
    for (std::string name :
         {std::string(target) + ".tmp",
          std::string(target) + ".flynote-" + std::to_string(::getpid()) + ".tmp"}) {
      fs::create_symlink(dir_ / "victim", dir_ / name);
    }
  }
  std::string error;
  EXPECT_TRUE(ExportCsv((dir_ / "out.csv").string(), &error)) << error;
  EXPECT_TRUE(ExportSqlite((dir_ / "out.db").string(), &error)) << error;
  EXPECT_EQ(ReadText(dir_ / "victim"), "precious");
  EXPECT_EQ(ReadText(dir_ / "out.csv").rfind("FLYNOTE Logbook,1", 0), 0u);
  EXPECT_EQ(ReadText(dir_ / "out.db").rfind("SQLite format 3", 0), 0u);

  fs::create_directory(dir_ / "folder");
  EXPECT_FALSE(ExportCsv((dir_ / "folder").string(), &error));
  EXPECT_EQ(error, (dir_ / "folder").string() + ": Is a directory");
  EXPECT_FALSE(ExportSqlite((dir_ / "folder").string(), &error));
  EXPECT_EQ(error, (dir_ / "folder").string() + ": Is a directory");
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
}

TEST_F(ExportOutputTest, DashIsStandardOutputForTheCsvOnly) {
  fs::path out = dir_ / "stdout.txt", err = dir_ / "stderr.txt";
  EXPECT_EQ(RunCaptured({"--export-csv", "-"}, out, err), 0);
  EXPECT_EQ(ReadText(out).rfind("FLYNOTE Logbook,1", 0), 0u);
  EXPECT_EQ(ReadText(err),
            "1 flights and 1 aircraft written to standard output (flynote format)\n");
  EXPECT_FALSE(fs::exists(dir_ / "-"));

  EXPECT_EQ(RunCaptured({"--export-sqlite", "-"}, out, err), 2);
  EXPECT_NE(ReadText(err).find("a database needs a file name"), std::string::npos) << ReadText(err);
  EXPECT_EQ(ReadText(out), "");

  // Output that cannot be written: no "written" line, the reason, exit status 1.
  if (fs::exists("/dev/full")) {
    EXPECT_EQ(RunCaptured({"--export-csv", "/dev/full"}, out, err), 1);
    EXPECT_EQ(ReadText(out), "");
    EXPECT_EQ(ReadText(err), "flynote: export failed: /dev/full: No space left on device\n");
  }
  EXPECT_FALSE(fs::exists(dir_ / "-"));
}

TEST_F(ExportOutputTest, FormulaLikeTextsAreWrittenAsTextAndComeBackAsTheyWere) {
  const std::vector<std::string> remarks = {"=1+1",   "'=1+1", "''=1+1",     "+44 20 7946",
                                            "-5 kts", "@home", "'quoted'",   "plain text",
                                            "-",      "'",     "=SUM(A1:A9)"};
  std::vector<FlightRecord> flights;
  for (std::size_t i = 0; i < remarks.size(); ++i) {
    FlightRecord f = MakeFlight(Day(2024, 2, static_cast<int>(i + 1)), "N1", "KBOS", "KPVD", 60);
    f.Remarks.assign(remarks[i]);
    flights.push_back(f);
  }
  for (exchange::CsvFormat format :
       {exchange::CsvFormat::Flynote, exchange::CsvFormat::MyFlightbook,
        exchange::CsvFormat::ForeFlight}) {
    SCOPED_TRACE(exchange::CsvFormatName(format));
    EraseLogbook();
    PutLogbook(flights, {MakeAircraft("N1", "C152", "AIR", "SEL")});
    exchange::ExportResult er;
    std::string error;
    ASSERT_TRUE(exchange::ExportCsv((dir_ / "x.csv").string(), format, &er, &error)) << error;
    std::string text = ReadText(dir_ / "x.csv");
    EXPECT_NE(text.find(",'=1+1"), std::string::npos);
    EXPECT_NE(text.find(",'''=1+1"), std::string::npos);
    EXPECT_NE(text.find(",'-5 kts"), std::string::npos);
    EXPECT_NE(text.find(",'quoted'"), std::string::npos);
    EXPECT_EQ(text.find(",''quoted'"), std::string::npos);
    EXPECT_EQ(text.find("'2024"), std::string::npos);  // dates are no text cells

    EraseLogbook();
    PutLogbook({}, {});
    exchange::ImportResult ir;
    ASSERT_EQ(exchange::ImportCsv((dir_ / "x.csv").string(), false, &ir, &error),
              exchange::kImportDone)
        << error << (ir.errors.empty() ? "" : ir.errors[0]);
    std::vector<FlightRecord> back = FlightsOnFile();
    ASSERT_EQ(back.size(), remarks.size());
    for (std::size_t i = 0; i < remarks.size(); ++i) {
      EXPECT_EQ(platform::TrimBlanksRight(back[i].Remarks.view()), remarks[i]);
    }
  }
}

}  // namespace
