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
// written: the text held stays about 3 MB whatever the answer's size.
constexpr std::size_t kPiece = 256 * 1024;
constexpr std::size_t kWindow = 32 * 1024;
std::size_t MaxPieces() { return 12; }
unsigned WorkerCount() {
  unsigned n = std::thread::hardware_concurrency();
  return std::max(1u, std::min(4u, n / 2));
}

void Put32Le(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put32Be(std::string& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
}  // namespace

struct TAnswerBody::TPiece {
  std::string text;
  std::string window;  // the text before it, as the dictionary
  bool last = false;
  bool done = false;
  std::string out;
  std::exception_ptr failure;
  double seconds = 0;

  // Raw deflate at level 9 (window 15 bits, memory level 9): a piece that
  // is not the last ends on a byte boundary without ending the stream.
  void Compress() {
    auto started = std::chrono::steady_clock::now();
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
      throw Exception("zlib: deflateInit2 failed");
    struct TEnd {
      z_stream& z;
      ~TEnd() { deflateEnd(&z); }
    } end{z};
    if (!window.empty() &&
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(window.data()), static_cast<uInt>(window.size())) !=
            Z_OK)
      throw Exception("zlib: deflateSetDictionary failed");
    out.resize(deflateBound(&z, static_cast<uLong>(text.size())) + 64);
    z.next_in = reinterpret_cast<Bytef*>(text.data());
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    if (last ? rc != Z_STREAM_END : (rc != Z_OK || z.avail_in != 0)) throw Exception("zlib: deflate failed");
    out.resize(out.size() - z.avail_out);
    std::string().swap(text);
    std::string().swap(window);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
};

TAnswerBody::TAnswerBody(TBodyEncoding encoding, std::size_t memoryLimit) : encoding_(encoding), spool_(memoryLimit) {
  Reset();
}

TAnswerBody::~TAnswerBody() { StopWorkers(); }

void TAnswerBody::Reset() {
  if (encoding_ == TBodyEncoding::Identity) return;
  window_.clear();
  pending_.clear();
  // The wrapper of a one-pass compression at level 9: the gzip header
  // (no name, no time, "maximum compression", Unix) or the zlib header.
  if (encoding_ == TBodyEncoding::Gzip) {
    spool_.Write(std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\x03", 10));
    check_ = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
  } else {
    spool_.Write("\x78\xDA");
    check_ = static_cast<std::uint32_t>(adler32(0L, Z_NULL, 0));
  }
}

void TAnswerBody::Worker() {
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
      piece->Compress();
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

void TAnswerBody::HandOver(bool last) {
  auto piece = std::make_shared<TPiece>();
  piece->last = last;
  piece->window = window_;
  const Bytef* p = reinterpret_cast<const Bytef*>(pending_.data());
  check_ = static_cast<std::uint32_t>(encoding_ == TBodyEncoding::Gzip
                                          ? crc32(check_, p, static_cast<uInt>(pending_.size()))
                                          : adler32(check_, p, static_cast<uInt>(pending_.size())));
  if (pending_.size() >= kWindow)
    window_.assign(pending_, pending_.size() - kWindow, kWindow);
  else
    window_ = (window_ + pending_).substr(window_.size() + pending_.size() > kWindow
                                              ? window_.size() + pending_.size() - kWindow
                                              : 0);
  piece->text = std::move(pending_);
  pending_.clear();
  if (last && workers_.empty()) {
    // A small answer, or the end of a large one: compressed here.
    piece->Compress();
    spool_.Write(piece->out);
    compressSeconds_ += piece->seconds;
    return;
  }
  if (last) {
    Collect(0);
    piece->Compress();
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
  HandOver(true);
  StopWorkers();
  std::string trailer;
  if (encoding_ == TBodyEncoding::Gzip) {
    Put32Le(trailer, check_);
    Put32Le(trailer, static_cast<std::uint32_t>(textSize_ & 0xFFFFFFFFu));
  } else {
    Put32Be(trailer, check_);
  }
  spool_.Write(trailer);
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
