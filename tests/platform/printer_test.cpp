// The CUPS library stays out of the program until the pilot prints to a CUPS destination:
// it and the libraries it pulls in would otherwise hold some 3 MiB from the first screen.
#include "platform/printer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

bool CupsMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  return text.find("libcups.so") != std::string::npos;
}

TEST(PrinterTest, CupsIsLoadedWhenAJobFirstNeedsIt) {
  // A path destination needs no CUPS.
  setenv("FLYNOTE_LPT1", "/dev/null", 1);
  EXPECT_TRUE(platform::PrinterReady(1));
  EXPECT_FALSE(CupsMapped()) << "the CUPS library was loaded before printing";
  // A queue on a scheduler that is not there: not ready, and now the library is in.
  setenv("CUPS_SERVER", "/nonexistent/flynote-cups.sock", 1);
  setenv("FLYNOTE_LPT1", "no_such_queue", 1);
  std::string why;
  EXPECT_FALSE(platform::PrinterReady(1, &why));
  EXPECT_EQ(why, "the print service (/nonexistent/flynote-cups.sock) cannot be reached");
  EXPECT_FALSE(platform::OpenPrinterJob(1, true, "test", 80));
  EXPECT_NE(platform::PrinterJobError().find("printer no_such_queue"), std::string::npos)
      << platform::PrinterJobError();
  EXPECT_TRUE(CupsMapped());
  unsetenv("CUPS_SERVER");
  unsetenv("FLYNOTE_LPT1");
}

// A path destination that is not ready says why, with the system's words.
TEST(PrinterTest, PathThatIsNotReadySaysWhy) {
  char dir[] = "/tmp/printer_whyXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string fifo = std::string(dir) + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    bool ready;
    std::string why;
  };
  const Case cases[] = {
      {"/dev/null", true, ""},
      {std::string(dir) + "/new.txt", true, ""},
      {std::string(dir) + "/no/such/out.txt", false,
       std::string(dir) + "/no/such: No such file or directory"},
      {dir, false, std::string(dir) + ": Is a directory"},
      {fifo, false, fifo + ": nothing is reading from it"},
  };
  for (const Case& c : cases) {
    setenv("FLYNOTE_LPT1", c.path.c_str(), 1);
    std::string why = "unchanged";
    EXPECT_EQ(platform::PrinterReady(1, &why), c.ready) << c.path;
    EXPECT_EQ(why, c.why) << c.path;
  }
  unsetenv("FLYNOTE_LPT1");
  unlink(fifo.c_str());
  rmdir(dir);
}

}  // namespace
