// The screen library reader's parts and slot state, for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/video.h"

namespace ui {

void CloseScreenLibrary(int slot);
bool ScreenLibraryOpen(int slot);
// Entries in the slot's directory; 0 when not open.
int ScreenLibraryCount(int slot);
// Closes and forgets every slot (start-up state).
void ResetScreenLibraries();

// The directory key of a name: cut to 8, upper-cased, padded with blanks.
std::string ScreenKey(std::string_view name);
// Binary search over `count` 15-byte directory entries for the key; the 0-based index or
// -1 when not found.
int FindScreenEntry(const std::uint8_t* directory, int count, std::string_view key);
// Six packed-decimal digits in three bytes, most significant first; -1 when a digit is bad.
long DecodePackedDecimal(const std::uint8_t* bytes);

// A screen record taken apart.
struct DecodedScreen {
  int top = 0, left = 0, bottom = 0, right = 0;  // 1-based, as stored
  int border = 0;
  std::uint8_t highlight = 0;
  std::uint8_t mode = 0;
  bool lightBar = false;
  std::vector<platform::Cell> cells;  // row by row; fewer than the rectangle's when damaged
  bool complete = false;              // every cell decoded
  std::size_t consumed = 0;           // bytes used, header and cell stream
  bool trailerValid = false;          // four trailer bytes follow the stream
  int barTop = 0, barLeft = 0, barBottom = 0, barRight = 0;
};
// Decodes a record; false when it has no "S", 3 signature or no valid rectangle. A damaged
// stream stops at the first item that would cross a row or run past the record.
bool DecodeScreenRecord(const std::uint8_t* record, std::size_t length, DecodedScreen* screen);
// Paints a record as ShowScreen does (origin override, full forms, light bar).
void PaintScreenRecord(const std::uint8_t* record, std::size_t length);

}  // namespace ui
