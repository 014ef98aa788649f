// Windows-1251 text: the "..."_cp literal operator, conversions to and from
// UTF-8 and UTF-16, and the Windows-1251 letter-case tables.
// Inside the system every text is a std::string of Windows-1251 bytes; UTF-8
// and UTF-16 exist only at the edges (JSON, widgets, file names, terminals).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace koru {

// Unicode code point of each Windows-1251 byte 0x80..0xFF. 0x98 has no letter
// in the code page; it maps to U+0098 so that every byte survives a round trip.
inline constexpr std::array<char16_t, 128> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Windows-1251 byte of a code point, or -1 when the code page has none.
constexpr int Cp1251ByteOf(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  if (cp >= 0x0410 && cp <= 0x044F) return static_cast<int>(cp - 0x0410 + 0xC0);
  for (std::size_t i = 0; i < kCp1251High.size(); ++i)
    if (kCp1251High[i] == cp) return static_cast<int>(0x80 + i);
  return -1;
}

namespace detail {

template <std::size_t N>
struct Utf8Literal {
  char bytes[N]{};
  constexpr Utf8Literal(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) bytes[i] = s[i];
  }
};

// Decodes the UTF-8 literal at compile time; a character outside the code page
// or broken UTF-8 makes the literal fail to compile.
template <std::size_t N>
struct Cp1251Literal {
  char bytes[N]{};
  std::size_t size = 0;
  constexpr explicit Cp1251Literal(const Utf8Literal<N>& u) {
    std::size_t i = 0;
    const std::size_t n = N - 1;  // without the terminating zero
    while (i < n) {
      unsigned char c = static_cast<unsigned char>(u.bytes[i]);
      char32_t cp = 0;
      int extra = 0;
      if (c < 0x80) { cp = c; }
      else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
      else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
      else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; }
      else throw "broken UTF-8 in a _cp literal";
      ++i;
      for (int k = 0; k < extra; ++k, ++i) {
        if (i >= n) throw "broken UTF-8 in a _cp literal";
        unsigned char cc = static_cast<unsigned char>(u.bytes[i]);
        if ((cc & 0xC0) != 0x80) throw "broken UTF-8 in a _cp literal";
        cp = (cp << 6) | (cc & 0x3F);
      }
      int b = Cp1251ByteOf(cp);
      if (b < 0) throw "character outside Windows-1251 in a _cp literal";
      bytes[size++] = static_cast<char>(b);
    }
  }
};

template <Utf8Literal S>
inline constexpr Cp1251Literal<sizeof(S.bytes)> kCp1251Of{S};

}  // namespace detail

// Converts Windows-1251 text to UTF-8.
std::string Cp1251ToUtf8(std::string_view text);
// Converts UTF-8 to Windows-1251; a character the code page lacks, and every
// broken UTF-8 sequence, becomes '?'.
std::string Utf8ToCp1251(std::string_view text);
// Converts Windows-1251 text to UTF-16.
std::u16string Cp1251ToUtf16(std::string_view text);
// Converts UTF-16 to Windows-1251; unknown characters and lone surrogates become '?'.
std::string Utf16ToCp1251(std::u16string_view text);
// Checks that a byte string is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

// Windows-1251 letter-case tables (Latin and Cyrillic, Ё/ё included).
char Cp1251Upper(char c);
char Cp1251Lower(char c);
std::string AnsiUpperCase(std::string_view text);
std::string AnsiLowerCase(std::string_view text);
// Case-insensitive compare under the Windows-1251 tables: <0, 0, >0.
int AnsiCompareText(std::string_view a, std::string_view b);
inline bool AnsiSameText(std::string_view a, std::string_view b) { return AnsiCompareText(a, b) == 0; }

}  // namespace koru

// "Отчет"_cp: the Windows-1251 bytes of a UTF-8 source literal.
template <koru::detail::Utf8Literal S>
inline std::string operator""_cp() {
  constexpr auto& lit = koru::detail::kCp1251Of<S>;
  return std::string(lit.bytes, lit.size);
}

// "Сумма.html"_utf8: a source literal kept as UTF-8, for the edges where UTF-8
// is meant (file names on disk, JSON, terminal output).
inline std::string operator""_utf8(const char* s, std::size_t n) { return std::string(s, n); }
