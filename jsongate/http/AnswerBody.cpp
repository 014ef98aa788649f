// The answer body: compression in pieces on a few threads into a
// memory-or-file spool.
#include "jsongate/http/AnswerBody.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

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
// The compressing threads every body shares: one per processor. A thread
// of its own for each piece of each answer cost the making and ending of
// threads and of their deflate buffers on every answer.
unsigned CompressorCount() {
  static const unsigned n = std::thread::hardware_concurrency();  // read once: a system file
  return std::max(2u, n);
}

void Put32Le(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put32Be(std::string& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The check of the stream's text carried on over more text: the CRC-32 of
// gzip or the Adler-32 of zlib, by the library's routines for the
// processor's instructions (the same values as zlib's, at a fraction of its
// time per byte).
// Processor time of the calling thread: what compressing costs, apart from
// the time a thread waits for a processor on a busy machine.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::uint32_t Check(TBodyEncoding encoding, std::uint32_t check, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  return encoding == TBodyEncoding::Gzip ? crc32_gzip_refl(check, p, text.size()) : isal_adler32(check, p, text.size());
}
}  // namespace

// Answers are compressed with the fast deflate of the storage acceleration
// library, which writes the same standard streams as zlib. Measured on a
// one-day sales answer (639 KB of JSON, in the body's pieces): its level 2
// takes 0.76 ms for 91.0 KB, where zlib takes 8.3 ms at level 6 for 70.9 KB
// and 2.9 ms at level 1 for 98.7 KB; the whole period (58 MB) 72 ms against
// 771 ms. The answers are 28 % larger than zlib's at level 6, for a tenth of
// its processor time, which under load goes to answering more requests.
constexpr unsigned kAnswerLevel = 2;
constexpr std::size_t kLevelBuffer = ISAL_DEF_LVL2_DEFAULT;

// A deflate state with the buffers of the answer level and an output
// buffer, set up once and reused for every piece a thread compresses.
class TAnswerBody::TDeflater {
 public:
  // The level buffer is left as allocated: the library sets up what it
  // reads of it when a stream starts (as it does for every piece after the
  // first), and zeroing it costs each answer a quarter of a megabyte per
  // thread.
  TDeflater() : level_(new std::uint8_t[kLevelBuffer]) {}
  isal_zstream& Start(bool final) {
    isal_deflate_init(&z_);
    z_.level = kAnswerLevel;
    z_.level_buf = level_.get();
    z_.level_buf_size = static_cast<std::uint32_t>(kLevelBuffer);
    z_.gzip_flag = IGZIP_DEFLATE;  // raw: the wrapper is the body's
    z_.flush = SYNC_FLUSH;
    z_.end_of_stream = final ? 1 : 0;
    return z_;
  }
  std::string& Buffer() { return buffer_; }

 private:
  isal_zstream z_{};
  std::unique_ptr<std::uint8_t[]> level_;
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
    const double started = ThreadSeconds();
    isal_zstream& z = deflater.Start(final);
    if (!window.empty() && isal_deflate_set_dict(&z, reinterpret_cast<std::uint8_t*>(window.data()),
                                                 static_cast<std::uint32_t>(window.size())) != COMP_OK)
      throw Exception("deflate: the dictionary was refused");
    // Room for text that does not compress (stored blocks) and the flush.
    std::string& buffer = deflater.Buffer();
    const std::size_t bound = text.size() + text.size() / 8 + 4096;
    if (buffer.size() < bound) buffer.resize(bound);
    z.next_in = reinterpret_cast<std::uint8_t*>(text.data());
    z.avail_in = static_cast<std::uint32_t>(text.size());
    z.next_out = reinterpret_cast<std::uint8_t*>(buffer.data());
    z.avail_out = static_cast<std::uint32_t>(buffer.size());
    const int rc = isal_deflate(&z);
    const std::size_t n = buffer.size() - z.avail_out;
    // The stream's end, or the empty stored block of a flush to a byte.
    const bool ended = final ? z.internal_state.state == ZSTATE_END
                             : n >= 4 && std::string_view(buffer.data() + n - 4, 4) == std::string_view("\0\0\xFF\xFF", 4);
    if (rc != COMP_OK || z.avail_in != 0 || !ended) throw Exception("deflate failed");
    // Only the compressed bytes stay with the piece until it is written.
    out.assign(buffer.data(), n);
    std::string().swap(text);
    std::string().swap(window);
    seconds = ThreadSeconds() - started;
  }
};

