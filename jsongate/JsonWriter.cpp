// The JSON service's streaming writer: escaping, number forms and the
// object/array bookkeeping of the compact text.
#include "jsongate/JsonWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Library/Tools.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"

namespace koru {
namespace {

const char kHex[] = "0123456789ABCDEF";

void AppendU4(std::string& out, unsigned v) {
  const char text[6] = {'\\', 'u', kHex[(v >> 12) & 15], kHex[(v >> 8) & 15], kHex[(v >> 4) & 15], kHex[v & 15]};
  out.append(text, sizeof text);
}

// The nearest whole number, halves to even, as nearbyint gives it in the
// default rounding mode (which this program never changes), without a call
// into the maths library for every value written: adding and taking away
// 2^52 leaves no fraction bits below the units.
inline double RoundHalfEven(double x) {
  constexpr double kTwo52 = 4503599627370496.0;
  const double a = std::fabs(x);
  if (!(a < kTwo52)) return x;  // already whole, or not finite
  return std::copysign((a + kTwo52) - kTwo52, x);
}


// One code point. Full mode writes everything outside 32..126 as \u escapes
// (surrogate pairs above U+FFFF). Normal mode writes the named escapes and
// leaves the rest as UTF-8, except the control characters without a named
// escape: those cannot stand raw in JSON text, so they become \u00XX too.
void AppendCodePoint(std::string& out, char32_t cp, TJsonEscape mode) {
  switch (cp) {
    case '"': out += "\\\""; return;
    case '/': out += "\\/"; return;
    case '\\': out += "\\\\"; return;
    default: break;
  }
  if (mode == TJsonEscape::Full) {
    if (cp >= 32 && cp <= 126) {
      out += static_cast<char>(cp);
    } else if (cp < 0x10000) {
      AppendU4(out, static_cast<unsigned>(cp));
    } else {
      char32_t v = cp - 0x10000;
      AppendU4(out, 0xD800 + static_cast<unsigned>(v >> 10));
      AppendU4(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
    }
    return;
  }
  switch (cp) {
    case '\r': out += "\\r"; return;
    case '\n': out += "\\n"; return;
    case '\t': out += "\\t"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    default: break;
  }
  if (cp < 32) {
    AppendU4(out, static_cast<unsigned>(cp));
    return;
  }
  AppendUtf8(out, cp);
}

// Only what would break the text: the quote, the backslash and control
// characters. Keys are otherwise written as they are.
void AppendKeyUtf8(std::string& out, std::string_view utf8) {
  for (char ch : utf8) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 32) {
      AppendU4(out, c);
    } else {
      out += ch;
    }
  }
}

// Whether a key is written as it stands: ASCII without the quote, the
// backslash and control characters.
bool PlainKey(std::string_view key) {
  for (char ch : key) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || c < 32 || c == '"' || c == '\\') return false;
  }
  return true;
}

// The same for a Windows-1251 key, converted to UTF-8 on the way.
void AppendKeyCp1251(std::string& out, std::string_view cp1251) {
  for (char ch : cp1251) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      AppendUtf8(out, kCp1251High[c - 0x80]);
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 32) {
      AppendU4(out, c);
    } else {
      out += ch;
    }
  }
}

// Printable ASCII that both escape modes write as it stands.
inline bool Plain(unsigned char c) { return c >= 32 && c <= 126 && c != '"' && c != '/' && c != '\\'; }

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendJsonEscaped(std::string& out, std::string_view cp1251, TJsonEscape mode) {
  const std::size_t n = cp1251.size();
  std::size_t i = 0;
  while (i < n) {
    // Runs of plain characters go out in one piece.
    std::size_t run = i;
    while (run < n && Plain(static_cast<unsigned char>(cp1251[run]))) ++run;
    if (run > i) {
      out.append(cp1251.data() + i, run - i);
      i = run;
      if (i == n) break;
    }
    unsigned char c = static_cast<unsigned char>(cp1251[i++]);
    char32_t cp = c < 0x80 ? c : kCp1251High[c - 0x80];
    AppendCodePoint(out, cp, mode);
  }
}

