// Link settings file and the request/answer signatures of the station link.
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/link/StationLink.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/InputFiles.h"
#include "platform/rtl/OutputFiles.h"
#include "platform/win/RootPath.h"

namespace koru {
namespace {

// Two lower-case digits for each byte, high half first: 0xAF gives "af". Signatures are compared
// as text, so both ends of the link must keep this case.
std::string Hex(const unsigned char* p, std::size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s(n * 2, '0');
  for (std::size_t i = 0; i < n; ++i) {
    s[2 * i] = d[p[i] >> 4];
    s[2 * i + 1] = d[p[i] & 15];
  }
  return s;
}

// HMAC-SHA256 as text: the 32-byte digest becomes 64 hex digits. All three link signatures come
// from here, so a change of digest or encoding must reach both ends at once.
std::string Hmac(std::string_view key, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len))
    throw EStationLinkError("HMAC failed");
  return Hex(out, len);
}

// Cuts blanks at both ends; text of blanks alone gives an empty string. The carriage return
// matters because getline leaves it on the lines WriteLinkSettings ends with CR LF.
std::string Trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r' || s[a] == '\n')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n')) --b;
  return s.substr(a, b - a);
}

// The whole value must be a decimal number within lo..hi: "80x" stops at the x and is refused, as
// is an empty value. errno is cleared first because strtoll sets it on overflow but does not reset
// it. Callers keep hi at 2^30 or less, so the cast to int loses nothing.
int ParseInt(const std::string& file, const std::string& key, const std::string& v, int lo, long long hi) {
  char* end = nullptr;
  errno = 0;
  long long n = std::strtoll(v.c_str(), &end, 10);
  if (v.empty() || *end || errno || n < lo || n > hi)
    throw EStationLinkError("Неверное значение "_cp + key + "="_cp + v + " в файле "_cp + file);
  return static_cast<int>(n);
}

}  // namespace

std::string LinkSettingsPath() { return RootPath("INI\\StationLink.set"); }

TLinkSettings LoadLinkSettings(const std::string& path) {
  const std::string shown = Utf8ToCp1251(path);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    throw EStationLinkError("Не найден файл настроек связи с сервером станции "_cp + shown);
  // Any permission bit of group or others refuses the file, since it holds the shared key: 0640 &
  // 077 leaves 040, while 0600 leaves 0.
  if (st.st_mode & 077)
    throw EStationLinkError("Файл настроек связи "_cp + shown +
                            " доступен другим пользователям (нужны права 0600)"_cp);
  std::string text;
  TInputFileError error;
  if (!ReadRegularFile(path, kSettingsFileMaxBytes, text, error))
    throw EStationLinkError("Не удалось прочитать файл настроек связи "_cp + shown + ": " + RefusalText(error));
  return ParseLinkSettings(text, path);
}

// Does the work of LoadLinkSettings on a file the caller has already opened. It reads from the
// descriptor's current position and does not close it; path serves only the messages.
TLinkSettings LoadLinkSettingsFrom(int fd, const std::string& path) {
  const std::string shown = Utf8ToCp1251(path);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    throw EStationLinkError("Не удалось прочитать файл настроек связи "_cp + shown);
  if (st.st_mode & 077)
    throw EStationLinkError("Файл настроек связи "_cp + shown +
                            " доступен другим пользователям (нужны права 0600)"_cp);
  if (st.st_size > static_cast<off_t>(kSettingsFileMaxBytes))
    throw EStationLinkError("Не удалось прочитать файл настроек связи "_cp + shown + ": " + RefusalText({0, "it is larger than ", kSettingsFileMaxBytes}));
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw EStationLinkError("Не удалось прочитать файл настроек связи "_cp + shown + ": " +
                              RefusalText({errno, "", kSettingsFileMaxBytes}));
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    // Checked again while reading, because the file may have grown since fstat gave its size.
    if (text.size() > kSettingsFileMaxBytes)
      throw EStationLinkError("Не удалось прочитать файл настроек связи "_cp + shown + ": " + RefusalText({0, "it is larger than ", kSettingsFileMaxBytes}));
  }
  return ParseLinkSettings(text, path);
}

