// Screen libraries: named, ready-made screens (cells in a run-length stream), painted into
// video memory by name, optionally followed by a light-bar choice over their options.
//
// Libraries live in files opened into slots 1..10, or in memory (the linked library).
// docs/screen_library.md gives the byte layout. Failures print a line beginning "ERROR"
// on the console text channel and the caller goes on with whatever is on the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ui {

inline constexpr int kScreenSlots = 10;
inline constexpr int kLibraryHeaderSize = 46;
inline constexpr int kDirectoryEntrySize = 15;
inline constexpr int kMaxDirectoryEntries = 100;
inline constexpr int kFirstRecordOffset =
    kLibraryHeaderSize + kMaxDirectoryEntries * kDirectoryEntrySize;
inline constexpr int kMaxScreenRecord = 4000;

// A library image in memory.
struct ScreenLibraryImage {
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
};
// The library linked into the program (the main menu's screens).
ScreenLibraryImage LinkedScreenLibrary();

// Loads the header and directory of a library file into the slot (closing it first). With
// keepOpen the file stays open for every later ShowScreen.
void OpenScreenLibrary(int slot, std::string_view fileName, bool keepOpen);

// Whether a library image is whole: its header and directory fit, the directory is in key
// order, and every record lies inside the image and decodes completely. `required` names
// screens that must be in it (nullptr-terminated; may be nullptr).
bool ScreenLibrarySound(ScreenLibraryImage library, const char* const* required);

// Paints the named screen of the slot's library and runs its light bar.
void ShowScreen(int slot, std::string_view name);
// The same for a library in memory; nothing is read from disk.
void ShowLinkedScreen(ScreenLibraryImage library, std::string_view name);

}  // namespace ui