void AppendJsonEscapedUtf8(std::string& out, std::string_view s, TJsonEscape mode) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    int extra;
    if (c < 0x80) { cp = c; extra = 0; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; }
    else { AppendCodePoint(out, 0xFFFD, mode); ++i; continue; }
    bool ok = true;
    std::size_t j = i + 1;
    for (int k = 0; ok && k < extra; ++k, ++j) {
      if (j >= n || (static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are broken UTF-8.
    if (ok && ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
               (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF))
      ok = false;
    if (!ok) {
      AppendCodePoint(out, 0xFFFD, mode);
      ++i;
      continue;
    }
    AppendCodePoint(out, cp, mode);
    i = j;
  }
}

void AppendJsonNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[40];
  // Whole numbers below 10^15 print as their digits in the general form;
  // they are by far the most common and need no formatting.
  if (value == std::trunc(value) && std::fabs(value) < 1e15 && !(value == 0 && std::signbit(value))) {
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
    out.append(buf, r.ptr);
    return;
  }
  // Money, litres and densities have at most four decimals. When the value
  // is the double nearest to such a decimal (of at most 15 digits), that
  // decimal is exactly what the 15-digit general form gives, written here
  // from the integer of its digits without the general formatting.
  // The fewest decimals that give the value back are looked for; below
  // 10^11 a value that some fewer decimals give back is given back by four
  // as well (its four-decimal integer stays exact), with the same digits
  // after the trailing zeros are dropped, so one try at four decides.
  static constexpr double kScales[] = {10.0, 100.0, 1000.0, 10000.0};
  for (int decimals = std::fabs(value) < 1e11 ? 4 : 1; decimals <= 4 && value != 0; ++decimals) {
    const double scale = kScales[decimals - 1];
    const double scaled = RoundHalfEven(value * scale);
    if (!(std::fabs(scaled) < 1e15) || scaled / scale != value) continue;
    long long digits = static_cast<long long>(scaled);
    char text[48];
    char* at = text;
    if (digits < 0) {
      *at++ = '-';
      digits = -digits;
    }
    auto r = std::to_chars(buf, buf + sizeof buf, digits);
    std::size_t n = static_cast<std::size_t>(r.ptr - buf);
    std::size_t frac = static_cast<std::size_t>(decimals);
    while (frac > 0 && buf[n - 1] == '0') {  // "2.50" is "2.5"
      --n;
      --frac;
    }
    if (n <= frac) {
      *at++ = '0';
      *at++ = '.';
      for (std::size_t i = n; i < frac; ++i) *at++ = '0';
      std::memcpy(at, buf, n);
      at += n;
    } else {
      std::memcpy(at, buf, n - frac);
      at += n - frac;
      if (frac > 0) {
        *at++ = '.';
        std::memcpy(at, buf + n - frac, frac);
        at += frac;
      }
    }
    out.append(text, static_cast<std::size_t>(at - text));
    return;
  }
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  // "1e+20" -> "1e20", "1.5e-07" -> "1.5e-7": the short exponent form.
  auto e = s.find('e');
  if (e == std::string_view::npos) {
    out.append(s);
    return;
  }
  out.append(s.substr(0, e));
  out += 'e';
  std::string_view exp = s.substr(e + 1);
  if (!exp.empty() && exp[0] == '-') out += '-';
  if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) exp.remove_prefix(1);
  while (exp.size() > 1 && exp[0] == '0') exp.remove_prefix(1);
  out.append(exp);
}

std::string JsonNumber(double value) {
  std::string s;
  AppendJsonNumber(s, value);
  return s;
}

// --- spool ---------------------------------------------------------------------

namespace {
constexpr std::size_t kFileChunk = 256 * 1024;
// Text in memory is kept in blocks of about this size once it outgrows one:
// a single string would copy all of it again each time its room doubles.
constexpr std::size_t kMemoryBlock = 256 * 1024;
// A part in memory at least this large joins a spool in memory as its
// blocks, not copied; a smaller one is copied.
constexpr std::size_t kMovedPart = 64 * 1024;

void WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) throw EInOutError("Ошибка записи временного файла ответа: "_cp + std::string(std::strerror(errno)));
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}
}  // namespace

