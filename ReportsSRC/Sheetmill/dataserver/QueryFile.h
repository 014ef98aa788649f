// The waybill query file: a zip archive holding the one entry "ttn.ttnxml"
// at its root. Writing goes to a temporary name beside the archive, renamed
// over it when complete. Reading takes only the root entry of exactly that
// name, refuses archives with entry names holding separators or "..", and
// stops at a size cap, so a crafted archive cannot write outside or fill the
// disk. Paths are native (UTF-8).
#pragma once

#include <cstddef>
#include <string>

namespace koru {

inline constexpr const char* kQueryFileEntry = "ttn.ttnxml";
// Largest uncompressed packet read from a query file.
inline constexpr std::size_t kMaxPacketBytes = 256u << 20;

// Writes the archive (deflate) with the one entry; raises EInOutError naming
// the file when it cannot be written (nothing is left at the path then).
void WriteQueryFile(const std::string& path, const std::string& packet);

// The packet of the archive, unpacked into a file of a private temporary
// folder first (removed before return). Raises EWaybillPacketError for a
// corrupt archive, a missing entry, a refused entry name or a packet larger
// than maxBytes. Entries under other root names are skipped (logged by the
// caller through skipped).
std::string ReadQueryFile(const std::string& path, std::string* skipped = nullptr,
                          std::size_t maxBytes = kMaxPacketBytes);

// A private 0700 folder under $TMPDIR, removed with its files at the end.
class TPrivateTempDir {
 public:
  TPrivateTempDir();
  ~TPrivateTempDir();
  TPrivateTempDir(const TPrivateTempDir&) = delete;
  TPrivateTempDir& operator=(const TPrivateTempDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace koru
