#pragma once
#include <filesystem>

namespace vantorell {

// The application's private folder: HOME/Library/Caches/Vantorell/App, created by nobody
// in advance (writers create the missing folders themselves). When HOME is unset:
// `pasta_do_app_sem_home`, which creates and checks the folder under the shared temporary
// folder and gives an unusable path when it is not this user's own.
[[nodiscard]] std::filesystem::path pasta_do_app();

} // namespace vantorell