std::unique_ptr<TJsonPart> TJsonSink::NewPart() { return std::make_unique<TJsonSpool>(); }

void TJsonSink::AppendPart(TJsonPart& part) {
  auto* spool = dynamic_cast<TJsonSpool*>(&part);
  if (!spool) throw Exception("TJsonSink: the part was made by another sink");
  spool->CopyTo(*this);
}

TJsonSpool::~TJsonSpool() { CloseFiles(); }

void TJsonSpool::CloseFiles() {
  if (fd_ >= 0) ::close(fd_);
  for (int fd : adopted_) ::close(fd);
  fd_ = -1;
  adopted_.clear();
  extents_.clear();
  fileSize_ = extentStart_ = 0;
}

void TJsonSpool::FlushToFile() {
  if (fd_ < 0) {
    std::string dir = Cp1251ToUtf8(GetTempDir());
    std::string name = dir + "answer-XXXXXX";
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0)
      throw EInOutError("Не удалось создать временный файл ответа: "_cp + std::string(std::strerror(errno)));
    ::unlink(name.c_str());
    fileSize_ = extentStart_ = 0;
  }
  for (const std::string& block : blocks_) {
    WriteAll(fd_, block.data(), block.size());
    fileSize_ += block.size();
  }
  blocks_.clear();
  WriteAll(fd_, buf_.data(), buf_.size());
  fileSize_ += buf_.size();
  buf_.clear();
}

void TJsonSpool::EndExtent() {
  if (!buf_.empty() || !blocks_.empty()) FlushToFile();
  if (fd_ >= 0 && fileSize_ > extentStart_) {
    // Follows on from the last stretch when nothing came between them.
    if (!extents_.empty() && extents_.back().fd == fd_ &&
        extents_.back().offset + extents_.back().size == extentStart_)
      extents_.back().size += fileSize_ - extentStart_;
    else
      extents_.push_back({fd_, extentStart_, fileSize_ - extentStart_});
  }
  extentStart_ = fileSize_;
}

void TJsonSpool::Write(std::string_view bytes) {
  if (InFile()) {
    buf_.append(bytes);
    size_ += bytes.size();
    if (buf_.size() >= kFileChunk) FlushToFile();
    return;
  }
  if (buf_.size() >= kMemoryBlock && buf_.size() + bytes.size() > buf_.capacity()) {
    blocks_.reserve(blocks_.size() + 1);
    std::string next;
    next.reserve(std::max(kMemoryBlock, bytes.size()));
    blocks_.push_back(std::move(buf_));
    buf_ = std::move(next);
  }
  buf_.append(bytes);
  size_ += bytes.size();
  if (size_ > memoryLimit_) FlushToFile();
}

void TJsonSpool::Take(std::string& text) {
  if (InFile() || text.size() < kMovedPart) {
    Write(text);
    text.clear();
    return;
  }
  // The text is the newest block; what was gathered before it stays before it.
  blocks_.reserve(blocks_.size() + 2);
  if (!buf_.empty()) {
    blocks_.push_back(std::move(buf_));
    buf_ = std::string();
  }
  size_ += text.size();
  blocks_.push_back(std::move(text));
  text = std::string();
  if (size_ > memoryLimit_) FlushToFile();
}

void TJsonSpool::AppendPart(TJsonPart& other) {
  auto* part = dynamic_cast<TJsonSpool*>(&other);
  if (part && part != this && !InFile() && !part->InFile() && part->size_ >= kMovedPart) {
    // Both in memory: the part's blocks follow this spool's own.
    blocks_.reserve(blocks_.size() + part->blocks_.size() + 2);
    if (!buf_.empty()) blocks_.push_back(std::move(buf_));
    buf_ = std::string();
    for (std::string& block : part->blocks_) blocks_.push_back(std::move(block));
    if (!part->buf_.empty()) blocks_.push_back(std::move(part->buf_));
    size_ += part->size_;
    part->buf_ = std::string();
    part->Discard();
    if (size_ > memoryLimit_) FlushToFile();
    return;
  }
  if (!part || !part->InFile()) return TJsonSink::AppendPart(other);
  // Room for the part's files first, so that nothing is moved half.
  adopted_.reserve(adopted_.size() + part->adopted_.size() + 1);
  extents_.reserve(extents_.size() + part->extents_.size() + 2);
  EndExtent();
  part->EndExtent();
  extents_.insert(extents_.end(), part->extents_.begin(), part->extents_.end());
  adopted_.insert(adopted_.end(), part->adopted_.begin(), part->adopted_.end());
  if (part->fd_ >= 0) adopted_.push_back(part->fd_);
  size_ += part->size_;
  part->fd_ = -1;
  part->adopted_.clear();
  part->Discard();
}

