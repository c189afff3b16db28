// The 6-byte real, the number of N fields with decimals and of real field variables:
// byte 0 the exponent biased by 129 (0 means the value 0), bytes 1-5 the 40-bit mantissa
// little-endian with the sign in the top bit of byte 5 and the leading 1 implied (about 12
// significant digits). docs/table_format.md shows the layout with examples.
#pragma once

namespace platform {

struct Real48 {  // a 6-byte real
  unsigned char bytes[6];
};
// The nearest real; 0 for what is not finite or too small, the largest real beyond it.
Real48 ToReal48(double value);
double FromReal48(const Real48& value);

}  // namespace platform
