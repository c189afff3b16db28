// mklogbook DIR [FLIGHTS]: writes a realistic logbook of FLIGHTS flights (30,000 unless
// told) into DIR, for trying the program and measuring it on a lifetime of flying.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/mklogbook/logbook_maker.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: mklogbook DIRECTORY [FLIGHTS]\n");
    return 2;
  }
  mklogbook::LogbookShape shape;
  if (argc == 3) {
    shape.flights = std::atoi(argv[2]);
    if (shape.flights < 1) {
      std::fprintf(stderr, "mklogbook: FLIGHTS must be a positive number\n");
      return 2;
    }
  }
  std::string error = mklogbook::MakeLogbook(argv[1], FLYNOTE_SHARE_DIR, shape);
  if (!error.empty()) {
    std::fprintf(stderr, "mklogbook: %s\n", error.c_str());
    return 1;
  }
  std::printf("%d flights written to %s\n", shape.flights, argv[1]);
  return 0;
}
