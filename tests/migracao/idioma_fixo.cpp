// This executable runs in Portuguese whatever the machine's locale, so the texts the
// commands and file steps answer are compared as written.

#include <cstdlib>

namespace {
// Before main, hence before the first language lookup of the process.
[[maybe_unused]] const bool idioma_fixado = [] {
    return ::setenv("LANGUAGE", "pt", 1) == 0;
}();
} // namespace
