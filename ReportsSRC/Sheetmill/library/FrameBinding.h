// The report frame's view of the host: called whenever the host installs its
// value getter (InitReports, SetGetValue).
#pragma once

namespace koru {
void BindFrameHost();
// Reloads the pay-type list, one refresh at a time.
void RefreshPayTypes();
}
