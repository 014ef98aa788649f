// The body of one answer while it is being made: the UTF-8 text comes in as
// the request object writes it, is compressed on the way when the client
// accepts it (gzip, or the zlib form sent as "deflate", at the maximum level)
// and is kept in memory up to a bound, beyond it in a spool file. The status
// of the answer is known only when the text is complete, so nothing is sent
// before that; a failure replaces the whole body with the error object.
// A large answer is compressed on a thread of its own while the text is
// still being made, in pieces handed over through a short queue.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <string_view>

#include "jsongate/JsonWriter.h"
#include "jsongate/http/HttpServer.h"

namespace koru::http {

enum class TBodyEncoding { Identity, Gzip, Deflate };

class TAnswerBody final : public TJsonSink {
 public:
  TAnswerBody(TBodyEncoding encoding, std::size_t memoryLimit = TJsonSpool::kDefaultMemoryLimit);
  ~TAnswerBody() override;
  TAnswerBody(const TAnswerBody&) = delete;
  TAnswerBody& operator=(const TAnswerBody&) = delete;

  void Write(std::string_view text) override;
  void Discard() override;

  TBodyEncoding Encoding() const { return encoding_; }
  // Bytes of text written, and the first of them (for the traffic log).
  std::uint64_t TextSize() const { return textSize_; }
  const std::string& TextHead() const { return head_; }
  // Ends the compressed stream; nothing may be written afterwards.
  void Finish();
  // Bytes of the body (compressed when it is); final after Finish.
  std::uint64_t Size() const { return spool_.Size(); }
  // Time spent compressing (final after Finish).
  double CompressSeconds() const { return compressSeconds_; }
  // Hands the finished body to the answer: a body in memory as its text,
  // a spooled one as its file.
  void MoveTo(HttpAnswer& answer);

 private:
  void Deflate(std::string_view text, int flush);
  // Hands the gathered text to the compressor thread (started on the first
  // piece), waiting while the queue is full.
  void HandOver();
  void Compressor();
  // Ends the thread, after the queued pieces or dropping them.
  void StopCompressor(bool drop);
  void RaiseCompressorFailure();

  TBodyEncoding encoding_;
  std::string pending_;  // text not yet compressed
  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  bool ending_ = false;
  std::exception_ptr failure_;
  struct ZStream;
  std::unique_ptr<ZStream> z_;
  TJsonSpool spool_;
  std::string head_;
  std::uint64_t textSize_ = 0;
  double compressSeconds_ = 0;
  bool finished_ = false;
};

// The encoding an Accept-Encoding header asks for: gzip before deflate.
TBodyEncoding ChooseEncoding(std::string_view acceptEncoding);

}  // namespace koru::http
