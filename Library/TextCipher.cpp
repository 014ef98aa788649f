// The stored-password text cipher and the connection-text routines.
#include "Library/TextCipher.h"

#include <cstdint>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

namespace koru {
namespace {

// The two masks every deliverable uses for the stored passwords.
constexpr unsigned char kInnerMask = 0x5A;
// EncryptText applies this mask last and TryDecryptText removes it first. Changing either mask
// makes texts already stored unreadable.
constexpr unsigned char kOuterMask = 0xC3;

const char kHex[] = "0123456789ABCDEF";

void AppendHex(std::string& out, unsigned char b) {
  out += kHex[b >> 4];
  out += kHex[b & 15];
}

// The -1 is what lets TryDecryptText refuse a malformed text.
int CipherDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower-case digits are not part of the form
}

}  // namespace

// "A" (41) xor 5A is 1B, written as the digits "1B" (31 42). Their sum 0073 gives k1 = 73 and k2 =
// 00, and the masked digits become 42 42. Reversed and framed by the key bytes they are 07 42 42
// 03, and the outer mask makes "C48181C0".
void EncryptText(const std::string& plain, std::string& cipher) {
  std::string h;
  for (char c : plain) AppendHex(h, static_cast<unsigned char>(c) ^ kInnerMask);
  // Summed before the digits are masked, modulo 65536. The key depends on the text and so has to
  // travel with it.
  std::uint16_t sum = 0;
  for (char c : h) sum = static_cast<std::uint16_t>(sum + static_cast<unsigned char>(c));
  unsigned char k1 = static_cast<unsigned char>(sum & 0xFF), k2 = static_cast<unsigned char>(sum >> 8);
  for (std::size_t i = 0; i < h.size(); ++i)  // position i + 1 is odd for even i
    h[i] = static_cast<char>(static_cast<unsigned char>(h[i]) ^ (i % 2 == 0 ? k1 : k2));
  std::string b(h.rbegin(), h.rend());
  // The key halves are split over both ends: the first byte takes the low half of k2 and the high
  // half of k1, the last byte the other two.
  b.insert(b.begin(), static_cast<char>(((k2 & 0x0F) << 4) | (k1 >> 4)));
  b += static_cast<char>((k2 & 0xF0) | (k1 & 0x0F));
  // Cleared after plain has been read, so both arguments may be the same string.
  cipher.clear();
  for (char c : b) AppendHex(cipher, static_cast<unsigned char>(c) ^ kOuterMask);
}

std::string EncryptText(const std::string& plain) {
  std::string c;
  EncryptText(plain, c);
  return c;
}

bool TryDecryptText(const std::string& cipher, std::string& plain) {
  // Here the two arguments must be different strings, because plain is emptied before cipher is
  // read.
  plain.clear();
  // Four digits are the two key bytes alone, the form of an empty text.
  if (cipher.size() < 4 || cipher.size() % 2 != 0) return false;
  std::string b;
  for (std::size_t i = 0; i < cipher.size(); i += 2) {
    int hi = CipherDigit(cipher[i]), lo = CipherDigit(cipher[i + 1]);
    if (hi < 0 || lo < 0) return false;
    b += static_cast<char>(((hi << 4) | lo) ^ kOuterMask);
  }
  unsigned char f = static_cast<unsigned char>(b.front()), e = static_cast<unsigned char>(b.back());
  // Joins the halves again: 07 and 03 give k1 = 73 and k2 = 00.
  unsigned char k1 = static_cast<unsigned char>(((f & 0x0F) << 4) | (e & 0x0F));
  unsigned char k2 = static_cast<unsigned char>((f >> 4) | (e & 0xF0));
  // Leaves out the key byte at each end and undoes the reversal, so the even and odd positions
  // match those of EncryptText.
  std::string h(b.rbegin() + 1, b.rend() - 1);
  for (std::size_t i = 0; i < h.size(); ++i) {
    h[i] = static_cast<char>(static_cast<unsigned char>(h[i]) ^ (i % 2 == 0 ? k1 : k2));
    if (CipherDigit(h[i]) < 0) return false;
  }
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out += static_cast<char>(((CipherDigit(h[i]) << 4) | CipherDigit(h[i + 1])) ^ kInnerMask);
  // Assigned at the very end, so plain stays empty on failure.
  plain = std::move(out);
  return true;
}

void DecryptText(const std::string& cipher, bool raiseOnError, std::string& plain) {
  if (!TryDecryptText(cipher, plain) && raiseOnError) throw Exception("Error DecryptText");
}

std::string GetConnStrHost(const std::string& s) {
  std::string host;
  auto slash = s.find('/');
  if (slash != std::string::npos) {
    host = s.substr(0, slash);
  } else {
    auto colon = s.find(':');
    if (colon != std::string::npos) host = s.substr(0, colon);
  }
  if (host.empty() || AnsiSameText(host, "localhost")) return "127.0.0.1";
  return host;
}

int GetConnStrPort(const std::string& s, int defaultPort) {
  auto slash = s.find('/');
  if (slash == std::string::npos) return defaultPort;
  auto colon = s.find(':');
  // In "srv/3050:D:\db" the slash is at 3 and the colon at 8, so 4 characters from position 4 give
  // "3050".
  std::string text = colon == std::string::npos || colon < slash ? std::string() : s.substr(slash + 1, colon - slash - 1);
  return StrToInt(text);
}

std::string GetConnStrPath(const std::string& s) {
  // The first colon ends the host part; a later one, as in "D:\db", stays in the path.
  auto colon = s.find(':');
  std::string p = colon == std::string::npos ? s : s.substr(colon + 1);
  return p.size() > 260 ? p.substr(0, 260) : p;
}

}  // namespace koru