void TJsonSpool::Discard() {
  buf_.clear();
  blocks_.clear();
  size_ = 0;
  CloseFiles();
}

std::string TJsonSpool::TakeText() {
  assert(!InFile());
  size_ = 0;
  if (blocks_.empty()) return std::move(buf_);
  std::string text;
  std::size_t n = buf_.size();
  for (const std::string& block : blocks_) n += block.size();
  text.reserve(n);
  for (const std::string& block : blocks_) text += block;
  text += buf_;
  blocks_.clear();
  buf_.clear();
  return text;
}

namespace {
// Reads a stretch of a file in pieces of up to Chunk bytes.
template <class Take>
void ReadExtent(const TSpoolExtent& e, std::string& chunk, Take take) {
  std::uint64_t at = 0;
  while (at < e.size) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), e.size - at));
    ssize_t r = ::pread(e.fd, chunk.data(), want, static_cast<off_t>(e.offset + at));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) throw EInOutError("Ошибка чтения временного файла ответа: "_cp + std::string(std::strerror(errno)));
    if (!take(std::string_view(chunk.data(), static_cast<std::size_t>(r)))) return;
    at += static_cast<std::uint64_t>(r);
  }
}
}  // namespace

void TJsonSpool::CopyTo(TJsonSink& sink) {
  if (!InFile()) {
    for (const std::string& block : blocks_) sink.Write(block);
    sink.Write(buf_);
    return;
  }
  EndExtent();
  std::string chunk(kFileChunk, '\0');
  auto write = [&](std::string_view bytes) {
    sink.Write(bytes);
    return true;
  };
  for (const auto& e : extents_) ReadExtent(e, chunk, write);
}

std::string TJsonSpool::Head(std::size_t n) {
  if (n == 0) return {};
  if (!InFile()) {
    std::string head;
    for (const std::string& block : blocks_) {
      if (head.size() >= n) return head;
      head.append(block, 0, n - head.size());
    }
    head.append(buf_, 0, n - std::min(n, head.size()));
    return head;
  }
  EndExtent();
  std::string head;
  std::string chunk(std::min(n, kFileChunk), '\0');
  for (const auto& e : extents_) {
    if (head.size() >= n) break;
    ReadExtent(e, chunk, [&](std::string_view bytes) {
      head.append(bytes.substr(0, n - head.size()));
      return head.size() < n;
    });
  }
  return head;
}

TSpoolFiles TJsonSpool::ReleaseFiles() {
  if (!InFile()) FlushToFile();
  EndExtent();
  TSpoolFiles files;
  files.extents = std::move(extents_);
  files.files = std::move(adopted_);
  if (fd_ >= 0) files.files.push_back(fd_);
  fd_ = -1;
  extents_.clear();
  adopted_.clear();
  Discard();
  return files;
}

// --- writer --------------------------------------------------------------------

void TJsonWriter::Flush() {
  if (!sink_ || out_.empty()) return;
  // The sink may keep the text's storage: the next piece gets room of its own.
  sink_->Take(out_);
  if (out_.capacity() < flushAt_) out_.reserve(flushAt_ + flushAt_ / 4);
}

void TJsonWriter::Separate() {
  if (keyPending_) {
    keyPending_ = false;
    return;
  }
  if (!stack_.empty()) {
    if (stack_.back().any) out_ += ',';
    stack_.back().any = true;
  }
}

