// Named kernel objects that every process on the machine can open, whatever
// account it runs under: the single-instance mutexes of the service and the
// mutex and shared memory of the cross-process identifier generator.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/win/NamedMutex.h"
#include "platform/win/SharedMemory.h"

namespace koru {

// Creates or opens the mutex "Global\" + name (not owned), falling back to
// the plain name when the global one cannot be made. lastError, when given,
// gets 183 (kErrorAlreadyExists) when the mutex was already open somewhere,
// else 0. Every failure raises Exception
// "СозданиеМьютекса -> Ошибка создания объекта "мьютекс": <text> <# Exception #>".
std::unique_ptr<NamedMutex> CreateGlobalMutex(const std::string& name, std::uint32_t* lastError = nullptr);

// Creates or opens the file mapping "Global\" + name (plain name as
// fallback) over fileHandle (kInvalidHandleValue: backed by the paging file)
// with the page protection and the 64-bit size in two halves. lastError as
// above; failures raise
// "СозданиеFileMapping -> Ошибка создания объекта "FileMapping": <text> <# Exception #>".
std::unique_ptr<SharedMemory> CreateGlobalFileMapping(int fileHandle, std::uint32_t protect,
                                                      std::uint32_t maxSizeHigh, std::uint32_t maxSizeLow,
                                                      const std::string& name,
                                                      std::uint32_t* lastError = nullptr);

}  // namespace koru
