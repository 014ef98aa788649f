// Stored-password cipher and connection-text routines (see TextCipher.h).
#include "Library/TextCipher.h"

#include <algorithm>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {

// The two masks; every deliverable that reads or writes stored passwords uses
// these values.
constexpr unsigned char kInnerMask = 0x5A;
constexpr unsigned char kOuterMask = 0xC3;

const char kHex[] = "0123456789ABCDEF";

void AppendHex(std::string& out, unsigned char b) {
  out += kHex[b >> 4];
  out += kHex[b & 0x0F];
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower-case digits are not valid here
}

}  // namespace

void EncryptText(const std::string& plain, std::string& cipher) {
  std::string h;
  h.reserve(plain.size() * 2);
  for (char c : plain) AppendHex(h, static_cast<unsigned char>(c) ^ kInnerMask);
  std::uint16_t sum = 0;
  for (char c : h) sum = static_cast<std::uint16_t>(sum + static_cast<unsigned char>(c));
  const unsigned char k1 = static_cast<unsigned char>(sum & 0xFF), k2 = static_cast<unsigned char>(sum >> 8);
  for (std::size_t i = 0; i < h.size(); ++i) h[i] = static_cast<char>(h[i] ^ ((i % 2 == 0) ? k1 : k2));
  std::reverse(h.begin(), h.end());
  std::string b;
  b.reserve(h.size() + 2);
  b += static_cast<char>((k2 & 0x0F) * 16 + (k1 / 16));
  b += h;
  b += static_cast<char>((k2 & 0xF0) + (k1 & 0x0F));
  cipher.clear();
  cipher.reserve(b.size() * 2);
  for (char c : b) AppendHex(cipher, static_cast<unsigned char>(c) ^ kOuterMask);
}

bool TryDecryptText(const std::string& cipher, std::string& plain) {
  plain.clear();
  if (cipher.size() < 4 || cipher.size() % 2 != 0) return false;
  std::string b;
  b.reserve(cipher.size() / 2);
  for (std::size_t i = 0; i < cipher.size(); i += 2) {
    int hi = HexValue(cipher[i]), lo = HexValue(cipher[i + 1]);
    if (hi < 0 || lo < 0) return false;
    b += static_cast<char>((hi * 16 + lo) ^ kOuterMask);
  }
  const unsigned char f = static_cast<unsigned char>(b.front()), e = static_cast<unsigned char>(b.back());
  const unsigned char k1 = static_cast<unsigned char>((f & 0x0F) * 16 + (e & 0x0F));
  const unsigned char k2 = static_cast<unsigned char>((f / 16) + (e & 0xF0));
  std::string h = b.substr(1, b.size() - 2);
  std::reverse(h.begin(), h.end());
  for (std::size_t i = 0; i < h.size(); ++i) {
    h[i] = static_cast<char>(h[i] ^ ((i % 2 == 0) ? k1 : k2));
    if (HexValue(h[i]) < 0) return false;
  }
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out += static_cast<char>((HexValue(h[i]) * 16 + HexValue(h[i + 1])) ^ kInnerMask);
  plain = out;
  return true;
}

void DecryptText(const std::string& cipher, bool raiseOnError, std::string& plain) {
  if (!TryDecryptText(cipher, plain)) {
    plain.clear();
    if (raiseOnError) throw Exception("Error DecryptText");
  }
}

std::string GetConnStrHost(const std::string& connStr) {
  std::string host;
  std::size_t slash = connStr.find('/');
  if (slash != std::string::npos) {
    host = connStr.substr(0, slash);
  } else {
    std::size_t colon = connStr.find(':');
    if (colon != std::string::npos) host = connStr.substr(0, colon);
  }
  if (host.empty() || AnsiSameText(host, "localhost")) return "127.0.0.1";
  return host;
}

int GetConnStrPort(const std::string& connStr, int defaultPort) {
  std::size_t slash = connStr.find('/');
  if (slash == std::string::npos) return defaultPort;
  std::size_t colon = connStr.find(':');
  std::string text = (colon == std::string::npos || colon < slash) ? std::string()
                                                                     : connStr.substr(slash + 1, colon - slash - 1);
  if (colon == std::string::npos) text = connStr.substr(slash + 1);
  return StrToInt(text);
}

std::string GetConnStrPath(const std::string& connStr) {
  std::size_t colon = connStr.find(':');
  std::string path = colon == std::string::npos ? connStr : connStr.substr(colon + 1);
  if (path.size() > 260) path.resize(260);
  return path;
}

}  // namespace koru
