// The answer body: compression in pieces on a few threads into a
// memory-or-file spool.
#include "jsongate/http/AnswerBody.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <exception>

#include "jsongate/http/Compress.h"
#include "platform/rtl/Exceptions.h"

namespace koru::http {

namespace {
constexpr std::size_t kHeadBytes = 4096;
// Text of one piece, and the pieces that may be under way or waiting to be
// written: a body holds about 1 MB of text whatever the answer's size (a
// large answer's rows are read into two or three bodies at once).
constexpr std::size_t kPiece = 128 * 1024;
constexpr std::size_t kWindow = 32 * 1024;
std::size_t MaxPieces() { return 8; }
// Threads per body: with a body per sales slice, three each keep up with
// the reading without crowding out the slices.
unsigned WorkerCount() {
  unsigned n = std::thread::hardware_concurrency();
  return std::max(1u, std::min(3u, n / 2));
}

void Put32Le(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put32Be(std::string& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
}  // namespace

// The compression level of answers. Measured on a one-day sales answer
// (639 KB of JSON): level 6 takes 11.8 ms for 70.9 KB, level 9 26.1 ms for
// 66.5 KB, level 5 7.9 ms for 75.4 KB; 6 gives the bytes of 9 within 7 % at
// less than half its time.
constexpr int kAnswerLevel = 6;

// A deflate stream at the answer level (raw, window 15 bits, memory level 9)
// and an output buffer, set up once and reused for every piece a thread
// compresses.
class TAnswerBody::TDeflater {
 public:
  TDeflater() {
    if (deflateInit2(&z_, kAnswerLevel, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
      throw Exception("zlib: deflateInit2 failed");
  }
  ~TDeflater() { deflateEnd(&z_); }
  TDeflater(const TDeflater&) = delete;
  TDeflater& operator=(const TDeflater&) = delete;
  z_stream& Stream() { return z_; }
  std::string& Buffer() { return buffer_; }

 private:
  z_stream z_{};
  std::string buffer_;
};

struct TAnswerBody::TPiece {
  std::string text;
  std::string window;  // the text before it, as the dictionary
  bool final = false;  // ends the stream
  bool done = false;
  std::string out;
  std::exception_ptr failure;
  double seconds = 0;

  // A piece that does not end the stream ends on a byte boundary.
  void Compress(TDeflater& deflater) {
    auto started = std::chrono::steady_clock::now();
    z_stream& z = deflater.Stream();
    if (deflateReset(&z) != Z_OK) throw Exception("zlib: deflateReset failed");
    if (!window.empty() &&
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(window.data()), static_cast<uInt>(window.size())) !=
            Z_OK)
      throw Exception("zlib: deflateSetDictionary failed");
    std::string& buffer = deflater.Buffer();
    const std::size_t bound = deflateBound(&z, static_cast<uLong>(text.size())) + 64;
    if (buffer.size() < bound) buffer.resize(bound);
    z.next_in = reinterpret_cast<Bytef*>(text.data());
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(buffer.data());
    z.avail_out = static_cast<uInt>(buffer.size());
    int rc = deflate(&z, final ? Z_FINISH : Z_SYNC_FLUSH);
    if (final ? rc != Z_STREAM_END : (rc != Z_OK || z.avail_in != 0)) throw Exception("zlib: deflate failed");
    // Only the compressed bytes stay with the piece until it is written.
    out.assign(buffer.data(), buffer.size() - z.avail_out);
    std::string().swap(text);
    std::string().swap(window);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
};

TAnswerBody::TAnswerBody(TBodyEncoding encoding, std::size_t memoryLimit)
    : encoding_(encoding), memoryLimit_(memoryLimit), spool_(memoryLimit) {
  Reset();
}

TAnswerBody::TAnswerBody(TBodyEncoding encoding, std::size_t memoryLimit, TPartTag)
    : encoding_(encoding), memoryLimit_(memoryLimit), part_(true), spool_(memoryLimit) {
  Reset();
}

TAnswerBody::~TAnswerBody() { StopWorkers(); }

void TAnswerBody::Reset() {
  if (encoding_ == TBodyEncoding::Identity) return;
  window_.clear();
  pending_.clear();
  check_ = static_cast<std::uint32_t>(encoding_ == TBodyEncoding::Gzip ? crc32(0L, Z_NULL, 0)
                                                                       : adler32(0L, Z_NULL, 0));
  if (part_) return;
  // The wrapper of a one-pass compression at the default level: the gzip
  // header (no name, no time, no level flag, Unix) or the zlib header
  // (32 KB window, default level).
  if (encoding_ == TBodyEncoding::Gzip)
    spool_.Write(std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10));
  else
    spool_.Write("\x78\x9C");
}

void TAnswerBody::Worker() {
  std::unique_ptr<TDeflater> deflater;
  for (;;) {
    std::shared_ptr<TPiece> piece;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
      if (stopping_) return;
      piece = jobs_.front();
      jobs_.pop_front();
    }
    try {
      if (!deflater) deflater = std::make_unique<TDeflater>();
      piece->Compress(*deflater);
    } catch (...) {
      piece->failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      piece->done = true;
    }
    changed_.notify_all();
  }
}

void TAnswerBody::StopWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (auto& w : workers_) w.join();
  workers_.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = false;
  jobs_.clear();
  pieces_.clear();
}

void TAnswerBody::Collect(std::size_t keep) {
  for (;;) {
    std::shared_ptr<TPiece> piece;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (pieces_.size() <= keep && (pieces_.empty() || !pieces_.front()->done)) return;
      changed_.wait(lock, [&] { return pieces_.front()->done; });
      piece = pieces_.front();
      pieces_.pop_front();
    }
    if (piece->failure) std::rethrow_exception(piece->failure);
    spool_.Write(piece->out);
    compressSeconds_ += piece->seconds;
  }
}

void TAnswerBody::KeepWindow(std::string_view text) {
  if (text.size() >= kWindow) {
    window_.assign(text.substr(text.size() - kWindow));
    return;
  }
  window_.append(text);
  if (window_.size() > kWindow) window_.erase(0, window_.size() - kWindow);
}

void TAnswerBody::HandOver(bool last) {
  auto piece = std::make_shared<TPiece>();
  piece->final = last && !part_;
  piece->window = window_;
  const Bytef* p = reinterpret_cast<const Bytef*>(pending_.data());
  check_ = static_cast<std::uint32_t>(encoding_ == TBodyEncoding::Gzip
                                          ? crc32(check_, p, static_cast<uInt>(pending_.size()))
                                          : adler32(check_, p, static_cast<uInt>(pending_.size())));
  KeepWindow(pending_);
  const bool whole = pending_.size() >= kPiece;
  piece->text = std::move(pending_);
  pending_.clear();
  if (last || (!whole && workers_.empty())) {
    // A small answer, the end of a large one, or the short text before a
    // part of a small one: compressed here, after the pieces before it.
    Collect(0);
    TDeflater deflater;
    piece->Compress(deflater);
    spool_.Write(piece->out);
    compressSeconds_ += piece->seconds;
    return;
  }
  if (workers_.empty())
    for (unsigned i = 0; i < WorkerCount(); ++i) workers_.emplace_back([this] { Worker(); });
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pieces_.push_back(piece);
    jobs_.push_back(piece);
  }
  changed_.notify_all();
  Collect(MaxPieces() - 1);
}

