// A length-prefixed string of fixed capacity: a length byte followed by N characters,
// N + 1 bytes in all, as the program's records and files hold them.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace platform {

template <int N>
struct PStr {
  static_assert(N >= 1 && N <= 255, "a length byte holds at most 255");
  unsigned char len;
  char data[N];

  std::string_view view() const {
    return std::string_view(data, len <= N ? len : static_cast<unsigned char>(N));
  }
  std::string str() const { return std::string(view()); }
  // Cut to the capacity.
  void assign(std::string_view text) {
    std::size_t n = text.size() < static_cast<std::size_t>(N) ? text.size() : N;
    if (n > 0) std::memcpy(data, text.data(), n);
    len = static_cast<unsigned char>(n);
  }
  // Cut to the width (at most the capacity), then blanks up to it.
  void pad(int width) {
    if (width < 0) width = 0;
    if (width > N) width = N;
    for (int i = len < width ? len : width; i < width; ++i) data[i] = ' ';
    len = static_cast<unsigned char>(width);
  }
  PStr& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  static constexpr int capacity = N;
};

}  // namespace platform
