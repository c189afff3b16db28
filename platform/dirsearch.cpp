#include "platform/dirsearch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "platform/dirsearch_internal.h"
#include "platform/files.h"
#include "platform/text.h"

namespace platform {

namespace {

bool ForbiddenInDosName(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return true;
  return std::strchr("\"*+,/:;<=>?[\\]|", c) != nullptr;
}

// The 11-character form DOS compares: the name part padded to 8, the extension to 3.
// A wildcard's "*" fills the rest of its part with "?". A leading "." belongs to the name
// part (the host's hidden files).
std::string CompareForm(std::string_view text, bool wildcard) {
  std::string base, ext;
  std::size_t start = (!text.empty() && text[0] == '.') ? 1 : 0;
  std::size_t dot = text.find('.', start);
  std::string_view basePart = text.substr(0, dot);
  std::string_view extPart =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  auto expand = [wildcard](std::string_view part, std::size_t width) {
    std::string out;
    for (char c : part) {
      if (out.size() >= width) break;
      if (wildcard && c == '*') {
        out.append(width - out.size(), '?');
        break;
      }
      out += AsciiUpper(c);
    }
    out.append(width - out.size(), ' ');
    return out;
  };
  return expand(basePart, 8) + expand(extPart, 3);
}

unsigned AttributesOf(const std::string& hostName, const struct stat& st) {
  unsigned attr = 0;
  if (S_ISDIR(st.st_mode))
    attr |= kAttrDirectory;
  else if (S_ISREG(st.st_mode))
    attr |= kAttrArchive;
  else
    attr |= kAttrSystem;
  if ((st.st_mode & S_IWUSR) == 0) attr |= kAttrReadOnly;
  if (!hostName.empty() && hostName[0] == '.') attr |= kAttrHidden;
  return attr;
}

// DOS finds an entry with a hidden, system or directory bit only when the search asks for
// that bit; the other bits never keep an entry out.
bool AttributesAllowed(unsigned attr, unsigned attrSet) {
  unsigned special = attr & (kAttrHidden | kAttrSystem | kAttrDirectory);
  return (special & ~attrSet) == 0;
}

}  // namespace

bool DosNameOf(std::string_view hostName, std::string* dosName) {
  if (hostName.empty() || hostName.size() > 12 || hostName == "." || hostName == "..") return false;
  std::size_t start = hostName[0] == '.' ? 1 : 0;
  std::size_t dot = std::string_view::npos;
  for (std::size_t i = start; i < hostName.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(hostName[i]);
    if (c == '.') {
      if (dot != std::string_view::npos) return false;
      dot = i;
    } else if (ForbiddenInDosName(c)) {
      return false;
    }
  }
  std::size_t baseLen = dot == std::string_view::npos ? hostName.size() : dot;
  std::size_t extLen = dot == std::string_view::npos ? 0 : hostName.size() - dot - 1;
  if (baseLen == start || baseLen > 8 || extLen > 3) return false;
  if (dot != std::string_view::npos && extLen == 0) return false;
  std::string name(hostName);
  for (char& c : name) c = AsciiUpper(c);
  *dosName = name;
  return true;
}

bool MatchesWildcard(std::string_view wildcard, std::string_view dosName) {
  std::string pattern = CompareForm(wildcard, true);
  std::string name = CompareForm(dosName, false);
  for (std::size_t i = 0; i < pattern.size(); ++i)
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  return true;
}

int FindFirst(std::string_view dosPattern, unsigned attrSet, DirSearch* search, DirEntry* entry) {
  search->matches.clear();
  search->next = 0;
  std::size_t cut = dosPattern.find_last_of("\\/");
  if (cut == std::string_view::npos && dosPattern.size() >= 2 && dosPattern[1] == ':') cut = 1;
  std::string_view dirPart =
      cut == std::string_view::npos ? std::string_view() : dosPattern.substr(0, cut + 1);
  std::string_view wildcard =
      cut == std::string_view::npos ? dosPattern : dosPattern.substr(cut + 1);

  std::string dir;
  if (int e = ResolvePath(dirPart, &dir)) return e;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    int e = DosErrorFromErrno(errno, false);
    return e == kDosFileNotFound ? kDosPathNotFound : e;
  }
  std::vector<std::string> hostNames;
  while (struct dirent* e = ::readdir(d)) hostNames.emplace_back(e->d_name);
  ::closedir(d);
  std::sort(hostNames.begin(), hostNames.end());

  std::set<std::string> listed;

  for (const std::string& host : hostNames) {
    std::string name;
    if (!DosNameOf(host, &name) || !MatchesWildcard(wildcard, name)) continue;
    if (!listed.insert(name).second) continue;
    struct stat st;
    std::string path = dir.back() == '/' ? dir + host : dir + "/" + host;
    if (::stat(path.c_str(), &st) != 0) continue;
    DirEntry found;
    found.name = name;
    found.attr = AttributesOf(host, st);
    found.size = S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
    if (!AttributesAllowed(found.attr, attrSet)) continue;
    search->matches.push_back(found);
  }
  std::sort(search->matches.begin(), search->matches.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return FindNext(search, entry);
}

int FindNext(DirSearch* search, DirEntry* entry) {
  if (search->next >= search->matches.size()) return kDosNoMoreFiles;
  *entry = search->matches[search->next++];
  return 0;
}

}  // namespace platform
