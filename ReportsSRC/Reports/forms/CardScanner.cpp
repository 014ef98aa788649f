// The card scanner binding (see CardScanner.h).
#include "ReportsSRC/Reports/forms/CardScanner.h"

#include <dlfcn.h>

#include <mutex>

#include "platform/win/RootPath.h"

namespace koru {
namespace {

struct TScannerState {
  std::mutex Lock;  // the scanner calls from its own thread
  TScannedCardSink Sink;
  std::string Last;
  void* Handle = nullptr;
  TBeamletSetEventProc SetEventProc = nullptr;
  TBeamletEventProc Previous = nullptr;
};
TScannerState& State() {
  static TScannerState s;
  return s;
}

void BeamletScanProc(const unsigned char* data, std::size_t size) {
  std::string text;
  if (!DecodeScannedText(data, size, text)) return;
  // The sink runs under the lock, so a receiver that removes it (a window
  // being closed) waits until a call under way has handed its copy on.
  std::lock_guard<std::mutex> lock(State().Lock);
  State().Last = text;
  if (State().Sink) State().Sink(text);
}

}  // namespace

bool DecodeScannedText(const unsigned char* data, std::size_t size, std::string& text) {
  if (!data || size == 0) return false;
  const std::size_t len = data[0];
  if (len > size - 1) return false;
  text.assign(reinterpret_cast<const char*>(data) + 1, len);
  return true;
}

void SetScannedCardSink(TScannedCardSink sink) {
  std::lock_guard<std::mutex> lock(State().Lock);
  State().Sink = std::move(sink);
}

std::string LastScannedCard() {
  std::lock_guard<std::mutex> lock(State().Lock);
  return State().Last;
}

std::string BeamletLibraryFile() { return MapPath("C:\\KORU\\Beamlet.so"); }

bool LoadBeamlet() {
  TScannerState& st = State();
  if (st.SetEventProc) return true;
  // Only the install root's copy, and only when nobody else can have
  // written it: a plugin is never looked for on the search path.
  std::string why;
  void* handle = LoadKoruRootModule(BeamletLibraryFile(), RTLD_NOW | RTLD_LOCAL, why);
  if (!handle) return false;
  auto entry = reinterpret_cast<TBeamletSetEventProc>(dlsym(handle, "SetEventProc"));
  if (!entry) {
    dlclose(handle);
    return false;
  }
  st.Handle = handle;
  st.SetEventProc = entry;
  st.Previous = entry(&BeamletScanProc);
  return true;
}

void UnloadBeamlet() {
  TScannerState& st = State();
  if (!st.SetEventProc) return;
  st.SetEventProc(st.Previous);
  st.SetEventProc = nullptr;
  st.Previous = nullptr;
  dlclose(st.Handle);
  st.Handle = nullptr;
}

bool BeamletLoaded() { return State().SetEventProc != nullptr; }

}  // namespace koru
