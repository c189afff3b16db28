// The DOS directory search (find first / find next) over one host directory.
//
// A search names a directory (a DOS path, resolved like every other file name) and a
// wildcard for the entries in it. Entries are seen by their DOS names: upper case, a name of
// one to eight characters and an optional extension of one to three after a ".", at most 12
// characters in all. A host entry without such a form (too long, several dots, a blank or a
// character DOS forbids, a non-ASCII byte) is invisible, as it would be to DOS; so are "."
// and "..". When two host entries differ only in case, the one that sorts first (the
// upper-case spelling, which the file layer also prefers) is the one listed.
//
// Attributes stand for the host's state: directory for a directory, read-only when the
// owner may not write, hidden for a name beginning with ".", system for any entry that is
// neither a plain file nor a directory (device, socket, pipe), archive for every plain file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr unsigned kAttrReadOnly = 0x01;
inline constexpr unsigned kAttrHidden = 0x02;
inline constexpr unsigned kAttrSystem = 0x04;
inline constexpr unsigned kAttrVolumeLabel = 0x08;
inline constexpr unsigned kAttrDirectory = 0x10;
inline constexpr unsigned kAttrArchive = 0x20;
inline constexpr unsigned kAttrAnyFile = 0x3F;

// DOS error codes of the search.
inline constexpr int kDosNoMoreFiles = 18;

struct DirEntry {
  std::string name;       // the DOS name, e.g. "REPORT.RDF"
  unsigned attr = 0;      // kAttr... bits
  std::int64_t size = 0;  // bytes; 0 for a directory
};

// The state of one search, filled by FindFirst. The matches are taken when the search
// starts (in name order), so entries created or removed afterwards do not disturb it.
struct DirSearch {
  std::vector<DirEntry> matches;
  std::size_t next = 0;
};

// Starts a search for `dosPattern`: an optional directory part ending in "\" (or a drive
// "X:") followed by a wildcard. As DOS does, plain, read-only and archive entries are always
// found; hidden, system and directory entries only when `attrSet` holds their bit. Returns
// 0 with the first match in `entry`, 18 when nothing matches, or the DOS code of a
// directory that cannot be read (3 path not found, 5 access denied, 15 invalid drive).
int FindFirst(std::string_view dosPattern, unsigned attrSet, DirSearch* search, DirEntry* entry);
// The next match: 0, or 18 when there are no more.
int FindNext(DirSearch* search, DirEntry* entry);

}  // namespace platform
