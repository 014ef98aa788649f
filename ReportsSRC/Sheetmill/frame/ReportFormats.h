// The new-call request wrapper, the two-part report answer and the client's
// alternative data mode choice.
#pragma once

#include <string>

#include "platform/com/Variant.h"

namespace koru {

inline constexpr const char* kNewCallMarker = "#GetReportNewCall#";
inline constexpr const char* kRepDelimiter = "#RepDelimiter#";

// AltDataModeSet := True; the sticky mode := (Value = 0). The choice is kept
// for the process; each request takes a copy of it when it starts.
void SetAltDataMode(std::int32_t value);
bool AltDataModeSet();
// The mode of the last SetAltDataMode (false before the first).
bool StickyAltDataMode();
// Back to the state at load (tests only).
void ResetAltDataModeForTests();

bool IsNewCallRequest(const Variant& params);
void JoinReportAnswer(const std::string& text, const std::string& html, std::string& answer);
// Text form and HTML form of an answer; an answer without the delimiter is
// all text form.
void SplitReportAnswer(const std::string& answer, std::string& text, std::string& html);

}  // namespace koru
