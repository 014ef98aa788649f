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
// Text gathered before it goes to the compressor, and the pieces that may
// wait for it: the text kept in memory stays near 1 MB.
constexpr std::size_t kPiece = 256 * 1024;
constexpr std::size_t kQueued = 3;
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
  StopCompressor(true);
  if (z_) deflateEnd(&z_->z);
}

void TAnswerBody::Compressor() {
  for (;;) {
    std::string piece;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return !queue_.empty() || ending_; });
      if (queue_.empty()) return;
      piece = std::move(queue_.front());
      queue_.pop_front();
    }
    changed_.notify_all();
    try {
      Deflate(piece, Z_NO_FLUSH);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      failure_ = std::current_exception();
      queue_.clear();
      ending_ = true;
      changed_.notify_all();
      return;
    }
  }
}

void TAnswerBody::HandOver() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (failure_) {
    lock.unlock();
    RaiseCompressorFailure();
  }
  if (!worker_.joinable()) worker_ = std::thread([this] { Compressor(); });
  changed_.wait(lock, [&] { return queue_.size() < kQueued || failure_; });
  if (failure_) {
    lock.unlock();
    RaiseCompressorFailure();
  }
  queue_.push_back(std::move(pending_));
  pending_.clear();
  changed_.notify_all();
}

void TAnswerBody::StopCompressor(bool drop) {
  if (!worker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (drop) queue_.clear();
    ending_ = true;
  }
  changed_.notify_all();
  worker_.join();
  ending_ = false;
}

void TAnswerBody::RaiseCompressorFailure() {
  std::exception_ptr e;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(e, failure_);
  }
  if (e) std::rethrow_exception(e);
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
  while (!text.empty()) {
    std::size_t room = kPiece - pending_.size();
    pending_.append(text.substr(0, room));
    text.remove_prefix(std::min(room, text.size()));
    if (pending_.size() >= kPiece) HandOver();
  }
}

void TAnswerBody::Discard() {
  StopCompressor(true);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.clear();
    failure_ = nullptr;
  }
  pending_.clear();
  compressSeconds_ = 0;
  spool_.Discard();
  head_.clear();
  textSize_ = 0;
  finished_ = false;
  if (z_) deflateReset(&z_->z);
}

void TAnswerBody::Finish() {
  if (finished_) return;
  finished_ = true;
  if (!z_) return;
  StopCompressor(false);  // compresses every piece still queued
  RaiseCompressorFailure();
  Deflate(pending_, Z_FINISH);
  pending_.clear();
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
