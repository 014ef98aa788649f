// The new-call request wrapper, the two-part report answer and the client's
// alternative data mode choice.
#pragma once

#include <string>

#include "platform/com/Variant.h"

namespace koru {

inline constexpr const char* kNewCallMarker = "#GetReportNewCall#";
inline constexpr const char* kRepDelimiter = "#RepDelimiter#";

// The client's data mode code, kept for the process: code 0 turns the
// alternative data on, any other code off (AltDataModeSet := True, the sticky
// mode := (code = 0)). Each request takes a copy of it when it starts.
void SetStickyAltDataModeFromCode(std::int32_t code);
bool AltDataModeSet();
// The mode of the last SetStickyAltDataModeFromCode (false before the first).
bool StickyAltDataMode();
// Back to the state at load (tests only).
void ResetAltDataModeForTests();

bool IsNewCallRequest(const Variant& params);
void JoinReportAnswer(const std::string& text, const std::string& html, std::string& answer);
// Text form and HTML form of an answer; an answer without the delimiter is
// all text form.
void SplitReportAnswer(const std::string& answer, std::string& text, std::string& html);

}  // namespace koru
