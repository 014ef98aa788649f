// zlib compression of answers: the gzip form and the zlib form (RFC 1950,
// sent as "deflate"), and the reading of an Accept-Encoding header.
#pragma once

#include <string>
#include <string_view>

namespace koru::http {

enum class TCompressForm { Gzip, Zlib };

// Compresses data at the given zlib level (9 is the maximum) in one pass.
std::string Compress(std::string_view data, TCompressForm form, int level = 9);
// Inflates a gzip or zlib stream (either form); raises koru::Exception on a
// broken stream. Used by tests and tools.
std::string Inflate(std::string_view data);

// True when an Accept-Encoding header value accepts the coding: the coding is
// listed, compared without case, and its quality is not 0 ("gzip;q=0"
// refuses gzip).
bool AcceptsEncoding(std::string_view acceptEncoding, std::string_view coding);

}  // namespace koru::http
