// The body of one answer while it is being made: the UTF-8 text comes in as
// the request object writes it, is compressed on the way when the client
// accepts it (gzip, or the zlib form sent as "deflate", by a fast deflate)
// and is kept in memory up to a bound, beyond it in a spool file. The status
// of the answer is known only when the text is complete, so nothing is sent
// before that; a failure replaces the whole body with the error object.
// A large answer is compressed in pieces by the threads shared by every
// answer (as many as the processors, made once) while the text is still
// being made: each piece is one part of a single deflate stream,
// primed with the 32 KB of text before it, so that the result is one
// ordinary gzip or zlib stream. Text written apart (another thread's rows)
// goes into a part of the body, compressed the same way as it is written and
// put in whole, so the stream stays one stream of the text in order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>
#include <string>
#include <string_view>

#include "jsongate/JsonWriter.h"
#include "jsongate/http/HttpServer.h"

namespace koru::http {

enum class TBodyEncoding { Identity, Gzip, Deflate };

class TAnswerBody final : public TJsonPart {
 public:
  TAnswerBody(TBodyEncoding encoding, std::size_t memoryLimit = TJsonSpool::kDefaultMemoryLimit);
  ~TAnswerBody() override;
  TAnswerBody(const TAnswerBody&) = delete;
  TAnswerBody& operator=(const TAnswerBody&) = delete;

  void Write(std::string_view text) override;
  // Text of an identity body is kept with its storage (see TJsonSpool).
  void Take(std::string& text) override;
  void Discard() override;
  // A compressed body's parts are compressed bodies without the stream's
  // wrapper; an identity body's are spools.
  std::unique_ptr<TJsonPart> NewPart() override;
  void AppendPart(TJsonPart& part) override;

  TBodyEncoding Encoding() const { return encoding_; }
  // Bytes of text written, and the first of them (for the traffic log).
  std::uint64_t TextSize() const override { return textSize_; }
  const std::string& TextHead() const { return head_; }
  // Ends the compressed stream; nothing may be written afterwards.
  void Finish();
  // Bytes of the body (compressed when it is); final after Finish.
  std::uint64_t Size() const { return spool_.Size(); }
  // Processor time spent compressing and checking the text, summed over the
  // threads and the parts joined (final after Finish).
  double CompressSeconds() const { return compressSeconds_; }
  // Hands the finished body to the answer: a body in memory as its text,
  // a spooled one as its file.
  void MoveTo(HttpAnswer& answer);

 private:
  struct TPiece;
  class TDeflater;
  class TCompressors;
  struct TPartTag {};
  // A part: raw deflate ending on a byte boundary, its check of its own text.
  TAnswerBody(TBodyEncoding encoding, std::size_t memoryLimit, TPartTag);
  // Keeps the last 32 KB of the text handed on (the next piece's dictionary).
  void KeepWindow(std::string_view text);
  // Hands the gathered text on as the next piece (Last ends the stream).
  void HandOver(bool last);
  // Writes the compressed pieces that are done, in order, until at most
  // Keep are left (waiting for the first of them while more are).
  void Collect(std::size_t keep);
  // A deflate state for a piece compressed on the writing thread, from the
  // spare ones when there is one; given back after the piece.
  static std::unique_ptr<TDeflater> TakeDeflater();
  static void GiveBackDeflater(std::unique_ptr<TDeflater> deflater);
  static std::vector<std::unique_ptr<TDeflater>>& SpareDeflaters();
  // Called by a compressing thread once it has done a piece of this body.
  void PieceDone(TPiece& piece);
  // Takes back the pieces not yet begun and waits for those being compressed.
  void StopWorkers();
  void Reset();

  TBodyEncoding encoding_;
  std::size_t memoryLimit_;
  bool part_ = false;
  TJsonSpool spool_;
  std::string head_;
  std::uint64_t textSize_ = 0;
  double compressSeconds_ = 0;
  bool finished_ = false;
  // Compression state (the main thread's).
  std::string pending_;   // text of the next piece
  std::string window_;    // the last 32 KB of text handed on
  std::uint32_t check_ = 0;  // CRC-32 (gzip) or Adler-32 (zlib) of the text
  bool parallel_ = false;  // pieces go to the compressing threads
  // Shared with the compressing threads under mutex_.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<TPiece>> pieces_;  // in stream order, not yet written
  std::size_t inFlight_ = 0;                     // handed to the threads, not yet done
};

// The encoding an Accept-Encoding header asks for: gzip before deflate.
TBodyEncoding ChooseEncoding(std::string_view acceptEncoding);

}  // namespace koru::http
