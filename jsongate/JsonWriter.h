// The JSON service's own streaming JSON writer: compact text (no spaces, no
// line breaks), keys in the order written, repeated keys kept, string values
// escaped in one of the two [Main] "JsonEscape" modes, numbers in the short
// general form. The output is UTF-8. It is not a parser: request bodies,
// users and profiles are read with nlohmann-json. A writer keeps its text in
// memory, or hands it on in pieces to a sink as it grows, so that a large
// answer never has to be held whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace koru {

// [Main] "JsonEscape": 0 is Full (every character outside printable ASCII
// becomes \uXXXX, so the answer is plain ASCII); any other value is Normal
// (only the JSON specials are escaped, the rest goes out as UTF-8).
enum class TJsonEscape { Full, Normal };
inline TJsonEscape JsonEscapeFromSetting(int value) {
  return value == 0 ? TJsonEscape::Full : TJsonEscape::Normal;
}

// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);
// Appends the escaped body (without quotes) of a Windows-1251 text.
void AppendJsonEscaped(std::string& out, std::string_view cp1251, TJsonEscape mode);
// The same for a UTF-8 text (request parameters arrive as UTF-8); a broken
// UTF-8 sequence is written as U+FFFD.
void AppendJsonEscapedUtf8(std::string& out, std::string_view utf8, TJsonEscape mode);

// A number in the shortest general form with up to 15 significant digits and
// "." as the decimal separator ("12", "0.1", "1.5e-07" -> "1.5e-7"); NaN and
// the infinities have no JSON form and are written as null.
std::string JsonNumber(double value);
// The same, appended.
void AppendJsonNumber(std::string& out, double value);

class TJsonPart;

// Where finished answer text goes: the HTTP body, a spool, a string.
class TJsonSink {
 public:
  virtual ~TJsonSink() = default;
  virtual void Write(std::string_view bytes) = 0;
  // Writes the bytes of Text and leaves Text empty. A sink that keeps text
  // in memory may take Text's storage itself instead of copying its bytes;
  // by default they are written and Text is cleared.
  virtual void Take(std::string& text) {
    Write(text);
    text.clear();
  }
  // Drops everything written so far: a failed answer is replaced whole by
  // its error object.
  virtual void Discard() = 0;
  // A part of this sink's text written apart from it (by another thread)
  // and put in later, in order, with AppendPart. By default a spool; a sink
  // that does work on its text (compression) gives a part that does the
  // same work as it is written.
  virtual std::unique_ptr<TJsonPart> NewPart();
  // Puts a part made by this sink's NewPart at the end of its text.
  virtual void AppendPart(TJsonPart& part);
};

// Text written apart from the sink it will join (see TJsonSink::NewPart).
class TJsonPart : public TJsonSink {
 public:
  // Bytes of text written into the part.
  virtual std::uint64_t TextSize() const = 0;
};

// A sink into a string (small answers, tests).
class TJsonStringSink final : public TJsonSink {
 public:
  explicit TJsonStringSink(std::string& text) : text_(text) {}
  void Write(std::string_view bytes) override { text_.append(bytes); }
  void Discard() override { text_.clear(); }

 private:
  std::string& text_;
};

// A stretch of an open file: Size bytes from Offset.
struct TSpoolExtent {
  int fd;
  std::uint64_t offset;
  std::uint64_t size;
};

// What a spool hands on when its bytes lie in files: its stretches in order,
// and the files they lie in, which the taker closes.
struct TSpoolFiles {
  std::vector<TSpoolExtent> extents;
  std::vector<int> files;
};

// Bytes kept in memory up to a bound and beyond it in a temporary file of
// this user's private folder, unlinked as soon as it is made, so that it
// vanishes with the process whatever happens. A part that is itself a spool
// in a file is taken over with its file instead of being copied, so the
// spool's bytes may lie in stretches of several files: an answer holds its
// own file (once it passed its bound, or when a part in a file joins it
// after bytes of its own) and one for each part that passed its bound (the
// rows of a station or department, each slice of a sales read). Read back with
// CopyTo, or handed on as its files with ReleaseFiles.
class TJsonSpool final : public TJsonPart {
 public:
  static constexpr std::size_t kDefaultMemoryLimit = 1 << 20;
  explicit TJsonSpool(std::size_t memoryLimit = kDefaultMemoryLimit) : memoryLimit_(memoryLimit) {}
  ~TJsonSpool() override;
  TJsonSpool(const TJsonSpool&) = delete;
  TJsonSpool& operator=(const TJsonSpool&) = delete;

  void Write(std::string_view bytes) override;
  // Large text in memory is kept as a block of its own, not copied.
  void Take(std::string& text) override;
  void Discard() override;
  // A spool part in a file joins with its file (it is left empty); a part in
  // memory is copied.
  void AppendPart(TJsonPart& part) override;

