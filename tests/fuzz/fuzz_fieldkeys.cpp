// Types the input as keys into a screen of fields of every kind (text, numbers, logical,
// real, date, time of day, duration) and runs the field editor until the keys run out (the
// memory console then answers Esc). Whatever the keys, nothing may crash and every text
// field must keep within its capacity.
#include <cstddef>
#include <cstdint>

#include "platform/pstring.h"
#include "store/table.h"
#include "tests/fuzz/fuzz_console_support.h"
#include "ui/format.h"

namespace {

struct Vars {
  platform::PStr<12> text;
  platform::PStr<1> flag;
  std::int8_t tiny;
  std::int16_t shortValue;
  std::int32_t longValue;
  unsigned char logical;
  store::Real48 real;
  std::int32_t date;
  std::int32_t time;
  std::int32_t duration;
};

Vars g_vars;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzconsole::ResetProgram();
  g_vars = Vars{};
  g_vars.text.assign("N123AB");
  g_vars.flag.assign("Y");
  g_vars.date = -1;
  g_vars.time = -1;
  ui::ClearGets();
  ui::AddGet(1, 2, 10, &g_vars.text, ui::kKindText, 12, 0);
  ui::SetGetPicture("@!");
  ui::AddGet(2, 3, 10, &g_vars.flag, ui::kKindText, 1, 0);
  ui::AddGet(3, 4, 10, &g_vars.tiny, ui::kKindByte, 3, 0);
  ui::AddGet(4, 5, 10, &g_vars.shortValue, ui::kKindShort, 5, 0);
  ui::AddGet(5, 6, 10, &g_vars.longValue, ui::kKindLong, 9, 0);
  ui::AddGet(6, 7, 10, &g_vars.logical, ui::kKindLogical, 1, 0);
  ui::AddGet(7, 8, 10, &g_vars.real, ui::kKindReal, 8, 2);
  ui::AddGet(8, 9, 10, &g_vars.date, ui::kKindDate, 8, 0);
  ui::AddGet(9, 10, 10, &g_vars.time, ui::kKindTime, 5, 0);
  ui::AddGet(10, 11, 10, &g_vars.duration, ui::kKindDuration, 6, 1);
  fuzzconsole::TypeBytesAsKeys(data, size);
  ui::ShowGets();
  ui::ReadGets(false);
  if (g_vars.text.len > 12 || g_vars.flag.len > 1) fuzzsupport::Broken("a text past its capacity");
  ui::ClearGets();
  return 0;
}
