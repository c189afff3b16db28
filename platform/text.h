// ASCII letter case and blank trimming, for names, codes and file names. The national
// letters of the code page are the console's business (ui::UpperCase).
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

inline std::string AsciiUpperCase(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = AsciiUpper(c);
  return s;
}

// Equal when ASCII letters are compared without their case.
inline bool SameAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// Without the leading (trailing, both) blanks; other white space is kept.
inline std::string TrimBlanksLeft(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return std::string(s.substr(i));
}

inline std::string TrimBlanksRight(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s.substr(0, n));
}

inline std::string TrimBlanks(std::string_view s) { return TrimBlanksLeft(TrimBlanksRight(s)); }

}  // namespace platform