// Only lines under [Link] count; unknown names there are ignored, and a repeated name takes its
// last value. A setting the file leaves out keeps the default of TLinkSettings.
TLinkSettings ParseLinkSettings(const std::string& text, const std::string& path) {
  const std::string shown = Utf8ToCp1251(path);
  std::istringstream in(text);
  TLinkSettings s;
  bool inLink = false, haveKey = false;
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      // For "[Link]" the bracket is at 5, so 4 characters from position 1 are taken. Without a
      // closing bracket the count is huge and substr stops at the end of the line.
      inLink = AnsiSameText(Trim(line.substr(1, line.find(']') - 1)), "Link");
      continue;
    }
    if (!inLink) continue;
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Split at the first "=", so a key may itself contain that sign: "Key=ab=cd" gives "ab=cd".
    std::string k = Trim(line.substr(0, eq)), v = Trim(line.substr(eq + 1));
    if (AnsiSameText(k, "Key")) {
      s.Key = v;
      haveKey = true;
    } else if (AnsiSameText(k, "Port")) {
      s.Port = ParseInt(shown, k, v, 1, 65535);
    } else if (AnsiSameText(k, "TimeoutMs")) {
      s.TimeoutMs = ParseInt(shown, k, v, 1, 3600000);
    } else if (AnsiSameText(k, "ConnectTimeoutMs")) {
      s.ConnectTimeoutMs = ParseInt(shown, k, v, 1, 3600000);
    } else if (AnsiSameText(k, "MaxBodyBytes")) {
      s.MaxBodyBytes = static_cast<std::size_t>(ParseInt(shown, k, v, 1024, 1LL << 30));
    } else if (AnsiSameText(k, "MaxConnections")) {
      s.MaxConnections = ParseInt(shown, k, v, 1, 100000);
    } else if (AnsiSameText(k, "MaxConnectionsPerAddress")) {
      // Zero is allowed here and for MaxCallsPerAddress: the server then applies no cap per
      // address.
      s.MaxConnectionsPerAddress = ParseInt(shown, k, v, 0, 100000);
    } else if (AnsiSameText(k, "WorkerThreads")) {
      s.WorkerThreads = ParseInt(shown, k, v, 1, 256);
    } else if (AnsiSameText(k, "MaxQueuedCalls")) {
      // Zero leaves no waiting room: the server then accepts only as many calls as it has worker
      // threads.
      s.MaxQueuedCalls = ParseInt(shown, k, v, 0, 100000);
    } else if (AnsiSameText(k, "MaxCallsPerAddress")) {
      s.MaxCallsPerAddress = ParseInt(shown, k, v, 0, 100000);
    } else if (AnsiSameText(k, "BodyBytesInFlight")) {
      // The server reserves a body's announced length from this budget before reading it. With a
      // budget of 1024 a body of 2000 bytes is refused even when nothing else is in flight, so
      // keep both budgets at or above MaxBodyBytes.
      s.BodyBytesInFlight = static_cast<std::size_t>(ParseInt(shown, k, v, 1024, 1LL << 30));
    } else if (AnsiSameText(k, "BodyBytesInFlightPerAddress")) {
      s.BodyBytesInFlightPerAddress = static_cast<std::size_t>(ParseInt(shown, k, v, 1024, 1LL << 30));
    }
  }
  // The length is taken after trimming, in bytes: 15 are refused, 16 pass.
  if (!haveKey || s.Key.size() < 16)
    throw EStationLinkError("В файле настроек связи "_cp + shown +
                            " нет ключа связи [Link] Key (не короче 16 символов)"_cp);
  return s;
}

// Writes each setting ParseLinkSettings knows, so a new one must be added in both places. The text
// is built from s alone: comments and other sections of an earlier file are not carried over.
void WriteLinkSettings(const std::string& path, const TLinkSettings& s) {
  std::ostringstream o;
  o << "[Link]\r\nKey=" << s.Key << "\r\nPort=" << s.Port << "\r\nTimeoutMs=" << s.TimeoutMs
    << "\r\nConnectTimeoutMs=" << s.ConnectTimeoutMs << "\r\nMaxBodyBytes=" << s.MaxBodyBytes
    << "\r\nMaxConnections=" << s.MaxConnections << "\r\nMaxConnectionsPerAddress=" << s.MaxConnectionsPerAddress
    << "\r\nWorkerThreads=" << s.WorkerThreads << "\r\nMaxQueuedCalls=" << s.MaxQueuedCalls
    << "\r\nMaxCallsPerAddress=" << s.MaxCallsPerAddress
    << "\r\nBodyBytesInFlight=" << s.BodyBytesInFlight
    << "\r\nBodyBytesInFlightPerAddress=" << s.BodyBytesInFlightPerAddress << "\r\n";
  const std::string text = o.str();
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  // Made anew in its judged folder, never through a link placed at a name
  // there: the key would go wherever it led. Always 0600.
  TReplacedFile file;
  // The chain stops at the first step that fails, so Commit is reached only after the whole text
  // was written.
  if (!file.Open(path, TReplaceMode{0600, false}) || !file.Write(text) || !file.Commit())
    throw EStationLinkError("Не удалось записать файл настроек связи "_cp + Utf8ToCp1251(path) + ": " +
                            Utf8ToCp1251(file.Why()));
}

// Signs "POST", target, time and nonce, each ended by a newline, then the body. The body comes
// last because it may hold newlines of its own. The first word keeps the three kinds of signature
// apart, so one cannot stand in for another.
std::string LinkRequestSignature(std::string_view key, std::string_view target, std::string_view time,
                                 std::string_view nonce, std::string_view body) {
  std::string data;
  data.reserve(body.size() + 128);
  data.append("POST\n").append(target).append("\n").append(time).append("\n").append(nonce).append("\n");
  data.append(body);
  return Hmac(key, data);
}

// Covers the body's length instead of its bytes, so the server can check a request before reading
// or reserving room for the body. For a two-byte body the signed text ends in "2".
std::string LinkHeadSignature(std::string_view key, std::string_view target, std::string_view time,
                              std::string_view nonce, std::uint64_t bodyLength) {
  std::string data;
  data.append("HEAD\n").append(target).append("\n").append(time).append("\n").append(nonce).append("\n");
  data.append(std::to_string(bodyLength));
  return Hmac(key, data);
}

// The request's nonce ties the answer to that one request, and the status is signed too, so
// neither can be exchanged unnoticed.
std::string LinkAnswerSignature(std::string_view key, std::string_view nonce, int status, std::string_view body) {
  std::string data;
  data.reserve(body.size() + 64);
  data.append("ANSWER\n").append(nonce).append("\n").append(std::to_string(status)).append("\n");
  data.append(body);
  return Hmac(key, data);
}

// CRYPTO_memcmp takes the same time wherever the first difference lies, so timing does not tell
// how much of a guess was right. It needs equal lengths, hence the size test first; a missing
// signature fails there.
bool LinkSignaturesEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// 16 random bytes give 32 hex digits, within the 64 characters the server accepts. The server
// remembers accepted nonces and refuses a repeat, so each request needs a new one.
std::string LinkNewNonce() {
  unsigned char r[16];
  if (RAND_bytes(r, sizeof r) != 1) throw EStationLinkError("RAND_bytes failed");
  return Hex(r, sizeof r);
}

}  // namespace koru
