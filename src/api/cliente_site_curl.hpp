#pragma once
// libcurl's process-wide set-up, done once before the first handle of any kind.

namespace vantorell {

// True when libcurl's global set-up succeeded (it is attempted only once per process).
[[nodiscard]] bool iniciar_curl();

} // namespace vantorell
