// Table-driven Windows-1251 <-> UTF-8 / UTF-16 conversion and letter case.
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

// Converts text between Windows-1251 and UTF-8 or UTF-16 and folds letter case by table lookup.
// Bytes go to code points through CodeOf and come back through ByteOf, which gives -1 for a
// character the code page lacks; the converters write '?' for it. The case tables and the Cyrillic
// reverse map are constexpr, built from short rules and kCp1251High, so nothing has to be
// initialised before use.
struct CaseTables {
  unsigned char upper[256];
  unsigned char lower[256];
  constexpr CaseTables() : upper(), lower() {
    // Each byte starts as its own upper and lower form, so digits, signs and letters without a
    // partner pass through unchanged.
    for (int i = 0; i < 256; ++i) upper[i] = lower[i] = static_cast<unsigned char>(i);
    auto pair = [this](int up, int low) {
      upper[low] = static_cast<unsigned char>(up);
      lower[up] = static_cast<unsigned char>(low);
    };
    for (int c = 'A'; c <= 'Z'; ++c) pair(c, c + 32);
    // The main Cyrillic capitals lie 32 below their small letters, as in ASCII: 0xC0 pairs with
    // 0xE0.
    for (int c = 0xC0; c <= 0xDF; ++c) pair(c, c + 32);
    // Letters outside the main block: Ђ Ѓ Љ Њ Ќ Ћ Џ Ў Ј Ґ Ё Є Ї І Ѕ.
    pair(0x80, 0x90); pair(0x81, 0x83); pair(0x8A, 0x9A); pair(0x8C, 0x9C);
    pair(0x8D, 0x9D); pair(0x8E, 0x9E); pair(0x8F, 0x9F); pair(0xA1, 0xA2);
    pair(0xA3, 0xBC); pair(0xA5, 0xB4); pair(0xA8, 0xB8); pair(0xAA, 0xBA);
    pair(0xAF, 0xBF); pair(0xB2, 0xB3); pair(0xBD, 0xBE);
  }
};
constexpr CaseTables kCase;

// Reverse map for the 0x80..0xFF block, indexed by code point - 0x0400 for the
// Cyrillic block; other code points use the short linear table.
struct Reverse {
  short cyr[0x60];  // U+0400..U+045F
  constexpr Reverse() : cyr() {
    // -1 marks code points of the block that have no byte. Ё, U+0401 at byte 0xA8, fills cyr[1]
    // with 0xA8.
    for (auto& v : cyr) v = -1;
    for (int i = 0; i < 128; ++i) {
      char16_t cp = kCp1251High[i];
      if (cp >= 0x0400 && cp < 0x0460) cyr[cp - 0x0400] = static_cast<short>(0x80 + i);
    }
  }
};
constexpr Reverse kReverse;

int ByteOf(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  if (cp >= 0x0400 && cp < 0x0460) return kReverse.cyr[cp - 0x0400];
  // Signs outside the Cyrillic block, such as the euro sign, are rare enough for a linear search.
  for (int i = 0; i < 128; ++i)
    if (kCp1251High[i] == cp) return 0x80 + i;
  return -1;
}

char32_t CodeOf(unsigned char b) { return b < 0x80 ? b : kCp1251High[b - 0x80]; }

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    // Three bytes are the longest form needed, as every Windows-1251 character lies below U+10000.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at text[i]; returns false (and skips one byte)
// for a broken, overlong or surrogate sequence.
bool DecodeUtf8(std::string_view text, std::size_t& i, char32_t& cp) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  int extra;
  char32_t min;
  if (c < 0x80) { cp = c; ++i; return true; }
  if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; min = 0x10000; }
  else { ++i; return false; }
  // The last continuation byte must lie inside the text; a sequence cut off by the end counts as
  // broken.
  if (i + extra >= text.size()) { ++i; return false; }
  for (int k = 1; k <= extra; ++k) {
    unsigned char cc = static_cast<unsigned char>(text[i + k]);
    if ((cc & 0xC0) != 0x80) { ++i; return false; }
    cp = (cp << 6) | (cc & 0x3F);
  }
  // min rejects overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must reach.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++i; return false; }
  i += extra + 1;
  return true;
}

}  // namespace

std::string Cp1251ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char ch : text) AppendUtf8(out, CodeOf(static_cast<unsigned char>(ch)));
  return out;
}

std::string Utf8ToCp1251(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    // After a broken sequence decoding resumes one byte further on, so a cut-off E2 82 at the end
    // gives two '?'.
    if (!DecodeUtf8(text, i, cp)) { out += '?'; continue; }
    int b = ByteOf(cp);
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    if (!DecodeUtf8(text, i, cp)) return false;
  }
  return true;
}

std::u16string Cp1251ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char ch : text) out += static_cast<char16_t>(CodeOf(static_cast<unsigned char>(ch)));
  return out;
}

std::string Utf16ToCp1251(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDFFF) {
      // A surrogate pair is never in the code page; skip its second half.
      if (u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
      // A full pair gives a single '?', and so does a lone surrogate.
      out += '?';
      continue;
    }
    int b = ByteOf(u);
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

// The cast matters where char is signed: letters from 0x80 up would otherwise be negative indexes.
char Cp1251Upper(char c) { return static_cast<char>(kCase.upper[static_cast<unsigned char>(c)]); }
char Cp1251Lower(char c) { return static_cast<char>(kCase.lower[static_cast<unsigned char>(c)]); }

std::string AnsiUpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Cp1251Upper(c);
  return out;
}

std::string AnsiLowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Cp1251Lower(c);
  return out;
}

int AnsiCompareText(std::string_view a, std::string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    // The order is that of uppercased byte values, not of the alphabet: Ё (0xA8) comes before А
    // (0xC0).
    unsigned char x = kCase.upper[static_cast<unsigned char>(a[i])];
    unsigned char y = kCase.upper[static_cast<unsigned char>(b[i])];
    if (x != y) return x < y ? -1 : 1;
  }
  // When one text is the start of the other, the shorter comes first.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace koru
