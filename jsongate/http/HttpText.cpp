// Small text routines of the HTTP layer: URL percent-decoding and base64.
#include <cstdint>

#include "jsongate/http/HttpServer.h"

namespace koru::http {

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string UrlDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Both digits must lie inside the text; a cut or malformed escape such as "%4" or "%zz" falls
    // through and is kept literally.
    if (c == '%' && i + 2 < text.size()) {
      int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    // Only a raw plus turns into a space: one decoded from %2B was appended above and stays a
    // plus.
    out += (plusIsSpace && c == '+') ? ' ' : c;
  }
  return out;
}

// On false, out may hold the bytes decoded before the bad character, so use it only on true.
bool Base64Decode(std::string_view text, std::string& out) {
  out.clear();
  std::uint32_t acc = 0;
  int bits = 0;
  std::size_t pad = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=') { ++pad; continue; }
    else return false;
    if (pad) return false;  // data after padding
    // Older bits may shift out of acc, as at most 12 are pending: "TW" gives 19 * 64 + 22 = 1238,
    // and 1238 >> 4 = 77, 'M'.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // Padding may be absent; leftover bits short of a byte are dropped.
  return pad <= 2;
}

}  // namespace koru::http
