// Named file mappings in place of Windows section objects. A mapping backed by
// the paging file is a POSIX shared-memory object (shm_open) named after the
// install root and the mapping's name; a mapping of a file maps that file.
// As on Windows, a named mapping lives while some handle has it open: the
// first opener after the last holder closed gets fresh zeroed memory, and
// whoever opens an existing mapping is told so (kErrorAlreadyExists).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace koru {

// Page protection of a mapping and access of a view, with the Windows values.
inline constexpr std::uint32_t kPageReadOnly = 0x02;
inline constexpr std::uint32_t kPageReadWrite = 0x04;
inline constexpr std::uint32_t kFileMapWrite = 0x0002;
inline constexpr std::uint32_t kFileMapRead = 0x0004;
inline constexpr std::uint32_t kFileMapAllAccess = 0x000F001F;
// A file handle that names no file: the mapping is backed by the paging file.
inline constexpr int kInvalidHandleValue = -1;

class SharedMemory {
 public:
  // Creates or opens the mapping called name ("Global\..." names included;
  // an empty name makes a private one). fileFd is an open file or
  // kInvalidHandleValue; size is the mapping's size (for a file, 0 means the
  // file's size, and a larger size extends a writable file). alreadyExists is
  // set when another handle had the named mapping open. Raises EOSError with
  // the system's text (the size of a paging-file mapping must not be 0).
  static std::unique_ptr<SharedMemory> Create(const std::string& name, std::uint64_t size,
                                              int fileFd = kInvalidHandleValue,
                                              std::uint32_t protect = kPageReadWrite,
                                              bool* alreadyExists = nullptr);
  // Closes the handle; views stay usable until unmapped, as on Windows.
  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Maps bytes from offset (0 bytes: to the end). The view is shared with
  // every other process that maps the same name. Raises EOSError.
  void* MapView(std::uint32_t desiredAccess = kFileMapAllAccess, std::uint64_t offset = 0,
                std::size_t bytes = 0);
  // Unmaps a view returned by MapView of any mapping; false when it is none.
  static bool UnmapView(void* view);

  std::uint64_t Size() const { return size_; }
  const std::string& Name() const { return name_; }

 private:
  SharedMemory() = default;
  std::string name_;
  std::string shmName_;  // the shared-memory object's name, "" for files and private mappings
  int fd_ = -1;          // the memory (or a duplicate of the file)
  int refFd_ = -1;       // held shared while this handle is open
  std::uint64_t size_ = 0;
  bool writable_ = true;
};

// The shared-memory object name for a mapping name (for tests and tools).
std::string SharedMemoryObjectName(const std::string& name);

}  // namespace koru
