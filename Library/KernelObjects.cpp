// Global named mutexes and file mappings with the plain-name fallback and the
// error context chain.
#include "Library/KernelObjects.h"

#include <exception>

#include "Library/Tools.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

// Runs create for "Global\" + name, then for name; raises the object's
// creation error with the text of the last failure, wrapped in context.
template <class Create>
auto CreateGlobal(const std::string& name, std::uint32_t* lastError, const std::string& objectWord,
                  const std::string& context, Create create) -> decltype(create(name, nullptr)) {
  try {
    bool exists = false;
    std::string failure;
    for (const std::string& n : {"Global\\" + name, name}) {
      try {
        auto obj = create(n, &exists);
        if (lastError) *lastError = exists ? kErrorAlreadyExists : 0;
        return obj;
      } catch (const EOSError& e) {
        failure = e.Message();
      }
    }
    throw Exception("Ошибка создания объекта \""_cp + objectWord + "\": " + failure);
  } catch (const Exception& e) {
    WrapException(e, context, true)->Raise();
  }
  std::terminate();  // Raise never returns
}

}  // namespace

std::unique_ptr<NamedMutex> CreateGlobalMutex(const std::string& name, std::uint32_t* lastError) {
  return CreateGlobal(name, lastError, "мьютекс"_cp, "СозданиеМьютекса"_cp,
                      [](const std::string& n, bool* exists) { return NamedMutex::Create(n, exists); });
}

std::unique_ptr<SharedMemory> CreateGlobalFileMapping(int fileHandle, std::uint32_t protect,
                                                      std::uint32_t maxSizeHigh, std::uint32_t maxSizeLow,
                                                      const std::string& name, std::uint32_t* lastError) {
  const std::uint64_t size = (static_cast<std::uint64_t>(maxSizeHigh) << 32) | maxSizeLow;
  return CreateGlobal(name, lastError, "FileMapping", "СозданиеFileMapping"_cp,
                      [&](const std::string& n, bool* exists) {
                        return SharedMemory::Create(n, size, fileHandle, protect, exists);
                      });
}

}  // namespace koru
