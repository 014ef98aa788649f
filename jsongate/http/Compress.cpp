// zlib compression of answers and the Accept-Encoding reading.
#include "jsongate/http/Compress.h"

#include <zlib.h>

#include <cstdlib>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"

namespace koru::http {

// Turns whole in-memory buffers into gzip or zlib streams and back, and decides from a client's
// header whether a coding may be used. Both directions work on a local zlib state, released before
// a failed deflate or inflate is raised, so calls share nothing. The header reading is separate:
// it walks the comma-separated items and their parameters as views, without changing the caller's
// text.
std::string Compress(std::string_view data, TCompressForm form, int level) {
  z_stream z{};
  // windowBits 15 gives the zlib wrapper; +16 asks for the gzip wrapper.
  int bits = form == TCompressForm::Gzip ? 15 + 16 : 15;
  if (deflateInit2(&z, level, Z_DEFLATED, bits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw Exception("zlib: deflateInit2 failed");
  std::string out;
  // Sized for the worst case, because the single Z_FINISH call below has no loop to supply more
  // room.
  out.resize(deflateBound(&z, static_cast<uLong>(data.size())) + 32);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  std::size_t produced = z.total_out;
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw Exception("zlib: deflate failed");
  out.resize(produced);
  return out;
}

std::string Inflate(std::string_view data) {
  z_stream z{};
  // Adding 32 to the window bits makes zlib detect the gzip or zlib header itself.
  if (inflateInit2(&z, 15 + 32) != Z_OK) throw Exception("zlib: inflateInit2 failed");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buf[16384];
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&z);
      throw Exception("zlib: broken compressed stream");
    }
    out.append(buf, sizeof buf - z.avail_out);
  } while (rc != Z_STREAM_END && (z.avail_in > 0 || z.avail_out == 0));
  inflateEnd(&z);
  if (rc != Z_STREAM_END) throw Exception("zlib: truncated compressed stream");
  return out;
}

namespace {
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}
}  // namespace

bool AcceptsEncoding(std::string_view header, std::string_view coding) {
  bool accepted = false;
  while (!header.empty()) {
    auto comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    auto semi = item.find(';');
    std::string_view name = Trim(item.substr(0, semi));
    double q = 1.0;
    // For "gzip;level=1;q=0.5" the first pass skips level and the second sets q to 0.5.
    while (semi != std::string_view::npos) {
      item = item.substr(semi + 1);
      semi = item.find(';');
      std::string_view p = Trim(item.substr(0, semi));
      if (p.size() >= 2 && (p[0] == 'q' || p[0] == 'Q') && p[1] == '=') {
        std::string v(Trim(p.substr(2)));
        char* end = nullptr;
        q = std::strtod(v.c_str(), &end);
        // A quality that does not start with a number counts as 0, a refusal.
        if (end == v.c_str()) q = 0;
      }
    }
    // When a coding is listed twice, the last entry decides.
    if (AnsiSameText(name, coding)) accepted = q > 0;
  }
  return accepted;
}

}  // namespace koru::http
