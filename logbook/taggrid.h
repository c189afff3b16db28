// The tag grid: the flight form's time grid (flight fields 16 to 58) as cells A1 to K5, the
// map between cells and fields that the table of flight fields gives (a field's role is
// its column, its condition its row), and the window that edits the flight configuration
// (logbook/flightcfg.h) cell by cell.
#pragma once

#include <cstdint>

#include "logbook/catalogue.h"

namespace logbook {

// The grid fields, in row order: A1, C1..K1 (16..25), A2, C2..K2 (26..35), C3..F3 (36..39),
// B4, C4..K4 (40..49), B5, C5..E5, G5..K5 (50..58).
inline constexpr int kFirstGridField = kFieldLandingsDay;
inline constexpr int kLastGridField = kFieldCustom5Simulated;
inline constexpr int kGridFields = kLastGridField - kFirstGridField + 1;  // 43

// The grid: rows 1 Day, 2 Night, 3 X-Country, 4 Actual, 5 Simulated; columns 1 (A)
// landings, 2 (B) approaches, 3..6 (C..F) PIC, SIC, DUAL, SOLO, 7..11 (G..K) the custom
// columns. Cell of grid field f; false (nothing set) outside 16..58.
bool GridCellOf(int field, int* row, int* column);
// The field of a cell; 0 for the cells that do not exist and outside the grid.
int GridFieldAt(int row, int column);
// The cell's name ("A1" .. "K5") of grid field f; empty outside 16..58.
const char* GridCellName(int field);
// The int32 variable of grid field f in logbook::Flight (packed: not aligned, so read and
// write it with memcpy or the two procedures below); nullptr outside 16..58.
void* GridFieldVariable(int field);
// Its value; 0 outside 16..58.
std::int32_t GridFieldValue(int field);
void SetGridFieldValue(int field, std::int32_t value);
// Columns A and B hold counts, the others durations.
bool GridFieldIsCount(int field);

// The tag grid window over the flight configuration (flight form F10): moves, edits the
// cells' Enter targets, fill modes and constants, and writes FLIGHT.CFG when it closes
// (Esc).
void TagGridWindow();

}  // namespace logbook
