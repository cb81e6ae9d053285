#include "local/pastas.hpp"

#include <cstdlib>

namespace vantorell {

std::optional<std::filesystem::path> pasta_home() {
    const char* home = std::getenv("HOME");
    if (home == nullptr) {
        return std::nullopt;
    }
    return std::filesystem::path(home);
}

std::filesystem::path pasta_temporaria() {
    return "/tmp";
}

std::optional<std::filesystem::path> pasta_application_support() {
    auto home = pasta_home();
    if (!home) {
        return std::nullopt;
    }
    return *home / "Library" / "Application Support";
}

} // namespace vantorell
