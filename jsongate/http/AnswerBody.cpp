// The answer body: streaming zlib compression into a memory-or-file spool.
#include "jsongate/http/AnswerBody.h"

#include <unistd.h>
#include <zlib.h>

#include <chrono>

#include "jsongate/http/Compress.h"
#include "platform/rtl/Exceptions.h"

namespace koru::http {

namespace {
constexpr std::size_t kHeadBytes = 4096;
constexpr std::size_t kOutChunk = 64 * 1024;
}  // namespace

struct TAnswerBody::ZStream {
  z_stream z{};
  std::string out = std::string(kOutChunk, '\0');
};

TAnswerBody::TAnswerBody(TBodyEncoding encoding, std::size_t memoryLimit)
    : encoding_(encoding), spool_(memoryLimit) {
  if (encoding_ == TBodyEncoding::Identity) return;
  z_ = std::make_unique<ZStream>();
  // The same stream as a one-pass compression: level 9, window 15 bits
  // (+16 for the gzip wrapper), memory level 9.
  int bits = encoding_ == TBodyEncoding::Gzip ? 15 + 16 : 15;
  if (deflateInit2(&z_->z, 9, Z_DEFLATED, bits, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    z_.reset();
    throw Exception("zlib: deflateInit2 failed");
  }
}

TAnswerBody::~TAnswerBody() {
  if (z_) deflateEnd(&z_->z);
}

void TAnswerBody::Deflate(std::string_view text, int flush) {
  auto started = std::chrono::steady_clock::now();
  z_stream& z = z_->z;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(z_->out.data());
    z.avail_out = static_cast<uInt>(z_->out.size());
    int rc = deflate(&z, flush);
    if (rc == Z_STREAM_ERROR) throw Exception("zlib: deflate failed");
    std::size_t produced = z_->out.size() - z.avail_out;
    if (produced) spool_.Write(std::string_view(z_->out.data(), produced));
    if (flush == Z_FINISH ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) break;
  }
  compressSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void TAnswerBody::Write(std::string_view text) {
  if (finished_) throw Exception("TAnswerBody: write after the end of the body");
  if (head_.size() < kHeadBytes) head_.append(text.substr(0, kHeadBytes - head_.size()));
  textSize_ += text.size();
  if (!z_) {
    spool_.Write(text);
    return;
  }
  // zlib takes at most 4 GB at once; the writers hand on far smaller pieces.
  while (!text.empty()) {
    std::string_view part = text.substr(0, 1u << 30);
    Deflate(part, Z_NO_FLUSH);
    text.remove_prefix(part.size());
  }
}

void TAnswerBody::Discard() {
  spool_.Discard();
  head_.clear();
  textSize_ = 0;
  finished_ = false;
  if (z_) deflateReset(&z_->z);
}

void TAnswerBody::Finish() {
  if (finished_) return;
  finished_ = true;
  if (z_) Deflate({}, Z_FINISH);
}

void TAnswerBody::MoveTo(HttpAnswer& answer) {
  Finish();
  answer.file.reset();
  if (!spool_.InFile()) {
    answer.body = spool_.TakeText();
    return;
  }
  std::uint64_t size = spool_.Size();
  int fd = spool_.ReleaseFile();
  answer.body.clear();
  answer.file = std::make_shared<const HttpFileBody>(fd, size);
}

TBodyEncoding ChooseEncoding(std::string_view acceptEncoding) {
  if (AcceptsEncoding(acceptEncoding, "gzip")) return TBodyEncoding::Gzip;
  if (AcceptsEncoding(acceptEncoding, "deflate")) return TBodyEncoding::Deflate;
  return TBodyEncoding::Identity;
}

}  // namespace koru::http
