/*
 * Reads the system clock, which can jump when the computer's time is changed.
 */
#include "api/relogio.hpp"

#include <chrono>

namespace vantorell {

std::int64_t agora_em_ms() {
    const auto agora = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(agora).count();
}

} // namespace vantorell
