// Code page 437, the PC's character set, and Unicode.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The Unicode character the PC shows for a byte: the PC glyphs for 01h..1Fh and 7Fh, a blank
// for 00h, a no-break space for FFh.
char32_t Cp437ToUnicode(unsigned char ch);
// The byte showing the character (80h..FFh and the printable ASCII range 20h..7Eh only: the
// control positions are keys, not text); false when code page 437 has none.
bool UnicodeToCp437(char32_t cp, unsigned char* ch);
// The character's UTF-8 bytes at the end of *out.
void AppendUtf8(std::string* out, char32_t cp);
// Code page 437 text as UTF-8: the bytes from 80h up become their characters, the ASCII
// range (control codes, line ends and form feeds included) stays as it is.
std::string Cp437TextToUtf8(std::string_view bytes);

}  // namespace platform
