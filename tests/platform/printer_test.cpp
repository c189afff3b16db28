// The CUPS library stays out of the program until the pilot prints to a CUPS destination:
// it and the libraries it pulls in would otherwise hold some 3 MiB from the first screen.
#include "platform/printer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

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
  EXPECT_FALSE(platform::PrinterReady(1));
  EXPECT_FALSE(platform::OpenPrinterJob(1, true, "test", 80));
  EXPECT_NE(platform::PrinterJobError().find("printer no_such_queue"), std::string::npos)
      << platform::PrinterJobError();
  EXPECT_TRUE(CupsMapped());
  unsetenv("CUPS_SERVER");
  unsetenv("FLYNOTE_LPT1");
}

}  // namespace
