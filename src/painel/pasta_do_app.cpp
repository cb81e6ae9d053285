/*
 * Builds the private folder's path from the home folder, or takes the fallback's when none is
 * known.
 */
#include "painel/pasta_do_app.hpp"

#include "local/pastas.hpp"

namespace vantorell {

std::filesystem::path pasta_do_app() {
    if (auto home = pasta_home()) {
        return *home / "Library" / "Caches" / "Vantorell" / "App";
    }
    return pasta_do_app_sem_home();
}

} // namespace vantorell
