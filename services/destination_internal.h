// The destination dialogue's width limit and the control-code lists, for tests.
#pragma once

#include <string>
#include <string_view>

namespace services {

// 255 above 2; for printer n its compressed width when it can compress, else its normal
// width, at most 255.
int MaxReportWidth(int destination);
// The number at the start of a code list; 0 when it is no valid integer.
int CodeValue(std::string_view text);
// The bytes a code list sends: each comma-separated code, blanks around it ignored, that
// is a number 1..255; anything else is skipped.
std::string CodeBytes(std::string_view list);

}  // namespace services
