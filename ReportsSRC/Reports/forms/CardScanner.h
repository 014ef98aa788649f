// The binding of the card scanner library: loaded from the install root
// ("C:\KORU\Beamlet.so"), its entry point SetEventProc given our event
// procedure and, on unloading, the one it replaced. The library calls the
// procedure on a thread of its own with the scanned text as a length byte
// followed by the characters (Windows-1251) and the number of bytes the
// buffer holds; a length byte larger than that is refused. A missing
// library or entry point means no scanner input, without a message.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace koru {

using TBeamletEventProc = void (*)(const unsigned char* data, std::size_t size);
using TBeamletSetEventProc = TBeamletEventProc (*)(TBeamletEventProc proc);

// The text of a length-prefixed buffer; false when the buffer is empty or
// its length byte promises more than it holds.
bool DecodeScannedText(const unsigned char* data, std::size_t size, std::string& text);

// Where a scanned text goes: called on the scanner's thread with a copy of
// the text; the receiver hands it on to its own thread (it must not wait for
// that thread). Empty: dropped.
using TScannedCardSink = std::function<void(const std::string& text)>;
void SetScannedCardSink(TScannedCardSink sink);

// The last scanned code, kept until the client is unloaded.
std::string LastScannedCard();

// Native path of the library ("C:\KORU\Beamlet.so" mapped).
std::string BeamletLibraryFile();
// Both are silent: true when the entry point was found and called.
bool LoadBeamlet();
void UnloadBeamlet();
bool BeamletLoaded();

}  // namespace koru
