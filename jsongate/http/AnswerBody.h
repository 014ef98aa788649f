// The body of one answer while it is being made: the UTF-8 text comes in as
// the request object writes it, is compressed on the way when the client
// accepts it (gzip, or the zlib form sent as "deflate", at the maximum level)
// and is kept in memory up to a bound, beyond it in a spool file. The status
// of the answer is known only when the text is complete, so nothing is sent
// before that; a failure replaces the whole body with the error object.
#pragma once

#include <cstdint>
#include <memory>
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
  // Time spent compressing so far.
  double CompressSeconds() const { return compressSeconds_; }
  // Hands the finished body to the answer: a body in memory as its text,
  // a spooled one as its file.
  void MoveTo(HttpAnswer& answer);

 private:
  void Deflate(std::string_view text, int flush);

  TBodyEncoding encoding_;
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