// The compressing threads, made as pieces wait for them up to their count,
// living until the process ends; each keeps its deflate state. Pieces are
// compressed in the order they came, whichever body they belong to.
class TAnswerBody::TCompressors {
 public:
  static TCompressors& Instance() {
    static TCompressors* pool = new TCompressors();  // lives until the process ends
    return *pool;
  }

  void Submit(TAnswerBody* owner, std::shared_ptr<TPiece> piece) {
    std::lock_guard<std::mutex> lock(m_);
    jobs_.push_back(TJob{owner, std::move(piece)});
    if (idle_ < jobs_.size() && threads_ < CompressorCount()) {
      try {
        std::thread([this] { Run(); }).detach();
        ++threads_;
      } catch (...) {
        // The threads there are take it; with none the first one made later
        // would, so a thread is made again at the next piece.
        if (threads_ == 0) {
          jobs_.pop_back();
          throw;
        }
      }
    }
    work_.notify_one();
  }

  // Removes the pieces of Owner that no thread has begun; how many.
  std::size_t Withdraw(const TAnswerBody* owner) {
    std::lock_guard<std::mutex> lock(m_);
    const std::size_t before = jobs_.size();
    jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(), [&](const TJob& j) { return j.owner == owner; }),
                jobs_.end());
    return before - jobs_.size();
  }

 private:
  struct TJob {
    TAnswerBody* owner;
    std::shared_ptr<TPiece> piece;
  };

  void Run() {
    std::unique_ptr<TDeflater> deflater;
    for (;;) {
      TJob job;
      {
        std::unique_lock<std::mutex> lock(m_);
        ++idle_;
        work_.wait(lock, [&] { return !jobs_.empty(); });
        --idle_;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      try {
        if (!deflater) deflater = std::make_unique<TDeflater>();
        job.piece->Compress(*deflater);
      } catch (...) {
        job.piece->failure = std::current_exception();
      }
      job.owner->PieceDone(*job.piece);
    }
  }

  std::mutex m_;
  std::condition_variable work_;
  std::deque<TJob> jobs_;
  std::size_t threads_ = 0, idle_ = 0;
};

// Deflate states for the pieces the writing threads compress themselves
// (the end of every compressed answer), kept for the next answer instead of
// their buffers (a third of a megabyte and more) being mapped, set up and
// unmapped for each; at most as many are kept as there are compressing
// threads. (Not one per thread: a writing thread of the server that once
// compressed an answer would keep its state for good.)
namespace {
std::mutex gSpareDeflatersMutex;
}  // namespace

std::vector<std::unique_ptr<TAnswerBody::TDeflater>>& TAnswerBody::SpareDeflaters() {
  static auto* spare = new std::vector<std::unique_ptr<TDeflater>>();  // lives until the process ends
  return *spare;
}

std::unique_ptr<TAnswerBody::TDeflater> TAnswerBody::TakeDeflater() {
  {
    std::lock_guard<std::mutex> lock(gSpareDeflatersMutex);
    auto& spare = SpareDeflaters();
    if (!spare.empty()) {
      std::unique_ptr<TDeflater> d = std::move(spare.back());
      spare.pop_back();
      return d;
    }
  }
  return std::make_unique<TDeflater>();
}

void TAnswerBody::GiveBackDeflater(std::unique_ptr<TDeflater> deflater) {
  std::lock_guard<std::mutex> lock(gSpareDeflatersMutex);
  auto& spare = SpareDeflaters();
  if (spare.size() < CompressorCount()) spare.push_back(std::move(deflater));
}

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
  check_ = encoding_ == TBodyEncoding::Gzip ? 0u : 1u;  // the checks of no text
  if (part_) return;
  // The wrapper of a one-pass compression at the default level: the gzip
  // header (no name, no time, no level flag, Unix) or the zlib header
  // (32 KB window, default level).
  if (encoding_ == TBodyEncoding::Gzip)
    spool_.Write(std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10));
  else
    spool_.Write("\x78\x9C");
}

