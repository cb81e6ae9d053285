// This executable runs in Portuguese whatever the machine's locale, so the site's own error
// texts are visible; other languages are tested through the functions that take one.

#include <cstdlib>

namespace {
// Before main, hence before the first language lookup of the process.
[[maybe_unused]] const bool idioma_fixado = [] {
    return ::setenv("LANGUAGE", "pt", 1) == 0;
}();
} // namespace
