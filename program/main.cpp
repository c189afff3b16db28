/*
 * Hands the command line to RunProgram in terminal mode, returning its code.
 */
#include "program/program.h"

int main(int argc, char** argv) { return program::RunProgram(argc, argv, true); }
