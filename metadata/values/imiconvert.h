#pragma once

// Byte-order, text and path helpers shared across the library.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ZAVEzi {

//! Byte order of raw reads and writes: only ImiBigEndian swaps; every other
//! code reads the bytes as stored (little-endian).
using ImiByteOrder = int;
inline constexpr ImiByteOrder ImiLittleEndian = 1;
inline constexpr ImiByteOrder ImiBigEndian = 2;

void SwapBytes16(std::uint16_t& word);
void SwapBytes32(std::uint32_t& word);

//! The 16- or 32-bit field at data (no alignment needed), in the byte order.
std::uint16_t ReadWord(const void* data, ImiByteOrder order);
std::uint32_t ReadDword(const void* data, ImiByteOrder order);
void WriteWord(void* data, std::uint16_t value, ImiByteOrder order);
void WriteDword(void* data, std::uint32_t value, ImiByteOrder order);

// Text. The user's code page is UTF-8; "wide" text is UTF-16.

//! Converts UTF-8 to UTF-16. Returns false, leaving out unchanged, when the text
//! is not valid UTF-8.
bool AnsiToWide(std::string_view text, std::u16string& out);
//! Converts UTF-16 to UTF-8. Returns false on an unpaired surrogate.
bool WideToAnsi(std::u16string_view text, std::string& out);
//! UTF-16 to UTF-8 bytes, followed by a terminating zero byte.
bool WideToUtf8(std::u16string_view text, std::vector<char>& out);
//! Text to UTF-8 bytes with a terminating zero byte.
bool AnsiToUtf8(std::string_view text, std::vector<char>& out);

//! True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view text);
//! True when every byte is below 0x80 (also for empty text).
bool IsPlainAscii(std::string_view text);
//! The text unchanged when it is valid UTF-8; otherwise every byte is read as
//! Windows-1252 (TextFromWindows1252).
std::string TextFromFileBytes(std::string_view bytes);
//! Every byte read as Windows-1252, the superset of ISO 8859-1 that readers
//! use for it (undefined positions become U+FFFD), as UTF-8.
std::string TextFromWindows1252(std::string_view bytes);
//! The text as valid XML 1.0 character data: bytes that are not UTF-8 are
//! read as Windows-1252, and the characters XML forbids (control characters
//! other than tab, line feed and carriage return; U+FFFE, U+FFFF) become
//! U+FFFD. Other readers reject a file holding either.
std::string XmlSafeText(std::string_view text);

//! Index of the last character of text that is in set, or -1 (also for
//! empty text). Index 0 is examined too.
int FindLastOf(std::string_view text, std::string_view set);

//! The separator of paths on this system.
inline constexpr std::string_view PathSeparators = "/";

//! log(x) / log(base).
double LogBase(double base, double x);

} // namespace ZAVEzi