void TAnswerBody::PieceDone(TPiece& piece) {
  // Notified with the lock held: once the count reaches what StopWorkers
  // waits for, the body may be gone as soon as the lock is let go.
  std::lock_guard<std::mutex> lock(mutex_);
  piece.done = true;
  --inFlight_;
  changed_.notify_all();
}

void TAnswerBody::StopWorkers() {
  if (!parallel_) return;
  const std::size_t withdrawn = TCompressors::Instance().Withdraw(this);
  std::unique_lock<std::mutex> lock(mutex_);
  inFlight_ -= withdrawn;
  changed_.wait(lock, [&] { return inFlight_ == 0; });
  pieces_.clear();
  parallel_ = false;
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
  const double started = ThreadSeconds();
  check_ = Check(encoding_, check_, pending_);
  compressSeconds_ += ThreadSeconds() - started;
  KeepWindow(pending_);
  const bool whole = pending_.size() >= kPiece;
  piece->text = std::move(pending_);
  pending_ = std::string();
  // The next piece's text gathers in room of its full size at once, not
  // copied again each time its room doubles.
  if (!last) pending_.reserve(kPiece);
  if (last || (!whole && !parallel_)) {
    // A small answer, the end of a large one, or the short text before a
    // part of a small one: compressed here, after the pieces before it.
    Collect(0);
    std::unique_ptr<TDeflater> deflater = TakeDeflater();
    piece->Compress(*deflater);
    GiveBackDeflater(std::move(deflater));
    spool_.Write(piece->out);
    compressSeconds_ += piece->seconds;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pieces_.push_back(piece);
    ++inFlight_;
  }
  parallel_ = true;
  try {
    TCompressors::Instance().Submit(this, piece);
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    pieces_.pop_back();
    --inFlight_;
    throw;
  }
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

void TAnswerBody::Take(std::string& text) {
  if (encoding_ != TBodyEncoding::Identity || finished_) {
    Write(text);
    text.clear();
    return;
  }
  if (head_.size() < kHeadBytes) head_.append(std::string_view(text).substr(0, kHeadBytes - head_.size()));
  textSize_ += text.size();
  spool_.Take(text);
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
  if (encoding_ == TBodyEncoding::Identity) {
    // A spooled part joins with its file, not copied.
    auto* part = dynamic_cast<TJsonSpool*>(&other);
    if (!part) throw Exception("TAnswerBody: the part was made by another body");
    if (finished_) throw Exception("TAnswerBody: write after the end of the body");
    if (head_.size() < kHeadBytes) head_.append(part->Head(kHeadBytes - head_.size()));
    textSize_ += part->Size();
    spool_.AppendPart(*part);
    return;
  }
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
  spool_.AppendPart(part->spool_);
  check_ = static_cast<std::uint32_t>(
      encoding_ == TBodyEncoding::Gzip
          ? crc32_combine(check_, part->check_, static_cast<z_off_t>(part->textSize_))
          : adler32_combine(check_, part->check_, static_cast<z_off_t>(part->textSize_)));
  if (head_.size() < kHeadBytes) head_.append(part->head_.substr(0, kHeadBytes - head_.size()));
  textSize_ += part->textSize_;
  compressSeconds_ += part->compressSeconds_;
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
  TSpoolFiles files = spool_.ReleaseFiles();
  std::vector<HttpFileBody::Extent> extents;
  extents.reserve(files.extents.size());
  for (const auto& e : files.extents) extents.push_back({e.fd, e.offset, e.size});
  answer.body.clear();
  answer.file = std::make_shared<const HttpFileBody>(std::move(extents), std::move(files.files));
}

TBodyEncoding ChooseEncoding(std::string_view acceptEncoding) {
  if (AcceptsEncoding(acceptEncoding, "gzip")) return TBodyEncoding::Gzip;
  if (AcceptsEncoding(acceptEncoding, "deflate")) return TBodyEncoding::Deflate;
  return TBodyEncoding::Identity;
}

}  // namespace koru::http