void TAnswerBody::Write(std::string_view text) {
  if (finished_) throw Exception("TAnswerBody: write after the end of the body");
  if (head_.size() < kHeadBytes) head_.append(text.substr(0, kHeadBytes - head_.size()));
  textSize_ += text.size();
  if (encoding_ == TBodyEncoding::Identity) {
    spool_.Write(text);
    return;
  }
  while (!text.empty()) {
    std::size_t room = kPiece - pending_.size();
    std::size_t n = std::min(room, text.size());
    pending_.append(text.substr(0, n));
    text.remove_prefix(n);
    if (pending_.size() >= kPiece) HandOver(false);
  }
}

void TAnswerBody::Discard() {
  StopWorkers();
  spool_.Discard();
  head_.clear();
  textSize_ = 0;
  compressSeconds_ = 0;
  finished_ = false;
  Reset();
}

void TAnswerBody::Finish() {
  if (finished_) return;
  finished_ = true;
  if (encoding_ == TBodyEncoding::Identity) return;
  // A part's stream goes on in the body it joins: nothing to end when all
  // its text is handed on already.
  if (!part_ || !pending_.empty()) HandOver(true);
  Collect(0);
  StopWorkers();
  if (part_) return;
  std::string trailer;
  if (encoding_ == TBodyEncoding::Gzip) {
    Put32Le(trailer, check_);
    Put32Le(trailer, static_cast<std::uint32_t>(textSize_ & 0xFFFFFFFFu));
  } else {
    Put32Be(trailer, check_);
  }
  spool_.Write(trailer);
}

std::unique_ptr<TJsonPart> TAnswerBody::NewPart() {
  if (encoding_ == TBodyEncoding::Identity) return TJsonSink::NewPart();
  return std::unique_ptr<TJsonPart>(new TAnswerBody(encoding_, memoryLimit_, TPartTag{}));
}

void TAnswerBody::AppendPart(TJsonPart& other) {
  if (encoding_ == TBodyEncoding::Identity) return TJsonSink::AppendPart(other);
  auto* part = dynamic_cast<TAnswerBody*>(&other);
  if (!part || !part->part_ || part->encoding_ != encoding_)
    throw Exception("TAnswerBody: the part was made by another body");
  if (finished_) throw Exception("TAnswerBody: write after the end of the body");
  part->Finish();
  if (part->textSize_ == 0) return;
  // This body's text so far ends on a byte boundary, the part's compressed
  // bytes follow, and the part's text primes what comes after it.
  if (!pending_.empty()) HandOver(false);
  Collect(0);
  part->spool_.CopyTo(spool_);
  check_ = static_cast<std::uint32_t>(
      encoding_ == TBodyEncoding::Gzip
          ? crc32_combine(check_, part->check_, static_cast<z_off_t>(part->textSize_))
          : adler32_combine(check_, part->check_, static_cast<z_off_t>(part->textSize_)));
  if (head_.size() < kHeadBytes) head_.append(part->head_.substr(0, kHeadBytes - head_.size()));
  textSize_ += part->textSize_;
  KeepWindow(part->window_);
  part->Discard();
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
