#pragma once
// Text conversions between the program's internal UTF-8 and the encodings of
// the files and protocols it speaks: Windows-1252 for settings files, UTF-16
// code units for the cipher key.

#include <optional>
#include <string>
#include <string_view>

namespace tessaro {

// Windows-1252 bytes to UTF-8. The five bytes that Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same
// value, as Windows itself does, so every byte string round-trips.
std::string cp1252ToUtf8(std::string_view bytes);

// UTF-8 to Windows-1252. Returns nullopt when a character has no
// Windows-1252 form or the input is not valid UTF-8.
std::optional<std::string> utf8ToCp1252(std::string_view utf8);

// True when the text is valid UTF-8.
bool isValidUtf8(std::string_view text);

// UTF-8 to UTF-16 code units. Invalid sequences become U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);

// UTF-16 to UTF-8. Unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view utf16);

// ASCII-only upper case; every other byte stays.
std::string upperAscii(std::string_view text);

// Lower/upper-case-insensitive ASCII comparison.
bool equalsIgnoreCaseAscii(std::string_view a, std::string_view b);

// Comparison without regard to case for the letters of Windows-1252, as
// Windows compares INI section and key names: ASCII letters, the Latin-1
// letters (Ä/ä, Ö/ö, Ü/ü, À/à, ... Þ/þ) and Š/š, Œ/œ, Ž/ž, Ÿ/ÿ. Both texts are
// UTF-8; bytes that are no valid UTF-8 must match exactly.
bool equalsIgnoreCaseCp1252(std::string_view a, std::string_view b);

// Text with blanks and control characters (<= 0x20) removed at both ends.
std::string_view trimBlanks(std::string_view text);

}  // namespace tessaro