void TJsonWriter::Key(std::string_view key) {
  assert(!stack_.empty() && stack_.back().object && !keyPending_);
  const bool comma = stack_.back().any;
  stack_.back().any = true;
  keyPending_ = true;
  // A short plain key (the usual field name) goes out with its comma,
  // quotes and colon in one piece.
  char text[64];
  if (key.size() + 4 <= sizeof text && PlainKey(key)) {
    char* at = text;
    if (comma) *at++ = ',';
    *at++ = '"';
    std::memcpy(at, key.data(), key.size());
    at += key.size();
    *at++ = '"';
    *at++ = ':';
    out_.append(text, static_cast<std::size_t>(at - text));
    return;
  }
  if (comma) out_ += ',';
  out_ += '"';
  AppendKeyCp1251(out_, key);
  out_ += "\":";
}

void TJsonWriter::KeyUtf8(std::string_view key) {
  assert(!stack_.empty() && stack_.back().object && !keyPending_);
  Separate();
  out_ += '"';
  AppendKeyUtf8(out_, key);
  out_ += "\":";
  keyPending_ = true;
}

void TJsonWriter::Value(std::string_view json) {
  Separate();
  out_ += json;
}

void TJsonWriter::BeginObject() {
  Separate();
  out_ += '{';
  stack_.push_back({true, false});
}
void TJsonWriter::BeginObject(std::string_view key) {
  Key(key);
  BeginObject();
}
void TJsonWriter::EndObject() {
  assert(!stack_.empty() && stack_.back().object && !keyPending_);
  stack_.pop_back();
  out_ += '}';
  Closed();
}
void TJsonWriter::BeginArray() {
  Separate();
  out_ += '[';
  stack_.push_back({false, false});
}
void TJsonWriter::BeginArray(std::string_view key) {
  Key(key);
  BeginArray();
}
void TJsonWriter::EndArray() {
  assert(!stack_.empty() && !stack_.back().object);
  stack_.pop_back();
  out_ += ']';
  Closed();
}

void TJsonWriter::Str(std::string_view key, std::string_view value) {
  Key(key);
  Str(value);
}
void TJsonWriter::Str(std::string_view value) {
  Separate();
  out_ += '"';
  AppendJsonEscaped(out_, value, mode_);
  out_ += '"';
}
void TJsonWriter::StrUtf8(std::string_view key, std::string_view value) {
  Key(key);
  StrUtf8(value);
}
void TJsonWriter::StrUtf8(std::string_view value) {
  Separate();
  out_ += '"';
  AppendJsonEscapedUtf8(out_, value, mode_);
  out_ += '"';
}
void TJsonWriter::Int(std::string_view key, std::int64_t value) {
  Key(key);
  Int(value);
}
void TJsonWriter::Int(std::int64_t value) {
  Separate();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, r.ptr);
}
void TJsonWriter::Num(std::string_view key, double value) {
  Key(key);
  Num(value);
}
void TJsonWriter::Num(double value) {
  Separate();
  AppendJsonNumber(out_, value);
}
void TJsonWriter::Bool(std::string_view key, bool value) {
  Key(key);
  Bool(value);
}
void TJsonWriter::Bool(bool value) { Value(value ? "true" : "false"); }
void TJsonWriter::Null(std::string_view key) {
  Key(key);
  Value("null");
}
void TJsonWriter::Raw(std::string_view key, std::string_view json) {
  Key(key);
  Value(json);
}
void TJsonWriter::Raw(std::string_view json) { Value(json); }
std::unique_ptr<TJsonPart> TJsonWriter::NewPart() const {
  if (sink_) return sink_->NewPart();
  return std::make_unique<TJsonSpool>();
}

void TJsonWriter::RawItems(TJsonPart& items) {
  if (items.TextSize() == 0) return;
  Separate();
  if (sink_) {
    Flush();
    sink_->AppendPart(items);
  } else {
    TJsonStringSink here(out_);
    here.AppendPart(items);
  }
}
void TJsonWriter::KeyOfOuterValue(std::string_view key) {
  Key(key);
  keyPending_ = false;
}

}  // namespace koru
