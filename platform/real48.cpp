#include "platform/real48.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace platform {

Real48 ToReal48(double value) {
  Real48 r{};
  if (!std::isfinite(value) || value == 0) return r;
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  std::uint64_t sign = bits >> 63;
  int exp = static_cast<int>((bits >> 52) & 0x7FF);
  if (exp == 0) return r;  // far below the real slot's range
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int e = exp - 1023 + 129;
  std::uint64_t m39 = (mantissa + (std::uint64_t{1} << 12)) >> 13;
  if (m39 >> 39) {
    m39 = 0;
    ++e;
  }
  if (e <= 0) return r;
  if (e > 255) {
    e = 255;
    m39 = (std::uint64_t{1} << 39) - 1;
  }
  std::uint64_t m40 = (sign << 39) | m39;
  r.bytes[0] = static_cast<unsigned char>(e);
  for (int i = 0; i < 5; ++i) r.bytes[1 + i] = static_cast<unsigned char>(m40 >> (8 * i));
  return r;
}

double FromReal48(const Real48& value) {
  int e = value.bytes[0];
  if (e == 0) return 0;
  std::uint64_t m40 = 0;
  for (int i = 0; i < 5; ++i) m40 |= static_cast<std::uint64_t>(value.bytes[1 + i]) << (8 * i);
  std::uint64_t sign = m40 >> 39;
  std::uint64_t m39 = m40 & ((std::uint64_t{1} << 39) - 1);
  std::uint64_t bits =
      (sign << 63) | (static_cast<std::uint64_t>(e - 129 + 1023) << 52) | (m39 << 13);
  return std::bit_cast<double>(bits);
}

}  // namespace platform
