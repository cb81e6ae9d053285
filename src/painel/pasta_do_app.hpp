#pragma once
#include <filesystem>

namespace vantorell {

// The application's private folder: HOME/Library/Caches/Vantorell/App, or the temporary
// folder joined with Vantorell/App when HOME is unset. Creates nothing; writers create
// the missing folders themselves.
[[nodiscard]] std::filesystem::path pasta_do_app();

} // namespace vantorell
