// mklogbook [--one-by-one] DIR [FLIGHTS]: writes a realistic logbook of FLIGHTS flights
// (30,000 unless told) into DIR, for trying the program and measuring it on a lifetime of
// flying.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/mklogbook/logbook_maker.h"

namespace {

constexpr const char* kUsage =
    "usage: mklogbook [--one-by-one] DIRECTORY [FLIGHTS]\n"
    "\n"
    "Writes a pilot's logbook of FLIGHTS flights (30000 unless told) into DIRECTORY,\n"
    "replacing a logbook there: PILOT.TBL, AIRCRAFT.TBL, FLIGHT.TBL, their indexes and\n"
    "FLIGHT.CFG. The same FLIGHTS give the same logbook.\n"
    "\n"
    "  --one-by-one  enter the flights one by one, as a pilot does with F3: the index\n"
    "                of the empty logbook is kept while each flight is appended in date\n"
    "                order (otherwise the flights go in first and the index is built\n"
    "                once over them). The append times are reported.\n"
    "  --help        this text\n";

// Mean of the append times of flights [from, to), in microseconds.
double Mean(const std::vector<double>& t, std::size_t from, std::size_t to) {
  // Mean needs to <= t.size(), as the indexes are not checked. An empty range gives 0 instead of a
  // division by zero.
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += t[i];
  return to > from ? sum / static_cast<double>(to - from) : 0;
}

}  // namespace

// Exit codes: 0 for success or help, 1 when the logbook could not be written, 2 for a wrong
// command line.
int main(int argc, char** argv) {
  mklogbook::LogbookShape shape;
  std::vector<const char*> args;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Options may stand before, between or after the other arguments. A lone "-" counts as a
    // directory name, while a negative count such as -5 is refused as an unknown option.
    if (std::strcmp(argv[i], "--one-by-one") == 0) {
      shape.oneByOne = true;
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      std::fprintf(stderr, "mklogbook: unknown option %s\n\n%s", argv[i], kUsage);
      return 2;
    } else {
      args.push_back(argv[i]);
    }
  }
  if (args.empty() || args.size() > 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (args.size() == 2) {
    char* end = nullptr;
    long n = std::strtol(args[1], &end, 10);
    // Refuses text without digits, trailing characters as in 300x, and numbers out of range. On
    // overflow strtol returns the largest or smallest long, which the range check catches as well.
    if (end == args[1] || *end != '\0' || n < 1 || n > 2000000) {
      std::fprintf(stderr, "mklogbook: FLIGHTS must be a number from 1 to 2000000\n");
      return 2;
    }
    shape.flights = static_cast<int>(n);
  }
  std::vector<double> micros;
  // The vector is filled in both modes, but its times are reported only for --one-by-one.
  shape.appendMicros = &micros;
  std::string error = mklogbook::MakeLogbook(args[0], FLYNOTE_SHARE_DIR, shape);
  if (!error.empty()) {
    std::fprintf(stderr, "mklogbook: %s\n", error.c_str());
    return 1;
  }
  std::printf("%d flights written to %s%s\n", shape.flights, args[0],
              shape.oneByOne ? ", one by one with the index kept" : "");
  if (shape.oneByOne && micros.size() == static_cast<std::size_t>(shape.flights)) {
    // At most 1000 flights from each end are compared. With 1500 flights the two groups share
    // flights 500 to 999; with fewer than 1000 they are the same.
    std::size_t n = micros.size(), k = n < 1000 ? n : 1000;
    std::printf(
        "append with the index kept: first %zu flights %.1f us each, last %zu %.1f us each\n", k,
        Mean(micros, 0, k), k, Mean(micros, n - k, n));
  }
  return 0;
}
