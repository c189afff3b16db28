// Time conversions that only the tests use.
#pragma once

#include <cstdint>

namespace ui {

std::int32_t HoursToMinutes(int hours, int minutes);
void MinutesToHours(std::int32_t minutes, int* hours, int* mins);

}  // namespace ui