  std::uint64_t Size() const { return size_; }
  std::uint64_t TextSize() const override { return size_; }
  bool InFile() const { return fd_ >= 0 || !extents_.empty(); }
  // The bytes while they are all in memory.
  std::string TakeText();
  // Writes every byte, from the first, to the sink.
  void CopyTo(TJsonSink& sink);
  // Up to N of the first bytes.
  std::string Head(std::size_t n);
  // Writes what is pending and gives up the files; the spool is empty after.
  TSpoolFiles ReleaseFiles();

 private:
  void FlushToFile();
  // Writes what is pending and ends the stretch of the own file written so
  // far, so that what comes next (an adopted part) follows it.
  void EndExtent();
  void CloseFiles();
  std::size_t memoryLimit_;
  std::string buf_;               // the newest bytes
  std::vector<std::string> blocks_;  // in memory: the bytes before buf_, in order
  int fd_ = -1;                  // the own file, written at its end
  std::uint64_t fileSize_ = 0;   // bytes written to it
  std::uint64_t extentStart_ = 0;  // where its stretch not yet in extents_ starts
  std::vector<TSpoolExtent> extents_;  // the stretches before it, in order
  std::vector<int> adopted_;     // files taken over from parts
  std::uint64_t size_ = 0;
};

// Streams one JSON value. Keys are Windows-1251 (the system's own names, such
// as "Даты_запроса_в_обычном_формате", are written as they are, in UTF-8);
// only the JSON specials of a key are escaped, so a key taken from a request
// cannot break the text. Use the keyed forms inside objects and the unkeyed
// forms inside arrays or for the top value.
class TJsonWriter {
 public:
  explicit TJsonWriter(TJsonEscape mode = TJsonEscape::Full) : mode_(mode) {}

  TJsonEscape Escape() const { return mode_; }

  // From now on the text goes to Sink in pieces of about FlushAt bytes,
  // handed on whenever an object or array closes; nullptr keeps it here.
  void SetSink(TJsonSink* sink, std::size_t flushAt = 64 * 1024) {
    sink_ = sink;
    flushAt_ = flushAt;
    // A piece grows to FlushAt and a row beyond it: room for both at once.
    if (sink_) out_.reserve(flushAt_ + flushAt_ / 4);
  }
  // Hands the text written so far to the sink (the open objects and arrays
  // stay open).
  void Flush();
  void FlushTo(TJsonSink& sink) {
    sink.Write(out_);
    out_.clear();
  }

  void BeginObject();
  void BeginObject(std::string_view key);
  void EndObject();
  void BeginArray();
  void BeginArray(std::string_view key);
  void EndArray();

  // Windows-1251 string values.
  void Str(std::string_view key, std::string_view value);
  void Str(std::string_view value);
  // UTF-8 string values (echoed request parameters).
  void StrUtf8(std::string_view key, std::string_view value);
  void StrUtf8(std::string_view value);
  void Int(std::string_view key, std::int64_t value);
  void Int(std::int64_t value);
  void Num(std::string_view key, double value);
  void Num(double value);
  void Bool(std::string_view key, bool value);
  void Bool(bool value);
  void Null(std::string_view key);
  // A value that is already JSON text (a finished part written by another
  // writer); the caller answers for its form.
  void Raw(std::string_view key, std::string_view json);
  void Raw(std::string_view json);
  // A part for another writer of the same escape mode to write items of
  // this writer's open array into (see RawItems): one of the sink's parts,
  // or a spool when the text stays here.
  std::unique_ptr<TJsonPart> NewPart() const;
  // Items of the open array that another writer wrote into a part made by
  // NewPart (its values without the brackets, comma-separated), in order
  // after this writer's own; they go on to the sink, or stay here.
  void RawItems(TJsonPart& items);
  // A key whose value another writer supplies, directly after this writer's
  // text (the answer's "Data" array streamed by the rows' writer).
  void KeyOfOuterValue(std::string_view key);
  // A UTF-8 key (a request parameter's name) before a value written next.
  void KeyUtf8(std::string_view key);

  // Depth of open objects and arrays.
  std::size_t Depth() const { return stack_.size(); }
  // The text not yet handed to a sink.
  const std::string& Text() const { return out_; }
  std::string TakeText() { return std::move(out_); }
  std::size_t Size() const { return out_.size(); }

 private:
  void Separate();
  void Key(std::string_view cp1251Key);
  void Value(std::string_view json);
  void Closed() {
    if (sink_ && out_.size() >= flushAt_) Flush();
  }
  struct Level {
    bool object;
    bool any;
  };
  TJsonEscape mode_;
  std::string out_;
  std::vector<Level> stack_;
  bool keyPending_ = false;
  TJsonSink* sink_ = nullptr;
  std::size_t flushAt_ = 0;
};

}  // namespace koru
